#include "utils/xfileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::int32_t IOCode = 0;
std::uint8_t FileMode = 2;

namespace {

// ---- Shutdown work ----------------------------------------------------------
// A fixed table and plain stores, so that running it from a signal handler
// allocates nothing and a second run finds nothing left to do.
constexpr int kMaxShutdownProcs = 16;
ShutdownProc shutdownProcs[kMaxShutdownProcs];
volatile int shutdownCount = 0;
std::atomic<ShutdownProc> crashCleanup{nullptr};
static_assert(std::atomic<ShutdownProc>::is_always_lock_free);

// ---- Paths as the platform wants them ----------------------------------------
struct CPath {
    char buf[ShortStr::Capacity + 1];
    explicit CPath(const ShortStr& s) {
        std::memcpy(buf, s.Bytes(), s.Length());
        buf[s.Length()] = 0;
    }
    operator const char*() const { return buf; }
};

const char* CodeText(std::int32_t code) {
    switch (code) {
    case IO_NOT_FOUND: return "file not found";
    case IO_PATH_NOT_FOUND: return "path not found";
    case IO_ACCESS_DENIED: return "access denied";
    case IO_SHORT_READ: return "read past end of file";
    case IO_SHORT_WRITE: return "disk write error";
    case IO_NOT_OPEN: return "file not open";
    default: return code > IO_ERRNO_BASE ? std::strerror(code - IO_ERRNO_BASE) : "I/O error";
    }
}

// Runs one operation until it gives anything but "access denied", as a
// locked file is waited for. The result stays in IOCode.
template <typename Op>
bool Retry(Op op) {
    RetryWhileLocked([&] {
        IOCode = op();
        return IOCode != IO_ACCESS_DENIED;
    });
    return IOCode == IO_OK;
}

// One attempt of an operation that ends the program when it fails.
template <typename Op>
void OnceOrDie(const char* operation, const RecordFile& f, Op op) {
    IOCode = op();
    if (IOCode != IO_OK) FatalIOError(operation, f.Name, IOCode);
}

// Opens the bound file; a directory is no record file.
std::int32_t OpenOnce(RecordFile& f, std::uint16_t recSize, int flags) {
    if (recSize == 0) return IO_NOT_FOUND;
    int fd = open(CPath(f.Name), flags | O_CLOEXEC, 0666);
    if (fd < 0) return IOCodeOfErrno(errno);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return IOCodeOfErrno(EISDIR);
    }
    f.Fd = fd;
    f.RecSize = recSize;
    return IO_OK;
}

int AccessFlags(std::uint8_t mode) {
    switch (mode & 3) {
    case 0: return O_RDONLY;
    case 1: return O_WRONLY;
    default: return O_RDWR;
    }
}

// Reads up to n bytes, fewer only at the end of the file.
std::int32_t ReadAll(int fd, std::uint8_t* p, std::uint64_t n, std::uint64_t& done) {
    done = 0;
    while (done < n) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, 1u << 30));
        ssize_t r = read(fd, p + done, chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return IOCodeOfErrno(errno);
        if (r == 0) break;
        done += static_cast<std::uint64_t>(r);
    }
    return IO_OK;
}

// Writes n bytes; an error after some bytes went out (a full disk) is a
// short write, an error before any is a failure.
std::int32_t WriteAll(int fd, const std::uint8_t* p, std::uint64_t n, std::uint64_t& done) {
    done = 0;
    while (done < n) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, 1u << 30));
        ssize_t w = write(fd, p + done, chunk);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return done > 0 ? IO_OK : IOCodeOfErrno(errno);
        if (w == 0) break;
        done += static_cast<std::uint64_t>(w);
    }
    return IO_OK;
}

std::uint64_t RecordBytes(const RecordFile& f, std::int32_t count) {
    return count > 0 ? static_cast<std::uint64_t>(count) * f.RecSize : 0;
}

// ---- Directory search -----------------------------------------------------------
enum : std::uint8_t { kAttrReadOnly = 1, kAttrHidden = 2, kAttrDirectory = 16 };

struct FoundEntry {
    ShortStr Name;
    std::uint8_t Attr = 0;
    std::int32_t Size = 0;
};

// Matches "*" (any run, also empty) and "?" (one byte); case matters.
bool GlobMatch(std::string_view pat, std::string_view name) {
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

bool HasWildcards(const ShortStr& s) { return s.Pos('*') != 0 || s.Pos('?') != 0; }

bool Describe(const ShortStr& path, const ShortStr& name, FoundEntry& e) {
    struct stat st;
    CPath cp(path);
    if (stat(cp, &st) != 0 && lstat(cp, &st) != 0) return false;
    e.Name = name;
    e.Attr = 0;
    if (S_ISDIR(st.st_mode)) e.Attr |= kAttrDirectory;
    if (!(st.st_mode & S_IWUSR)) e.Attr |= kAttrReadOnly;
    if (name.At(1) == '.') e.Attr |= kAttrHidden;
    e.Size = static_cast<std::int32_t>(st.st_size);  // the search reports 32-bit sizes
    return true;
}

// Calls visit for every entry matching pattern (a directory part up to the
// last "/", then a name with wildcards) whose attribute bits all lie in mask,
// in the directory's own order, until visit returns false.
template <typename Visit>
void DirSearch(const ShortStr& pattern, std::uint8_t mask, Visit visit) {
    const std::ptrdiff_t slash = [&] {
        for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(pattern.Length()); i >= 1; --i)
            if (pattern.At(i) == '/') return i;
        return std::ptrdiff_t{0};
    }();
    const ShortStr dir = pattern.Copy(1, slash);
    const ShortStr namePat = pattern.Copy(slash + 1, 255);
    auto fits = [&](const FoundEntry& e) { return (e.Attr & ~mask) == 0; };

    if (!HasWildcards(namePat)) {
        FoundEntry e;
        if (!namePat.Empty() && Describe(pattern, namePat, e) && fits(e)) visit(e);
        return;
    }
    DIR* d = opendir(dir.Empty() ? "." : static_cast<const char*>(CPath(dir)));
    if (d == nullptr) return;
    while (dirent* de = readdir(d)) {
        std::string_view name(de->d_name);
        if (name == "." || name == ".." || name.size() > 255) continue;
        if (!GlobMatch(namePat.view(), name)) continue;
        FoundEntry e;
        if (!Describe(dir + name, ShortStr(name), e) || !fits(e)) continue;
        if (!visit(e)) break;
    }
    closedir(d);
}

ShortStr StripTrailingSlashes(ShortStr s) {
    while (s.Last() == '/') s.SetLength(s.Length() - 1);
    return s;
}

// Position of the last byte for which pred holds, 0 when none.
template <typename Pred>
std::ptrdiff_t LastPos(const ShortStr& s, Pred pred) {
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(s.Length()); i >= 1; --i)
        if (pred(s.At(i))) return i;
    return 0;
}

bool IsSeparator(std::uint8_t c) { return c == '/' || c == '\\'; }
bool IsDot(std::uint8_t c) { return c == '.'; }

ShortStr ExecutablePath() {
    char buf[ShortStr::Capacity + 1];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || buf[0] != '/') return {};
    return ShortStr(std::string_view(buf, static_cast<std::size_t>(n)));  // cut at 255
}

}  // namespace

std::int32_t IOCodeOfErrno(int err) {
    switch (err) {
    case 0: return IO_OTHER;
    case ENOENT: return IO_NOT_FOUND;
    case ENOTDIR: return IO_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return IO_ACCESS_DENIED;
    default: return IO_ERRNO_BASE + err;
    }
}

// ---- Fatal path ---------------------------------------------------------------

void AddShutdownProc(ShutdownProc proc) {
    if (proc == nullptr) return;
    for (int i = 0; i < shutdownCount; ++i)
        if (shutdownProcs[i] == proc) return;
    if (shutdownCount < kMaxShutdownProcs) {
        shutdownProcs[shutdownCount] = proc;
        shutdownCount = shutdownCount + 1;
    }
}

void RunShutdownProcs() {
    // Each slot is taken before its procedure runs, so a nested or repeated
    // call never runs one twice.
    while (shutdownCount > 0) {
        const int i = shutdownCount - 1;
        shutdownCount = i;
        ShutdownProc proc = shutdownProcs[i];
        shutdownProcs[i] = nullptr;
        if (proc) proc();
    }
}

namespace {

// The one end of both fatal paths: the shutdown work, what stdout still
// holds, the report in one write to standard error, status 1. Allocates
// nothing, so that running out of memory can end here too.
[[noreturn]] void EndWithReport(const char* report, std::size_t length) {
    RunShutdownProcs();
    std::fflush(stdout);
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = write(2, report + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    _exit(1);
}

}  // namespace

void FatalIOError(const char* operation, const ShortStr& path, std::int32_t code) {
    // Room for a path of 255 bytes, the longest operation name and system
    // message, and a code; a longer report would be cut.
    char report[1024];
    const int length = std::snprintf(report, sizeof report, "velmar: %s failed on \"%s\": I/O error %d (%s)\n",
                                     operation ? operation : "I/O", static_cast<const char*>(CPath(path)),
                                     static_cast<int>(code), CodeText(code));
    EndWithReport(report, std::min(static_cast<std::size_t>(std::max(length, 0)), sizeof report - 1));
}

void FatalOutOfMemory() {
    static const char report[] = "velmar: out of memory\n";
    EndWithReport(report, sizeof report - 1);
}

void SetCrashCleanup(ShutdownProc proc) { crashCleanup.store(proc); }

void RunCrashCleanup() {
    if (ShutdownProc proc = crashCleanup.exchange(nullptr)) proc();
}

// ---- Record file ------------------------------------------------------------------

void AssignFile(RecordFile& f, const ShortStr& path) {
    CloseFile(f);
    f.Name = path;
}

bool IsOpen(const RecordFile& f) { return f.Fd >= 0; }

void CloseFile(RecordFile& f) {
    if (f.Fd < 0) return;
    const int fd = f.Fd;
    f.Fd = -1;
    if (close(fd) != 0 && errno != EINTR) FatalIOError("close", f.Name, IOCodeOfErrno(errno));
}

bool IOReset(RecordFile& f, std::uint16_t recSize, std::uint8_t mode) {
    FileMode = mode;
    CloseFile(f);
    return Retry([&] { return OpenOnce(f, recSize, AccessFlags(FileMode)); });
}

bool IORewrite(RecordFile& f, std::uint16_t recSize, std::uint8_t mode) {
    FileMode = mode;
    CloseFile(f);
    OnceOrDie("IORewrite", f, [&] { return OpenOnce(f, recSize, O_RDWR | O_CREAT | O_TRUNC); });
    return true;
}

bool IOSeek(RecordFile& f, std::int32_t recNo) {
    return Retry([&] {
        if (!IsOpen(f)) return std::int32_t{IO_NOT_OPEN};
        const off_t where = static_cast<off_t>(recNo) * f.RecSize;
        return lseek(f.Fd, where, SEEK_SET) < 0 ? IOCodeOfErrno(errno) : std::int32_t{IO_OK};
    });
}

bool IOBlockRead(RecordFile& f, void* buf, std::int32_t count, std::int32_t& recsRead) {
    recsRead = 0;
    OnceOrDie("IOBlockRead", f, [&] {
        if (!IsOpen(f)) return std::int32_t{IO_NOT_OPEN};
        std::uint64_t done = 0;
        std::int32_t code = ReadAll(f.Fd, static_cast<std::uint8_t*>(buf), RecordBytes(f, count), done);
        recsRead = static_cast<std::int32_t>(done / f.RecSize);
        return code;
    });
    return true;
}

bool IOBlockWrite(RecordFile& f, const void* buf, std::int32_t count, std::int32_t& recsWritten) {
    recsWritten = 0;
    OnceOrDie("IOBlockWrite", f, [&] {
        if (!IsOpen(f)) return std::int32_t{IO_NOT_OPEN};
        std::uint64_t done = 0;
        std::int32_t code = WriteAll(f.Fd, static_cast<const std::uint8_t*>(buf), RecordBytes(f, count), done);
        recsWritten = static_cast<std::int32_t>(done / f.RecSize);
        return code;
    });
    return true;
}

bool IORead(RecordFile& f, void* buf) {
    return Retry([&] {
        if (!IsOpen(f)) return std::int32_t{IO_NOT_OPEN};
        std::uint64_t done = 0;
        std::int32_t code = ReadAll(f.Fd, static_cast<std::uint8_t*>(buf), f.RecSize, done);
        if (code != IO_OK) return code;
        return done == f.RecSize ? std::int32_t{IO_OK} : std::int32_t{IO_SHORT_READ};
    });
}

bool IOWrite(RecordFile& f, const void* buf) {
    OnceOrDie("IOWrite", f, [&] {
        if (!IsOpen(f)) return std::int32_t{IO_NOT_OPEN};
        std::uint64_t done = 0;
        std::int32_t code = WriteAll(f.Fd, static_cast<const std::uint8_t*>(buf), f.RecSize, done);
        if (code != IO_OK) return code;
        return done == f.RecSize ? std::int32_t{IO_OK} : std::int32_t{IO_SHORT_WRITE};
    });
    return true;
}

// ---- Sleep --------------------------------------------------------------------------

void WaitMS(std::uint16_t ms) {
    timeval tv{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)};
    // Linux leaves the time still to wait in tv when a signal cuts the wait.
    while (select(0, nullptr, nullptr, nullptr, &tv) < 0 && errno == EINTR) {
    }
}

// ---- Files and directories ------------------------------------------------------------

bool FileExist(const ShortStr& path) {
    struct stat st;
    return stat(CPath(path), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const ShortStr& path) {
    if (path.Empty()) return false;
    struct stat st;
    return stat(CPath(StripTrailingSlashes(path) + "/."), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileErase(const ShortStr& path) { return unlink(CPath(path)) == 0; }

bool FileRename(const ShortStr& oldPath, const ShortStr& newPath) {
    return rename(CPath(oldPath), CPath(newPath)) == 0;
}

namespace {
// Whether path names the file that the open handle f refers to.
bool IsSameFile(const RecordFile& f, const ShortStr& path) {
    struct stat opened{}, named{};
    return fstat(f.Fd, &opened) == 0 && stat(CPath(path), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}
}  // namespace

bool FileCopy(const ShortStr& source, const ShortStr& target) {
    // The source is only read, so it is opened for reading only: a file the
    // user may read but not write can be copied. Later opens still get the
    // usual read-and-write mode.
    RecordFile src, dst;
    AssignFile(src, source);
    AssignFile(dst, target);
    const bool opened = IOReset(src, 1, 64);
    FileMode = 66;
    if (!opened) return false;
    // Emptying the target would destroy a source that is the same file.
    if (IsSameFile(src, target)) {
        CloseFile(src);
        return false;
    }
    if (!Retry([&] { return OpenOnce(dst, 1, O_RDWR | O_CREAT | O_TRUNC); })) {
        CloseFile(src);
        return false;
    }
    std::uint8_t buf[4096];
    std::int32_t got = 0, put = 0;
    do {
        IOBlockRead(src, buf, sizeof buf, got);
        IOBlockWrite(dst, buf, got, put);
    } while (got != 0 && got == put);
    CloseFile(src);
    CloseFile(dst);
    return got == put;
}

bool DirCreate(const ShortStr& path) {
    ShortStr work = DirSlash(path);
    if (DirExists(work)) return true;
    ShortStr built;
    for (std::ptrdiff_t p = work.Pos('/'); p != 0; p = work.Pos('/')) {
        built += work.Copy(1, p);
        work.Delete(1, p);
        if (!DirExists(built) && mkdir(CPath(built), 0777) != 0) return false;
    }
    return true;
}

void DirClean(const ShortStr& dir, const ShortStr& keep) {
    const ShortStr upperKeep = Upper(keep);
    DirSearch(dir + "*", 32, [&](const FoundEntry& e) {
        if (Upper(e.Name) != upperKeep) FileErase(dir + e.Name);
        return true;
    });
}

bool DirChange(const ShortStr& path) { return chdir(CPath(StripTrailingSlashes(path) + "/")) == 0; }

std::int32_t DirFiles(const ShortStr& dir) {
    std::int32_t n = 0;
    DirSearch(dir + "*", 63, [&](const FoundEntry& e) {
        if (!(e.Attr & kAttrDirectory)) ++n;
        return true;
    });
    return n;
}

std::int64_t FileByteSize(const ShortStr& pathOrPattern) {
    std::int64_t size = 0;
    DirSearch(pathOrPattern, 63, [&](const FoundEntry& e) {
        size = e.Size;
        return false;
    });
    return size;
}

ShortStr FileFind(const ShortStr& path) {
    const ShortStr dir = JustPath(path);
    const ShortStr name = Upper(JustFile(path));
    ShortStr result = path;
    DirSearch(dir + "*", 63, [&](const FoundEntry& e) {
        if (Upper(e.Name) != name) return true;
        result = dir + e.Name;
        return false;
    });
    return result;
}

bool WildMatch(ShortStr pattern, ShortStr name, bool ignoreCase) {
    if (name.Empty() || pattern.Empty()) return false;
    if (ignoreCase) {
        pattern = Upper(pattern);
        name = Upper(name);
    }
    const std::uint8_t first = pattern.At(1);
    if (first == '*') {
        if (name.At(1) == '.') return false;
        if (pattern.Length() == 1) return true;
        if (pattern.At(2) != '.') return false;
        // "*.rest" matches the rest against the name after its first ".".
        const std::ptrdiff_t dot = name.Pos('.');
        return WildMatch(pattern.Copy(3, 255), dot == 0 ? name : name.Copy(dot + 1, 255), false);
    }
    if (first == '?') {
        if (pattern.Length() == 1) return true;
        return WildMatch(pattern.Copy(2, 255), name.Copy(2, 255), false);
    }
    if (name.At(1) != first) return false;
    if (pattern.Length() > 1) return WildMatch(pattern.Copy(2, 255), name.Copy(2, 255), false);
    return name.Length() == 1;
}

// ---- Path names ---------------------------------------------------------------------------

ShortStr JustPath(const ShortStr& path) { return path.Copy(1, LastPos(path, IsSeparator)); }

ShortStr JustFile(const ShortStr& path) { return path.Copy(LastPos(path, IsSeparator) + 1, 255); }

ShortStr JustFileName(const ShortStr& name) {
    const std::ptrdiff_t dot = LastPos(name, IsDot);
    return dot == 0 ? name : name.Copy(1, dot - 1);
}

ShortStr JustFileExt(const ShortStr& name) {
    const std::ptrdiff_t dot = LastPos(name, IsDot);
    return dot == 0 ? ShortStr() : name.Copy(dot + 1, 255);
}

ShortStr FileNewExt(const ShortStr& name, const ShortStr& ext) {
    const std::ptrdiff_t dot = LastPos(name, IsDot);
    return (dot == 0 ? name + "." : name.Copy(1, dot)) + ext;
}

ShortStr DirSlash(const ShortStr& path) { return path.Last() == '/' ? path : path + "/"; }

ShortStr DirLast(const ShortStr& path) {
    ShortStr s = NoSlash(path);
    while (!s.Empty() && s.Last() != '/') s.SetLength(s.Length() - 1);
    return DirSlash(s);
}

// ---- The executable -------------------------------------------------------------------------

ShortStr AppPath() { return AddSlash(JustPath(ExecutablePath())); }

ShortStr AppName() { return JustFileName(ExecutablePath()); }
