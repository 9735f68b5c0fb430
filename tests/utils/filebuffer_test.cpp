// The buffered record file: window moves and write-backs, checked byte for
// byte against the file and, where they are the point, by the read and write
// system calls they cost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "utils/filebuffer.h"

namespace {

// Byte i of a fixture file: varied, and never equal to its neighbours.
std::string Pattern(std::size_t n) {
    std::string s(n, 0);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

std::string Str(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Read and write system calls of this process, as the kernel counts them.
struct IoCounters {
    long reads = 0;
    long writes = 0;
    long bytesWritten = 0;
};

std::optional<IoCounters> ReadIoCounters() {
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    buf[n] = 0;
    IoCounters c;
    const std::string text(buf);
    auto field = [&](const char* name, long& out) {
        const std::size_t at = text.find(name);
        if (at == std::string::npos) return false;
        out = std::stol(text.substr(at + std::char_traits<char>::length(name)));
        return true;
    };
    if (!field("syscr:", c.reads) || !field("syscw:", c.writes) || !field("wchar:", c.bytesWritten))
        return std::nullopt;
    return c;
}

// The file operations that op costs: the counters around it, less what one
// reading of the counters costs itself.
struct FileOps {
    long reads, writes, bytesWritten;
    bool operator==(const FileOps&) const = default;
};
std::ostream& operator<<(std::ostream& os, const FileOps& o) {
    return os << "{reads " << o.reads << ", writes " << o.writes << ", bytes written " << o.bytesWritten << "}";
}

std::optional<FileOps> Measure(const std::function<void()>& op) {
    const auto a = ReadIoCounters();
    const auto b = ReadIoCounters();
    op();
    const auto c = ReadIoCounters();
    if (!a || !b || !c) {
        static bool told = false;
        if (!told) std::fprintf(stderr, "note: the kernel counts no I/O here (/proc/self/io); file operations are not checked\n");
        told = true;
        return std::nullopt;
    }
    const long selfReads = b->reads - a->reads;
    return FileOps{c->reads - b->reads - selfReads, c->writes - b->writes, c->bytesWritten - b->bytesWritten};
}

// Runs the statement and checks its file operations where the kernel
// counts them.
#define EXPECT_FILE_OPS(reads, writes, bytes, ...)                                 \
    do {                                                                            \
        const auto measured_ = Measure([&] { __VA_ARGS__; });                       \
        if (measured_) {                                                            \
            EXPECT_EQ(*measured_, (FileOps{reads, writes, bytes})) << #__VA_ARGS__; \
        }                                                                           \
    } while (0)

int RunInChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files may grow to bytes; a write beyond that comes up short.
void LimitFileSize(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
}

bool DropPrivileges() {
    if (geteuid() != 0) return true;
    return setgid(65534) == 0 && setuid(65534) == 0;
}

}  // namespace

TEST(FileBufferOpen, Modes) {
    TempDir t;
    TFileBuffer fb(128);
    EXPECT_EQ(fb.BufSize, 128);
    EXPECT_EQ(fb.RecSize, 1);
    EXPECT_FALSE(fb.IsOpen);

    // A missing file: fmOpen fails and leaves the object closed, keeping the
    // record size it was given.
    EXPECT_FALSE(fb.OpenStream(t.File("missing"), 10, fmOpen, 66));
    EXPECT_FALSE(fb.IsOpen);
    EXPECT_TRUE(fb.BufData == nullptr);
    EXPECT_EQ(fb.RecSize, 10);
    EXPECT_FALSE(FileExist(t.File("missing")));

    // fmOpenCreate makes it, empty, at its end.
    ASSERT_TRUE(fb.OpenStream(t.File("missing"), 1, fmOpenCreate, 66));
    EXPECT_TRUE(fb.IsOpen);
    EXPECT_TRUE(fb.BufData != nullptr);
    EXPECT_TRUE(fb.Eof());
    EXPECT_EQ(fb.FileSizeRaw(), 0);
    fb.CloseStream();
    EXPECT_EQ(t.Read("missing"), "");

    // fmOpen and fmOpenCreate on an existing file: the window holds its start.
    t.Write("data", Pattern(300));
    for (TFileBufferOpenType mode : {fmOpen, fmOpenCreate}) {
        ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, mode, 66));
        EXPECT_EQ(fb.BufStart, 0);
        EXPECT_EQ(fb.BufCount, 128);
        EXPECT_EQ(fb.BufEnd, 128);
        EXPECT_EQ(fb.BufPos, 0);
        EXPECT_FALSE(fb.IsEOF);
        EXPECT_FALSE(fb.IsDirty);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fb.BufData.get()), 128), Pattern(128));
    }

    // Opening again closes first, writing back what was changed.
    fb.WriteBlock("XY", 2);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
    EXPECT_EQ(fb.ReadChar(), 'X');
    fb.CloseStream();

    // fmCreate empties an existing file.
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmCreate, 66));
    EXPECT_TRUE(fb.Eof());
    fb.CloseStream();
    EXPECT_EQ(t.Read("data"), "");
}

TEST(FileBufferOpen, AppendWritesAtTheEnd) {
    TempDir t;
    const std::string original = Pattern(1000);
    t.Write("data", original);
    TFileBuffer fb(128);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpenAppend, 66));
    EXPECT_EQ(fb.FilePosRaw(), 1000);
    EXPECT_TRUE(fb.Eof());
    EXPECT_EQ(fb.BufCount, 0);
    fb.WriteBlock("0123456789", 10);
    EXPECT_EQ(t.Read("data"), original);  // still only in the window
    EXPECT_EQ(fb.FileSizeRaw(), 1010);
    EXPECT_EQ(t.Read("data"), original + "0123456789");
    EXPECT_TRUE(fb.Eof());
    fb.CloseStream();

    // A missing file is created.
    ASSERT_TRUE(fb.OpenStream(t.File("new"), 1, fmOpenAppend, 66));
    fb.WriteBlock("abc", 3);
    fb.CloseStream();
    EXPECT_EQ(t.Read("new"), "abc");
}

TEST(FileBufferOpen, ExistingFileThatCannotBeOpened) {
    TempDir t;
    ASSERT_EQ(chmod(t.Path().c_str(), 0777), 0);
    t.Write("locked", "x");
    ASSERT_EQ(chmod(t.File("locked").c_str(), 0444), 0);
    // Read and write access is denied (and retried for two seconds); the file
    // is neither created anew nor emptied.
    const int rc = RunInChild([&] {
        if (!DropPrivileges()) return 10;
        TFileBuffer fb(16);
        if (fb.OpenStream(t.File("locked"), 1, fmOpenCreate, 66)) return 11;
        if (fb.IsOpen || fb.BufData) return 12;
        // Reading only is granted.
        if (!fb.OpenStream(t.File("locked"), 1, fmOpen, 64)) return 13;
        return fb.ReadChar() == 'x' ? 0 : 14;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.Read("locked"), "x");
}

TEST(FileBufferRead, ReadCharFillsOnceAWindow) {
    TempDir t;
    const std::string data = Pattern(300);
    t.Write("data", data);
    TFileBuffer fb(128);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
    std::string got;
    std::vector<std::int32_t> windowStarts;
    // The first window was filled by the opening.
    EXPECT_FILE_OPS(2, 0, 0, while (!fb.Eof()) {
        const std::int32_t start = fb.BufStart;
        got += static_cast<char>(fb.ReadChar());
        if (fb.BufStart != start) windowStarts.push_back(fb.BufStart);
    });
    EXPECT_EQ(got, data);
    EXPECT_EQ(windowStarts, (std::vector<std::int32_t>{128, 256}));
    EXPECT_EQ(fb.FilePosRaw(), 300);

    // At the end ReadChar gives 0 and the position stays.
    EXPECT_EQ(fb.ReadChar(), 0);
    EXPECT_EQ(fb.ReadChar(), 0);
    EXPECT_EQ(fb.FilePosRaw(), 300);
    EXPECT_TRUE(fb.Eof());
}

TEST(FileBufferRead, ReadBlockDeliversAtMostAWindow) {
    TempDir t;
    const std::string data = Pattern(300);
    t.Write("data", data);
    TFileBuffer fb(128);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
    std::vector<std::uint8_t> buf(300, 0xEE);

    // Each call: the count asked, the count delivered, where it ends.
    struct Step { std::int32_t ask, got, pos; };
    const Step steps[] = {
        {200, 128, 128},  // a window at most
        {50, 50, 178},    // within the window filled at 128
        {150, 122, 300},  // the rest of the file
        {10, 0, 300},     // nothing left
    };
    std::string all;
    for (const Step& s : steps) {
        std::int32_t got = -1;
        fb.ReadBlock(buf.data(), s.ask, got);
        EXPECT_EQ(got, s.got) << s.ask;
        EXPECT_EQ(fb.FilePosRaw(), s.pos) << s.ask;
        all.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(all, data);
    EXPECT_TRUE(fb.Eof());

    // A request inside the window costs nothing; one that ends exactly at the
    // last valid byte refills from the same offset first.
    fb.SeekRaw(0);
    EXPECT_FILE_OPS(0, 0, 0, fb.ReadBlock(buf.data(), 100));
    EXPECT_FILE_OPS(1, 0, 0, fb.ReadBlock(buf.data(), 28));
    EXPECT_EQ(fb.BufStart, 100);
    EXPECT_EQ(Str({buf.begin(), buf.begin() + 28}), data.substr(100, 28));
}

TEST(FileBufferRecords, PositionsAndSizesInRecords) {
    TempDir t;
    t.Write("data", Pattern(95));
    TFileBuffer fb(32);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 10, fmOpen, 66));
    EXPECT_EQ(fb.FileSizeRecord(), 9);
    EXPECT_EQ(fb.FileSizeRaw(), 95);
    fb.SeekRecord(3);
    EXPECT_EQ(fb.FilePosRaw(), 30);
    EXPECT_EQ(fb.FilePosRecord(), 3);

    std::uint8_t rec[10];
    fb.ReadRecord(rec);
    EXPECT_EQ(Str({rec, rec + 10}), Pattern(95).substr(30, 10));
    EXPECT_EQ(fb.FilePosRecord(), 4);
    fb.ReadBlock(rec, 3);
    EXPECT_EQ(fb.FilePosRaw(), 43);
    EXPECT_EQ(fb.FilePosRecord(), 4);  // truncated

    // The last record is only partly there: the rest of the buffer keeps its
    // bytes.
    fb.SeekRecord(9);
    std::uint8_t last[10];
    std::fill(std::begin(last), std::end(last), '.');
    fb.ReadRecord(last);
    EXPECT_EQ(Str({last, last + 10}), Pattern(95).substr(90, 5) + ".....");
    EXPECT_TRUE(fb.Eof());

    fb.SeekRecord(1);
    fb.WriteRecord("RECORD-ONE");
    fb.SeekRecord(9);
    fb.WriteRecord("RECORD-END");
    EXPECT_EQ(fb.FileSizeRecord(), 10);
    fb.CloseStream();

    std::string expected = Pattern(95);
    expected.replace(10, 10, "RECORD-ONE");
    expected.replace(90, 5, "RECORD-END");
    EXPECT_EQ(t.Read("data"), expected);
}

// Every record operation takes a record size below 1 as one byte: seeking,
// reading and writing a record as well as the position and size in records.
TEST(FileBufferRecords, SizesBelowOneCountInBytesEverywhere) {
    const struct {
        std::int32_t recSize;
        std::int32_t bytesPerRecord;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}, {-1, 1}, {-1000, 1}};
    const std::string original = Pattern(300);
    for (const auto& c : cases) {
        SCOPED_TRACE("record size " + std::to_string(c.recSize));
        TempDir t;
        t.Write("data", original);
        TFileBuffer fb(128);
        ASSERT_TRUE(fb.OpenStream(t.File("data"), c.recSize, fmOpen, 66));
        const std::int32_t n = c.bytesPerRecord;
        EXPECT_EQ(fb.FileSizeRecord(), 300 / n);
        fb.SeekRecord(5);
        EXPECT_EQ(fb.FilePosRaw(), 5 * n);
        EXPECT_EQ(fb.FilePosRecord(), 5);

        std::uint8_t rec[8];
        std::fill(std::begin(rec), std::end(rec), '.');
        fb.ReadRecord(rec);
        EXPECT_EQ(Str({rec, rec + 8}), original.substr(5 * n, n) + std::string(8 - n, '.'));
        EXPECT_EQ(fb.FilePosRaw(), 6 * n);
        EXPECT_EQ(fb.FilePosRecord(), 6);

        fb.WriteRecord("WXYZ");
        EXPECT_EQ(fb.FilePosRecord(), 7);
        fb.SeekRecord(200 / n);  // outside the window
        EXPECT_EQ(fb.FilePosRaw(), 200 / n * n);
        fb.CloseStream();

        std::string expected = original;
        expected.replace(6 * n, n, std::string("WXYZ").substr(0, n));
        EXPECT_EQ(t.Read("data"), expected);
    }
}

TEST(FileBufferRecords, SequentialRecordsCostAboutOneReadAWindow) {
    TempDir t;
    const std::string data = Pattern(1000);
    t.Write("data", data);
    TFileBuffer fb(128);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 10, fmOpen, 66));
    std::string got;
    // A record that would reach the window's end refills it from the
    // record's start: windows at 120, 240, ... 960, and 990 for the last.
    EXPECT_FILE_OPS(9, 0, 0, while (!fb.Eof()) {
        char rec[10];
        fb.ReadRecord(rec);
        got.append(rec, 10);
    });
    EXPECT_EQ(got, data);
    EXPECT_EQ(fb.FilePosRecord(), 100);
}

TEST(FileBufferSeek, InsideTheWindowCostsNothing) {
    TempDir t;
    const std::string data = Pattern(1000);
    t.Write("data", data);
    TFileBuffer fb(128);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
    fb.WriteBlock("ab", 2);
    EXPECT_FILE_OPS(0, 0, 0, fb.SeekRaw(127));
    EXPECT_EQ(fb.BufPos, 127);
    EXPECT_EQ(fb.BufStart, 0);
    EXPECT_TRUE(fb.IsDirty);
    EXPECT_EQ(fb.ReadChar(), static_cast<std::uint8_t>(data[127]));

    // Leaving the window writes it back first, then fills at the new place.
    EXPECT_FILE_OPS(1, 1, 128, fb.SeekRaw(500));
    EXPECT_FALSE(fb.IsDirty);
    EXPECT_EQ(fb.BufStart, 500);
    EXPECT_EQ(t.Read("data"), "ab" + data.substr(2));
    // Without changes nothing is written.
    EXPECT_FILE_OPS(1, 0, 0, fb.SeekRaw(100));

    // At or past the end: an empty window at the end of the file.
    fb.SeekRaw(1000);
    EXPECT_EQ(fb.BufCount, 0);
    EXPECT_TRUE(fb.IsEOF);
    EXPECT_TRUE(fb.Eof());
    fb.SeekRaw(5000);
    EXPECT_EQ(fb.FilePosRaw(), 5000);
    EXPECT_TRUE(fb.Eof());
}

// The window's write-back when a block runs past it, and what follows.
TEST(FileBufferWrite, BlockPastTheWindow) {
    TempDir t;
    const std::string data = Pattern(1000);
    t.Write("data", data);
    const std::string block(100, 'W');
    TFileBuffer fb(128);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
    fb.SeekRaw(50);

    // Bytes 0..127 go back at once; the last 22 stay in the window.
    EXPECT_FILE_OPS(0, 1, 128, fb.WriteBlock(block.data(), 100));
    EXPECT_EQ(t.Read("data"), data.substr(0, 50) + block.substr(0, 78) + data.substr(128));
    EXPECT_EQ(fb.BufStart, 128);
    EXPECT_EQ(fb.BufCount, 22);
    EXPECT_EQ(fb.BufEnd, 150);
    EXPECT_EQ(fb.BufPos, 22);
    EXPECT_TRUE(fb.IsDirty);
    EXPECT_FALSE(fb.IsEOF);

    // The next read writes those 22 back, then fills from offset 150.
    std::uint8_t c = 0;
    EXPECT_FILE_OPS(1, 1, 22, c = fb.ReadChar());
    EXPECT_EQ(c, static_cast<std::uint8_t>(data[150]));
    const std::string written = data.substr(0, 50) + block + data.substr(150);
    EXPECT_EQ(t.Read("data"), written);

    // Back at 50: the block, then the file's bytes from 150 on.
    fb.SeekRaw(50);
    std::vector<std::uint8_t> buf(128);
    fb.ReadBlock(buf.data(), 120);
    EXPECT_EQ(Str({buf.begin(), buf.begin() + 120}), written.substr(50, 120));
    fb.CloseStream();
    EXPECT_EQ(t.Read("data"), written);
}

TEST(FileBufferWrite, BlocksLongerThanTheWindowAreSplit) {
    TempDir t;
    const std::string data = Pattern(300);
    t.Write("data", data);
    const std::string block = std::string(70, 'L') + std::string(70, 'M');
    TFileBuffer fb(16);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
    fb.SeekRaw(5);
    fb.WriteBlock(block.data(), static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(fb.FilePosRaw(), 145);
    EXPECT_EQ(fb.ReadChar(), static_cast<std::uint8_t>(data[145]));
    fb.SeekRaw(290);
    fb.WriteBlock(block.data(), 40);  // past the end of the file
    EXPECT_EQ(fb.FileSizeRaw(), 330);
    fb.CloseStream();
    EXPECT_EQ(t.Read("data"), data.substr(0, 5) + block + data.substr(145, 145) + block.substr(0, 40));
}

// Writing over the file's last bytes, or past them, through a write-back
// leaves the window at the end of the file, though it does not start there:
// the end test must hold, so that a reader testing it reads no byte that is
// not there.
TEST(FileBufferWrite, EndTestAfterWritingOverTheLastBytes) {
    struct Case {
        const char* what;
        std::int32_t fileSize, bufSize, seek;
        std::vector<std::int32_t> writes;
    };
    const Case cases[] = {
        {"one block ends at the end", 8, 4, 2, {6}},
        {"a block then runs past the end", 10, 8, 6, {3, 4}},
        {"byte by byte in a one-byte window", 8, 1, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        t.Write("data", Pattern(static_cast<std::size_t>(c.fileSize)));
        TFileBuffer fb(c.bufSize);
        ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 66));
        fb.SeekRaw(c.seek);
        std::int32_t end = c.seek;
        for (std::int32_t n : c.writes) {
            fb.WriteBlock(std::string(static_cast<std::size_t>(n), 'w').data(), n);
            end += n;
        }
        EXPECT_EQ(fb.FilePosRaw(), end);
        EXPECT_TRUE(fb.Eof());
        EXPECT_EQ(fb.ReadChar(), 0);
        EXPECT_EQ(fb.FilePosRaw(), end);
        EXPECT_EQ(fb.FileSizeRaw(), end);
    }
}

TEST(FileBufferWrite, SizeAndCloseWriteBack) {
    TempDir t;
    TFileBuffer fb(64);
    ASSERT_TRUE(fb.OpenStream(t.File("new"), 1, fmCreate, 66));
    fb.WriteBlock("hello", 5);
    EXPECT_EQ(t.Read("new"), "");
    EXPECT_FILE_OPS(0, 1, 5, EXPECT_EQ(fb.FileSizeRaw(), 5));
    EXPECT_FALSE(fb.IsDirty);
    EXPECT_FILE_OPS(0, 0, 0, EXPECT_EQ(fb.FileSizeRaw(), 5));  // clean: nothing to write
    fb.WriteBlock(" world", 6);
    EXPECT_FILE_OPS(0, 1, 11, fb.CloseStream());
    EXPECT_EQ(t.Read("new"), "hello world");
    EXPECT_FALSE(fb.IsOpen);
    EXPECT_TRUE(fb.BufData == nullptr);
    EXPECT_FILE_OPS(0, 0, 0, fb.CloseStream());  // the second time: nothing

    // Destruction closes an open file.
    {
        TFileBuffer scoped(8);
        ASSERT_TRUE(scoped.OpenStream(t.File("new"), 1, fmOpenAppend, 66));
        scoped.WriteBlock("!", 1);
    }
    EXPECT_EQ(t.Read("new"), "hello world!");
}

TEST(FileBufferWrite, ModesWithoutReadingOrWriting) {
    TempDir t;
    t.Write("data", "abcdef");
    TFileBuffer fb(4);
    // Opened for writing only: every read fails, the window stays empty at
    // the end, and writing works.
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 1, fmOpen, 65));
    EXPECT_EQ(fb.BufCount, 0);
    EXPECT_TRUE(fb.Eof());
    EXPECT_EQ(fb.ReadChar(), 0);
    fb.WriteBlock("XYZ", 3);
    fb.CloseStream();
    EXPECT_EQ(t.Read("data"), "XYZdef");
}

TEST(FileBufferFatal, FailedWriteBackEndsTheProgram) {
    TempDir t;
    const std::string original = Pattern(500);
    t.Write("data", original);
    const std::string data = t.File("data");
    // Opened for reading only: the write-back on closing fails.
    EXPECT_EXIT(
        {
            TFileBuffer fb(4);
            if (fb.OpenStream(data, 1, fmOpen, 64)) {
                fb.WriteBlock("X", 1);
                fb.CloseStream();
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "^velmar: IOBlockWrite failed on \"" + data + "\"");
    // A file-size limit cuts the write-back short after four bytes. (The
    // limit leaves room for the report, which the death test keeps in a file.)
    EXPECT_EXIT(
        {
            LimitFileSize(504);
            TFileBuffer fb(16);
            if (fb.OpenStream(data, 1, fmOpenAppend, 66)) {
                fb.WriteBlock("0123456789", 10);
                fb.FileSizeRaw();
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "^velmar: write-back failed on \"" + data + "\": I/O error 101");
    EXPECT_EQ(t.Read("data"), original + "0123");
}

TEST(FileBufferLimits, ClosedObjectAndOddSizes) {
    TFileBuffer closed(0);
    EXPECT_EQ(closed.BufSize, 1);
    EXPECT_EQ(TFileBuffer(1 << 20).BufSize, 65536);
    std::uint8_t buf[4] = {1, 2, 3, 4};
    std::int32_t got = -1;
    EXPECT_EQ(closed.ReadChar(), 0);
    closed.ReadBlock(buf, 4, got);
    EXPECT_EQ(got, 0);
    closed.WriteBlock(buf, 4);
    closed.SeekRaw(10);
    EXPECT_EQ(closed.FilePosRaw(), 0);
    EXPECT_EQ(closed.FileSizeRaw(), 0);
    EXPECT_TRUE(closed.Eof());

    // A record size below 1 counts positions in bytes; negative sizes move
    // nothing.
    TempDir t;
    t.Write("data", "abcdef");
    TFileBuffer fb(1);
    ASSERT_TRUE(fb.OpenStream(t.File("data"), 0, fmOpen, 66));
    fb.SeekRaw(4);
    EXPECT_EQ(fb.FilePosRecord(), 4);
    EXPECT_EQ(fb.FileSizeRecord(), 6);
    fb.ReadBlock(buf, -5, got);
    EXPECT_EQ(got, 0);
    fb.WriteBlock(buf, -5);
    EXPECT_EQ(fb.FilePosRaw(), 4);
    // A one-byte window still reads and writes everything.
    fb.SeekRaw(0);
    fb.WriteBlock("XYZ", 3);
    std::string rest;
    while (!fb.Eof()) rest += static_cast<char>(fb.ReadChar());
    EXPECT_EQ(rest, "def");
    fb.CloseStream();
    EXPECT_EQ(t.Read("data"), "XYZdef");
}
