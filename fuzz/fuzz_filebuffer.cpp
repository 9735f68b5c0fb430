// Drives the buffered record file with a random sequence of operations on a
// small file, with a small window, and checks every result against a plain
// in-memory copy of the file: after each operation its position, its end
// test and what it read; after closing, the file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/xfileio.h"
#include "fuzz_reader.h"

namespace {

// The scratch directory path, with a trailing slash. It stays empty until ScratchDir creates the
// directory.
std::string scratch;

void RemoveScratch() {
    unlink((scratch + "data").c_str());
    rmdir(scratch.c_str());
}

// Creates the directory and registers its removal on the first call only; later calls return the
// same path.
const std::string& ScratchDir() {
    if (scratch.empty()) {
        char tmpl[] = "/tmp/velmar-fuzz-filebuffer-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        scratch = std::string(tmpl) + "/";
        std::atexit(RemoveScratch);
    }
    return scratch;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

// Reads the file with plain POSIX calls, apart from TFileBuffer, so the checks compare against the
// bytes actually on disk. Reading stops at the end or at an error.
std::string ReadWholeFile(const std::string& path) {
    std::string s;
    const int fd = ::open(path.c_str(), O_RDONLY);
    Check(fd >= 0);
    char buf[4096];
    for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(r));
    ::close(fd);
    return s;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0);
    Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The file as the object should present it, and the position in it.
struct Model {
    std::string file;
    std::int32_t pos = 0;

    std::int32_t Size() const { return static_cast<std::int32_t>(file.size()); }
    // Writing past the end grows the file and zero-fills any gap left by an earlier seek. With
    // size 10, pos 20 and n 3, the file becomes 23 bytes, and bytes 10 to 19 are zero.
    void Write(const std::uint8_t* bytes, std::int32_t n) {
        if (n > 0 && pos + n > Size()) file.resize(static_cast<std::size_t>(pos + n), '\0');
        std::memcpy(file.data() + pos, bytes, static_cast<std::size_t>(n));
        pos += n;
    }
};

// The class's own invariants, and the window's bytes against the model.
void CheckState(const TFileBuffer& fb, const Model& m) {
    // The window covers the file range [BufStart, BufEnd) and holds BufCount bytes. Each of those
    // bytes must lie before the model's end and equal the model's byte.
    Check(fb.IsOpen);
    Check(fb.BufEnd == fb.BufStart + fb.BufCount);
    Check(0 <= fb.BufPos && fb.BufPos <= fb.BufCount && fb.BufCount <= fb.BufSize);
    Check(fb.FilePosRaw() == m.pos);
    Check(fb.Eof() == (m.pos >= m.Size()));
    for (std::int32_t i = 0; i < fb.BufCount; ++i) {
        const std::int32_t at = fb.BufStart + i;
        Check(at < m.Size() && fb.BufData[static_cast<std::size_t>(i)] == static_cast<std::uint8_t>(m.file[static_cast<std::size_t>(at)]));
    }
}

// What one read of up to want bytes delivers at the model's position: the
// request itself inside the window, otherwise at most one window.
std::int32_t ExpectedBlock(const TFileBuffer& fb, const Model& m, std::int32_t want) {
    // A request that ends strictly inside the window is met in full. Otherwise the result is
    // capped by the window size and by the bytes left, and it is 0 past the end. With BufSize 8,
    // want 20 and 30 bytes left, the result is 8.
    if (fb.BufPos + want < fb.BufCount) return want;
    return std::max(0, std::min({want, fb.BufSize, m.Size() - m.pos}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input gives, in order, the file length in eighths, the window size, the record size, the
    // opening mode and then the operations. Past the input's end each of these reads as 0.
    FuzzReader in{data, size};
    const std::string path = ScratchDir() + "data";
    Model m;
    m.file.resize(in.Byte() * 8u);
    // The pattern i*13+5 gives neighbouring bytes differing values, so a read taken from the wrong
    // place fails the comparison.
    for (std::size_t i = 0; i < m.file.size(); ++i) m.file[i] = static_cast<char>(i * 13 + 5);
    WriteWholeFile(path, m.file);

    TFileBuffer fb(in.Byte() % 40 + 1);
    const std::int32_t recSize = in.Byte() % 12 + 1;
    static const TFileBufferOpenType kModes[] = {fmOpen, fmOpenCreate, fmOpenAppend, fmCreate};
    auto open = [&](TFileBufferOpenType mode) {
        // OpenStream must succeed. fmCreate empties the model, fmOpenAppend starts at the end and
        // the other modes start at 0.
        Check(fb.OpenStream(path, recSize, mode, 66));
        if (mode == fmCreate) m.file.clear();
        m.pos = mode == fmOpenAppend ? m.Size() : 0;
    };
    open(kModes[in.Byte() % 4]);
    CheckState(fb, m);

    std::uint8_t buf[300];
    // At most 200 operations, stopping early once the input is used up.
    for (int steps = 0; in.n > 0 && steps < 200; ++steps) {
        switch (in.Byte() % 11) {
            case 0: {
                // A read at or past the end must give 0 and must leave the position unchanged.
                const std::uint8_t expected = m.pos < m.Size() ? static_cast<std::uint8_t>(m.file[static_cast<std::size_t>(m.pos)]) : 0;
                Check(fb.ReadChar() == expected);
                if (m.pos < m.Size()) ++m.pos;
                break;
            }
            case 1: {
                const std::int32_t want = in.Byte() % 100;
                const std::int32_t expected = ExpectedBlock(fb, m, want);
                std::int32_t got = -1;
                fb.ReadBlock(buf, want, got);
                Check(got == expected);
                if (got > 0) Check(std::memcmp(buf, m.file.data() + m.pos, static_cast<std::size_t>(got)) == 0);
                m.pos += got;
                break;
            }
            case 2: {
                const std::int32_t expected = ExpectedBlock(fb, m, recSize);
                // The 0xA5 filler shows that ReadRecord copies exactly the expected bytes and
                // writes nothing after them.
                std::memset(buf, 0xA5, sizeof buf);
                fb.ReadRecord(buf);
                if (expected > 0) Check(std::memcmp(buf, m.file.data() + m.pos, static_cast<std::size_t>(expected)) == 0);
                for (std::int32_t i = expected; i < recSize; ++i) Check(buf[i] == 0xA5);
                m.pos += expected;
                break;
            }
            case 3:
            case 4: {
                const std::int32_t n = in.Byte() % 120;
                for (std::int32_t i = 0; i < n; ++i) buf[i] = static_cast<std::uint8_t>(in.Byte() ^ i);
                fb.WriteBlock(buf, n);
                m.Write(buf, n);
                break;
            }
            case 5:
                for (std::int32_t i = 0; i < recSize; ++i) buf[i] = static_cast<std::uint8_t>(0xC0 + i);
                fb.WriteRecord(buf);
                m.Write(buf, recSize);
                break;
            case 6: {
                // The target can lie up to 63 bytes past the end. The model only moves its
                // position; a later write fills the gap with zeros.
                const std::int32_t to = in.Word() % (m.Size() + 64);
                fb.SeekRaw(to);
                m.pos = to;
                break;
            }
            case 7: {
                // The record number runs up to three past the last whole record. With size 40 and
                // recSize 12, it lies in 0..6.
                const std::int32_t rec = in.Byte() % (m.Size() / recSize + 4);
                fb.SeekRecord(rec);
                m.pos = rec * recSize;
                Check(fb.FilePosRecord() == rec);
                break;
            }
            case 8:
                Check(fb.FileSizeRaw() == m.Size());
                Check(fb.FileSizeRecord() == m.Size() / recSize);
                // After any sequence of operations, the object must report no unwritten data, and
                // the file on disk must already match the model.
                Check(!fb.IsDirty);
                Check(ReadWholeFile(path) == m.file);
                break;
            case 9:
                // Reopening closes first: everything written reaches the file.
                open(kModes[in.Byte() % 4]);
                break;
            case 10:
                fb.CloseStream();
                Check(ReadWholeFile(path) == m.file);
                // Closing a second time must do no harm. Reopening with fmOpen then reads back the
                // file as it was closed.
                fb.CloseStream();
                open(fmOpen);
                break;
        }
        CheckState(fb, m);
    }
    fb.CloseStream();
    // The final close must release the window and leave the file's bytes equal to the model.
    Check(!fb.IsOpen && !fb.BufData);
    Check(ReadWholeFile(path) == m.file);
    return 0;
}
