/*
 * Tests the file helpers by their effects on real files. These cover path splitting and wildcard
 * matching, the mapping of errno values to I/O codes, copying, renaming and directory work, and
 * the record-file calls from AssignFile through IOReset or IORewrite to IORead, IOWrite, IOSeek
 * and the block calls. Results also go through the shared globals IOCode and FileMode, so each
 * check reads them right after the call that sets them. Tests that need a permission denial, a
 * file-size limit or the fatal exit run in a forked or death-test child, so the limit, dropped
 * privileges or exit stay there. One test changes the working directory and then restores it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "utils/xfileio.h"

namespace {

// Turns a ShortStr into std::string, so that EXPECT_EQ compares and prints it as text.
std::string S(const ShortStr& s) { return s.str(); }

// Runs fn in a forked child and gives its exit status (or -1 after a signal).
int RunInChild(const std::function<int()>& fn) {
    // The child ends through _exit, so it runs no atexit handlers and flushes no stdio buffers
    // copied from the parent. The parent blocks until that child has finished.
    pid_t pid = fork();
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As root, permission bits deny nothing: tests of "access denied" drop to an
// unprivileged user in the child first.
bool DropPrivileges() {
    // A non-root process has nothing to drop. The group is set before the user, because after
    // setuid the process may no longer change its group.
    if (geteuid() != 0) return true;
    return setgid(65534) == 0 && setuid(65534) == 0;
}

// (i*7) & 0xFF alone repeats every 256 bytes. Adding i/251 shifts that repeat, so bytes 256 apart
// differ and a block copied to the wrong offset shows up.
std::string Bytes(std::size_t n) {
    std::string s(n, 0);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// The steady clock is used so that changes to the wall clock cannot distort the measured times.
double SecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(XFileIOPaths, SplittingAndExtensions) {
    struct Case { const char *path, *justPath, *justFile; };
    // Both "/" and "\" separate, and the split falls after the last separator of either kind.
    // JustPath keeps that separator, so "/" gives path "/" and an empty file name.
    const Case split[] = {
        {"/a/b/c.txt", "/a/b/", "c.txt"}, {"c.txt", "", "c.txt"}, {"dir\\x", "dir\\", "x"},
        {"", "", ""},                      {"/", "/", ""},         {"a\\b/c", "a\\b/", "c"},
        {"a/b\\c", "a/b\\", "c"},          {"dir/", "dir/", ""},
    };
    for (const auto& c : split) {
        EXPECT_EQ(S(JustPath(c.path)), c.justPath) << c.path;
        EXPECT_EQ(S(JustFile(c.path)), c.justFile) << c.path;
    }

    struct ExtCase { const char *name, *withoutExt, *ext, *newExt; };
    // JustFileName and JustFileExt split at the last "." anywhere in the path. A trailing "."
    // gives an empty extension and is dropped. FileNewExt puts "." and the new extension after the
    // name without its extension.
    const ExtCase ext[] = {
        {"doc.txt", "doc", "txt", "doc.ans"},
        {"/home/a.b/readme", "/home/a", "b/readme", "/home/a.ans"},  // the last "." may lie in the directory
        {"doc.tar.gz", "doc.tar", "gz", "doc.tar.ans"},
        {"doc", "doc", "", "doc.ans"},
        {"doc.", "doc", "", "doc.ans"},
        {"", "", "", ".ans"},
    };
    for (const auto& c : ext) {
        EXPECT_EQ(S(JustFileName(c.name)), c.withoutExt) << c.name;
        EXPECT_EQ(S(JustFileExt(c.name)), c.ext) << c.name;
        EXPECT_EQ(S(FileNewExt(c.name, "ans")), c.newExt) << c.name;
    }

    struct DirCase { const char *path, *slash, *last; };
    // DirSlash adds "/" unless one is already last, and an empty path becomes "/". DirLast drops
    // the last part: "/a/b" and "/a/b/" both give "/a/", and a path with no directory gives "/".
    const DirCase dirs[] = {
        {"", "/", "/"},         {"/a/b/", "/a/b/", "/a/"}, {"/a/b", "/a/b/", "/a/"},
        {"abc", "abc/", "/"},   {"/", "/", "/"},           {"a/b//", "a/b//", "a/b/"},
    };
    for (const auto& c : dirs) {
        EXPECT_EQ(S(DirSlash(c.path)), c.slash) << c.path;
        EXPECT_EQ(S(DirLast(c.path)), c.last) << c.path;
    }
}

TEST(XFileIOPaths, WildMatch) {
    struct Case { const char *pattern, *name; bool ignoreCase, match; };
    // An empty pattern or an empty name never matches. A lone "*" does not match a name that
    // starts with ".". A "?" that is not last takes exactly one character, so "?b" fails on "abc".
    const Case cases[] = {
        {"*.TXT", "readme.txt", true, true},
        {"*.TXT", "readme.txt", false, false},
        {"*.txt", "a.b.txt", false, false},  // only the part after the first "." is matched
        {"*.b.txt", "a.b.txt", false, true},
        {"*", ".hidden", false, false},
        {"*", "x", false, true},
        {"*.*", "a.b", false, true},
        {"*.", "a.", false, false},
        {"*x", "abx", false, false},          // "*" only leads "*" or "*."
        {"*.txt", "txt", false, true},        // no ".": the whole name
        {"a?", "abc", false, true},           // a final "?" takes any rest
        {"a?", "a", false, false},
        {"?b", "ab", false, true},
        {"?b", "abc", false, false},
        {"ab", "a", false, false},
        {"ab", "ab", false, true},
        {"a", "ab", false, false},
        {"A", "a", true, true},
        {"", "a", false, false},
        {"a", "", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildMatch(c.pattern, c.name, c.ignoreCase), c.match)
            << c.pattern << " ~ " << c.name << (c.ignoreCase ? " (ignore case)" : "");
}

TEST(XFileIOCodes, PlatformErrors) {
    struct Case { int err; std::int32_t code; };
    // A missing file maps to 2, a bad path to 3, and permission and read-only errors to 5. Other
    // errors map to 200 plus errno, and errno 0 gives IO_OTHER.
    const Case cases[] = {
        {ENOENT, 2},  {ENOTDIR, 3},  {EACCES, 5},  {EPERM, 5},   {EROFS, 5},
        {ETXTBSY, 5}, {EISDIR, 200 + EISDIR}, {ENOSPC, 200 + ENOSPC}, {0, IO_OTHER},
    };
    for (const auto& c : cases) EXPECT_EQ(IOCodeOfErrno(c.err), c.code) << c.err;
}

TEST(XFileIOFiles, ExistenceEraseRename) {
    TempDir t;
    t.Write("f", "one");
    t.Write("g", "two");
    ASSERT_EQ(mkdir(t.File("d").c_str(), 0755), 0);

    EXPECT_TRUE(FileExist(t.File("f")));
    EXPECT_FALSE(FileExist(t.File("missing")));
    // FileExist is false for a directory and for a path that runs through a regular file.
    // DirExists accepts trailing slashes but not an empty path.
    EXPECT_FALSE(FileExist(t.File("d")));
    EXPECT_FALSE(FileExist(t.File("f/x")));
    EXPECT_TRUE(DirExists(t.File("d")));
    EXPECT_TRUE(DirExists(t.File("d/")));
    EXPECT_TRUE(DirExists(t.File("d///")));
    EXPECT_FALSE(DirExists(t.File("f")));
    EXPECT_FALSE(DirExists(""));
    EXPECT_TRUE(DirExists("/"));

    // The rename replaces an existing target. A failed rename, with its source gone, leaves the
    // target as it was.
    EXPECT_TRUE(FileRename(t.File("f"), t.File("g")));  // replaces the target
    EXPECT_FALSE(FileExist(t.File("f")));
    EXPECT_EQ(t.Read("g"), "one");
    EXPECT_FALSE(FileRename(t.File("f"), t.File("g")));
    EXPECT_EQ(t.Read("g"), "one");

    EXPECT_TRUE(FileErase(t.File("g")));
    EXPECT_FALSE(FileExist(t.File("g")));
    EXPECT_FALSE(FileErase(t.File("g")));
}

TEST(XFileIOFiles, CopyWholeEmptyAndMissing) {
    TempDir t;
    const std::string big = Bytes(3 * 4096 + 17);
    t.Write("big", big);
    t.Write("empty", "");
    t.Write("old", "previous contents, longer than the copy");

    // FileMode is cleared first, so the check after the copy shows that FileCopy itself leaves it
    // at 66.
    FileMode = 0;
    EXPECT_TRUE(FileCopy(t.File("big"), t.File("old")));
    EXPECT_EQ(t.Read("old"), big);
    EXPECT_EQ(FileMode, 66);
    EXPECT_TRUE(FileCopy(t.File("empty"), t.File("new")));
    EXPECT_EQ(t.Read("new"), "");
    // A missing source, or a target in a missing directory, makes the copy fail, and no target is
    // left behind.
    EXPECT_FALSE(FileCopy(t.File("missing"), t.File("x")));
    EXPECT_FALSE(FileExist(t.File("x")));
    EXPECT_FALSE(FileCopy(t.File("big"), t.File("nodir/x")));
}

TEST(XFileIOFiles, CopyOntoItselfKeepsTheFile) {
    TempDir t;
    t.Write("doc", "contents");
    symlink(t.File("doc").c_str(), t.File("link").c_str());
    // The source and target are the same file here, reached by the same name, through a symlink or
    // through "./". Each copy fails, and the contents survive.
    EXPECT_FALSE(FileCopy(t.File("doc"), t.File("doc")));
    EXPECT_FALSE(FileCopy(t.File("doc"), t.File("link")));
    EXPECT_FALSE(FileCopy(t.File("doc"), t.Path() + "./doc"));
    EXPECT_EQ(t.Read("doc"), "contents");
}

TEST(XFileIOFiles, CopyOfReadOnlySource) {
    TempDir t;
    ASSERT_EQ(chmod(t.Path().c_str(), 0777), 0);
    t.Write("src", "read me only");
    ASSERT_EQ(chmod(t.File("src").c_str(), 0444), 0);
    // The directory is writable by anyone, but the source is read-only. The unprivileged child can
    // still copy it, so the copy must open the source for reading only.
    int rc = RunInChild([&] {
        if (!DropPrivileges()) return 10;
        if (!FileCopy(t.File("src"), t.File("dst"))) return 11;
        return FileMode == 66 ? 0 : 12;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.Read("dst"), "read me only");
}

TEST(XFileIOFiles, CopyStopsAtShortWrite) {
    TempDir t;
    t.Write("src", Bytes(10000));
    // A file-size limit makes the second block's write come up short.
    int rc = RunInChild([&] {
        // With SIGXFSZ ignored, a write beyond the limit returns short instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{6000, 6000};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 10;
        return FileCopy(t.File("src"), t.File("dst")) ? 11 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(t.Read("dst"), Bytes(6000));  // the partly written target stays
}

TEST(XFileIODirs, CreateChangeCountClean) {
    TempDir t;
    // DirCreate makes missing parents too. An existing directory and an empty path count as
    // success, and a path through a regular file fails.
    EXPECT_TRUE(DirCreate(t.File("a/b/c")));
    EXPECT_TRUE(DirExists(t.File("a/b/c")));
    EXPECT_TRUE(DirCreate(t.File("a/b/c/")));  // already there
    EXPECT_TRUE(DirCreate(""));
    t.Write("file", "");
    EXPECT_FALSE(DirCreate(t.File("file/sub")));

    const std::string d = t.File("list/");
    ASSERT_TRUE(DirCreate(d));
    for (const char* name : {"a.txt", "KEEP.me", ".hidden", "ro", "b.bin"}) WriteFileBytes(d + name, "12345");
    ASSERT_EQ(chmod((d + "ro").c_str(), 0444), 0);
    ASSERT_TRUE(DirCreate(d + "sub"));

    EXPECT_EQ(DirFiles(d), 5);  // hidden and read-only files count, the directory does not
    EXPECT_EQ(DirFiles(t.File("nothere/")), 0);

    // The kept name is matched without regard to case. As checked below, hidden and read-only
    // files and subdirectories also survive.
    DirClean(d, "keep.ME");
    for (const char* gone : {"a.txt", "b.bin"}) EXPECT_FALSE(FileExist(d + gone)) << gone;
    for (const char* kept : {"KEEP.me", ".hidden", "ro"}) EXPECT_TRUE(FileExist(d + kept)) << kept;
    EXPECT_TRUE(DirExists(d + "sub"));

    char real[PATH_MAX], now[PATH_MAX];
    // The scratch path may run through symlinks, and getcwd reports the resolved path, so the
    // expected path is resolved with realpath first.
    ASSERT_NE(realpath(t.File("a/b").c_str(), real), nullptr);
    EXPECT_TRUE(DirChange(t.File("a/b//")));
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, real);
    EXPECT_FALSE(DirChange(t.File("missing")));
    EXPECT_TRUE(DirChange(""));  // the root
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), "/");
    // The test moves back to the source directory, so that later tests see a known working
    // directory.
    ASSERT_EQ(chdir(VELMAR_SOURCE_DIR), 0);
}

TEST(XFileIODirs, SizeAndFind) {
    TempDir t;
    t.Write("ReadMe.TXT", std::string(1234, 'x'));
    t.Write("other", "");
    // FileByteSize takes wildcard patterns and gives the size of a matching file. The search is
    // case-sensitive, and no match gives 0.
    EXPECT_EQ(FileByteSize(t.File("ReadMe.TXT")), 1234);
    EXPECT_EQ(FileByteSize(t.File("*.TXT")), 1234);
    EXPECT_EQ(FileByteSize(t.File("R?adMe.*")), 1234);
    EXPECT_EQ(FileByteSize(t.File("readme.txt")), 0);  // the search minds case
    EXPECT_EQ(FileByteSize(t.File("missing")), 0);

    // FileFind matches without regard to case and returns the name as it is on disk. With no match
    // it returns the given path unchanged.
    EXPECT_EQ(S(FileFind(t.File("readme.txt"))), t.File("ReadMe.TXT"));
    EXPECT_EQ(S(FileFind(t.File("README.TXT"))), t.File("ReadMe.TXT"));
    EXPECT_EQ(S(FileFind(t.File("readme"))), t.File("readme"));
}

TEST(XFileIORecords, ResetReadSeekWrite) {
    TempDir t;
    RecordFile f;
    AssignFile(f, t.File("missing"));
    auto t0 = std::chrono::steady_clock::now();
    // A missing file fails at once with IO_NOT_FOUND, unlike the two-second retry on access denied
    // tested below.
    EXPECT_FALSE(IOReset(f, 1, 66));
    EXPECT_EQ(IOCode, IO_NOT_FOUND);
    EXPECT_LT(SecondsSince(t0), 0.09);  // not retried
    EXPECT_FALSE(IsOpen(f));
    AssignFile(f, t.File("nodir/x"));
    EXPECT_FALSE(IOReset(f, 1, 66));
    EXPECT_EQ(IOCode, IO_NOT_FOUND);
    AssignFile(f, t.File(""));
    // t.File("") is the scratch directory itself.
    EXPECT_FALSE(IOReset(f, 1, 64));  // a directory is no record file
    EXPECT_NE(IOCode, IO_OK);
    EXPECT_NE(IOCode, IO_ACCESS_DENIED);

    t.Write("data", "0123456789abcdefghij");
    AssignFile(f, t.File("data"));
    // A record size of 0 is refused and reported as IO_NOT_FOUND.
    EXPECT_FALSE(IOReset(f, 0, 66));
    EXPECT_EQ(IOCode, IO_NOT_FOUND);
    ASSERT_TRUE(IOReset(f, 4, 66));
    EXPECT_EQ(FileMode, 66);
    char rec[5] = {};
    EXPECT_TRUE(IORead(f, rec));
    EXPECT_STREQ(rec, "0123");
    // Positions count in records of 4 bytes, so record 3 starts at byte 12 and reads "cdef". The
    // IOWrite that follows fills record 4, bytes 16 to 19.
    ASSERT_TRUE(IOSeek(f, 3));
    EXPECT_TRUE(IORead(f, rec));
    EXPECT_STREQ(rec, "cdef");
    EXPECT_TRUE(IOWrite(f, "WXYZ"));
    EXPECT_FALSE(IORead(f, rec));  // at the end
    EXPECT_EQ(IOCode, IO_SHORT_READ);
    ASSERT_TRUE(IOSeek(f, 1));
    std::int32_t n = -1;
    // One record of 4 bytes goes at record 1, bytes 4 to 7. With the earlier "WXYZ" at 16, the
    // file becomes "0123" "4444" "89ab" "cdef" "WXYZ".
    EXPECT_TRUE(IOBlockWrite(f, "4444", 1, n));
    EXPECT_EQ(n, 1);
    CloseFile(f);
    EXPECT_EQ(t.Read("data"), "0123444489abcdefWXYZ");

    // On a closed file, IORead and IOSeek return false with IO_NOT_OPEN rather than ending the
    // program.
    EXPECT_FALSE(IORead(f, rec));
    EXPECT_EQ(IOCode, IO_NOT_OPEN);
    EXPECT_FALSE(IOSeek(f, 0));
    EXPECT_EQ(IOCode, IO_NOT_OPEN);

    t.Write("odd", "0123456");  // a partial record at the end
    AssignFile(f, t.File("odd"));
    // Seven bytes hold one whole 4-byte record, and the 3 bytes left make the second read short.
    ASSERT_TRUE(IOReset(f, 4, 64));
    EXPECT_TRUE(IORead(f, rec));
    EXPECT_FALSE(IORead(f, rec));
    EXPECT_EQ(IOCode, IO_SHORT_READ);
    CloseFile(f);
}

TEST(XFileIORecords, BlockReadAtEndOfFile) {
    TempDir t;
    const std::string data = Bytes(4096 + 100);
    t.Write("data", data);
    RecordFile f;
    AssignFile(f, t.File("data"));
    ASSERT_TRUE(IOReset(f, 1, 66));
    std::vector<std::uint8_t> buf(4096);
    // Reaching the end is no error for IOBlockRead: after 4096 and 100 bytes it delivers 0 with
    // IOCode IO_OK.
    const std::int32_t expected[] = {4096, 100, 0, 0};
    std::string got;
    for (std::int32_t want : expected) {
        std::int32_t n = -1;
        EXPECT_TRUE(IOBlockRead(f, buf.data(), 4096, n));
        EXPECT_EQ(n, want);
        EXPECT_EQ(IOCode, IO_OK);
        got.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(std::max(n, 0)));
    }
    EXPECT_EQ(got, data);

    // Whole records only are counted; the block is read from the position.
    ASSERT_TRUE(IOReset(f, 100, 66));
    // Record 40 of 100 bytes starts at byte 4000. The file has 4196 bytes, so one whole record is
    // left and a request for 5 gives 1.
    ASSERT_TRUE(IOSeek(f, 40));
    std::int32_t n = -1;
    EXPECT_TRUE(IOBlockRead(f, buf.data(), 5, n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), 100), data.substr(4000, 100));
    CloseFile(f);
}

TEST(XFileIORecords, RewriteCreatesAndEmpties) {
    TempDir t;
    t.Write("old", "something long");
    RecordFile f;
    for (const char* name : {"old", "new"}) {
        AssignFile(f, t.File(name));
        // IORewrite creates a missing file or empties an existing one, and stores the mode it is
        // given in FileMode.
        EXPECT_TRUE(IORewrite(f, 2, 64));
        EXPECT_EQ(FileMode, 64);  // kept for later opens
        std::int32_t n = -1;
        // Three records of 2 bytes write "abcdef", so record 1 reads back "cd".
        EXPECT_TRUE(IOBlockWrite(f, "abcdef", 3, n));
        EXPECT_EQ(n, 3);
        // Open for reading too, whatever the mode says.
        ASSERT_TRUE(IOSeek(f, 1));
        char rec[3] = {};
        EXPECT_TRUE(IORead(f, rec));
        EXPECT_STREQ(rec, "cd");
        CloseFile(f);
        EXPECT_EQ(t.Read(name), "abcdef") << name;
    }
}

TEST(XFileIORecords, AccessDeniedIsRetriedForTwoSeconds) {
    TempDir t;
    // The directory and the file belong to the test's user. After dropping privileges, the child
    // may read the file but not write it.
    ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
    t.Write("locked", "x");
    ASSERT_EQ(chmod(t.File("locked").c_str(), 0444), 0);
    // The child reports the tenths of a second the open took.
    int rc = RunInChild([&] {
        if (!DropPrivileges()) return 250;
        RecordFile f;
        AssignFile(f, t.File("locked"));
        auto t0 = std::chrono::steady_clock::now();
        if (IOReset(f, 1, 66) || IOCode != IO_ACCESS_DENIED) return 251;
        double s = SecondsSince(t0);
        // Read-only access is granted at once.
        if (!IOReset(f, 1, 64)) return 252;
        // The time is truncated to tenths, so 1.95 seconds reports 19.
        return static_cast<int>(s * 10);
    });
    EXPECT_GE(rc, 19);  // 20 pauses of 100 ms
    EXPECT_LT(rc, 100);
}

// An attempt that never succeeds is made exactly 20 times; one that
// succeeds, or fails for good, ends the waiting at once.
TEST(XFileIORetry, RetryWhileLockedMakesAtMostTwentyAttempts) {
    const struct {
        int doneAt;  // the attempt that answers true; 0: none does
        int attempts;
        bool result;
    } cases[] = {{0, 20, false}, {1, 1, true}, {5, 5, true}, {20, 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doneAt);
        int attempts = 0;
        const bool result = RetryWhileLocked([&] { return ++attempts == c.doneAt; });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(result, c.result);
    }
}

TEST(XFileIOSleep, WaitMS) {
    auto t0 = std::chrono::steady_clock::now();
    // WaitMS waits at least the time asked. The upper bound only catches a wait that is far too
    // long.
    WaitMS(120);
    double s = SecondsSince(t0);
    EXPECT_GE(s, 0.119);
    EXPECT_LT(s, 2.0);
    t0 = std::chrono::steady_clock::now();
    WaitMS(0);
    EXPECT_LT(SecondsSince(t0), 0.5);
}

TEST(XFileIOApp, PathAndName) {
    const std::string path = S(AppPath());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.back(), '/');
    // AppName is the running test binary's full path, and AppPath is its directory with a trailing
    // "/".
    EXPECT_EQ(S(AppName()), path + "utils_xfileio_test");
    EXPECT_TRUE(FileExist(AppName()));
}

// ---- The fatal path --------------------------------------------------------------

namespace {
// These write straight to descriptor 2, with no stdio buffering, so their output lands in stderr
// in the order they run. The (void)! drops write's result without a warning.
void NoteShutdownA() { (void)!write(2, "A", 1); }
void NoteShutdownB() { (void)!write(2, "B", 1); }
void NoteShutdownLine() { (void)!write(2, "terminal restored\n", 18); }
}  // namespace

// Expected output "BAA": the first run gives B then A, since the duplicate A was not added and the
// run goes in reverse. The second run finds nothing, and the A added afterwards runs once.
TEST(XFileIOFatal, ShutdownProcsRunOnceInReverse) {
    // Runs in a child: stderr is captured by the death-test machinery.
    EXPECT_EXIT(
        {
            AddShutdownProc(NoteShutdownA);
            AddShutdownProc(NoteShutdownB);
            AddShutdownProc(NoteShutdownA);  // already there
            RunShutdownProcs();
            RunShutdownProcs();  // nothing left
            AddShutdownProc(NoteShutdownA);
            RunShutdownProcs();
            (void)!write(2, "|end", 4);
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "^BAA\\|end$");
}

TEST(XFileIOFatal, FailingWrappersEndTheProgram) {
    TempDir t;
    t.Write("data", "abc");
    const std::string data = t.File("data");
    const std::string nodir = t.File("nodir/x");
    struct Case { const char* what; std::function<void()> run; std::string report; };
    // In each case a shutdown procedure is registered first. The regex requires its line before
    // the report, so the procedures must run before the message is printed and the exit code is 1.
    const Case cases[] = {
        {"rewrite in a missing directory",
         [&] {
             RecordFile f;
             AssignFile(f, nodir);
             IORewrite(f, 1, 66);
         },
         "IORewrite failed on \"" + nodir + "\": I/O error 2 \\(file not found\\)"},
        {"block read of a closed file",
         [&] {
             RecordFile f;
             AssignFile(f, data);
             std::int32_t n;
             char buf[4];
             IOBlockRead(f, buf, 4, n);
         },
         "IOBlockRead failed on \"" + data + "\": I/O error 103 \\(file not open\\)"},
        {"write to a file opened for reading",
         [&] {
             RecordFile f;
             AssignFile(f, data);
             if (IOReset(f, 1, 64)) IOWrite(f, "z");
         },
         "IOWrite failed on \"" + data + "\": I/O error " + std::to_string(IO_ERRNO_BASE + EBADF)},
        {"block write to a full device",
         [&] {
             RecordFile f;
             // /dev/full can be opened for writing, but every write to it fails with ENOSPC.
             AssignFile(f, "/dev/full");
             std::int32_t n;
             if (IOReset(f, 1, 66)) IOBlockWrite(f, "abc", 3, n);
         },
         "IOBlockWrite failed on \"/dev/full\": I/O error " + std::to_string(IO_ERRNO_BASE + ENOSPC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                AddShutdownProc(NoteShutdownLine);
                c.run();
                _exit(0);  // not reached
            },
            ::testing::ExitedWithCode(1), "^terminal restored\nvelmar: " + c.report);
    }
}
