#include "app/workfiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/xfileio.h"

namespace {

// The signal handler walks this list, so it is changed by single atomic
// stores only, each leaving a complete list behind.
std::atomic<TFileEraseGuard*> Registered{nullptr};
static_assert(std::atomic<TFileEraseGuard*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Device and inode of the file path names (taken whole), after following
// symbolic links; false when it names none.
bool FileIdentity(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool SameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same of the name itself: a symbolic link is not followed.
bool NameIdentity(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

std::string Cut(const std::string& path) { return ShortStr(path).str(); }

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return FileIdentity(Cut(a), sa) && FileIdentity(Cut(b), sb) && SameIdentity(sa, sb);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return FileIdentity(Cut(path), st) && S_ISREG(st.st_mode);
}

namespace {

bool Readable(const std::string& path) { return ::access(Cut(path).c_str(), R_OK) == 0; }

// An existing file must be a regular one that may be written; a new one
// needs a folder that may be written.
bool Creatable(const std::string& path) {
    const std::string cut = Cut(path);
    struct stat st {};
    if (NameIdentity(cut, st)) return S_ISREG(st.st_mode) && ::access(cut.c_str(), W_OK) == 0;
    if (errno != ENOENT) return false;
    const std::size_t slash = cut.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : cut.substr(0, slash + 1);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The program file's path is not cut like a document's: cut, it would name
// another file.
bool IsProgramFile(const std::string& path, const std::string& programFile) {
    struct stat sp {};
    struct stat sf {};
    return FileIdentity(Cut(path), sp) && FileIdentity(programFile, sf) && SameIdentity(sp, sf);
}

// Whether the document is the file that the name own (one of the program's
// own names) holds itself, or the name of the document is that name under
// another spelling. What a symbolic link planted at own leads to is not own:
// the link is only erased.
bool IsOwnName(const std::string& document, const std::string& own) {
    struct stat so {};
    if (!NameIdentity(Cut(own), so)) return false;
    struct stat sd {};
    if (FileIdentity(Cut(document), sd) && SameIdentity(sd, so)) return true;
    return NameIdentity(Cut(document), sd) && SameIdentity(sd, so);
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return NameIdentity(Cut(path), st) && S_ISLNK(st.st_mode);
}

}  // namespace

std::string ConversionRefusal(const std::string& startDir, const std::string& programFile,
                              const std::string& document, const std::string& converted,
                              const std::vector<std::string>& openDocuments) {
    if (converted.size() > ShortStr::Capacity) return "its converted name is longer than 255 bytes";
    if (!IsRegularFile(document)) return "it is not a regular file";
    for (const std::string_view work : {kWrappedCopyName, kFootnotesName}) {
        if (IsOwnName(document, startDir + std::string(work)))
            return "it is the conversion's working file " + std::string(work);
    }
    if (IsOwnName(document, startDir + std::string(kLeftoverName)))
        return "it is the file " + std::string(kLeftoverName) + ", which the program erases when it ends";
    // Its shown lock would wait for the conversion lock on the same file.
    if (IsProgramFile(document, programFile)) return "it is the program file";
    // Checked before anything that follows the name.
    if (IsSymbolicLink(converted)) return "its converted file " + converted + " is a symbolic link";
    for (const std::string& open : openDocuments) {
        if (SameFile(converted, open)) return "its converted file " + converted + " is a document being shown";
    }
    if (IsProgramFile(converted, programFile)) return "its converted file " + converted + " is the program file";
    if (!Readable(document)) return "it cannot be read";
    if (!Creatable(converted)) return "its converted file " + converted + " cannot be created";
    // The level loads what it wrote: a file kept unreadable stays so.
    if (IsRegularFile(converted) && !Readable(converted))
        return "its converted file " + converted + " cannot be read";
    return {};
}

std::string ProgramFile;

int CreateAfresh(const std::string& path) {
    const std::string cut = Cut(path);
    if (::unlink(cut.c_str()) != 0 && errno != ENOENT) return -1;
    int fd;
    do fd = ::open(cut.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string CannotCreate(const std::string& what, const std::string& path) {
    return what + " " + path + " cannot be created: " + std::strerror(errno);
}

// ---- Locks ------------------------------------------------------------------------

namespace {

// A lock's open must not wait or take over anything, whatever the name has
// come to be since it was checked: O_NONBLOCK, for a FIFO would block the
// open until a writer comes; O_NOCTTY, for a terminal would become the
// controlling terminal of a program that has none; O_CLOEXEC, for the
// download command would hold the locks while it runs.
constexpr int kLockOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Errors by which the file system says it keeps no locks there (ENOLCK,
// EOPNOTSUPP, ENOSYS), or NFS that an exclusive lock needs a descriptor
// opened for writing (EBADF: the descriptor was just opened, so only its
// mode can be the cause). No run can lock such a file, so there is no lock
// to honour.
bool NoLockToHonour(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EBADF; }

}  // namespace

TLockTry TFileLock::Try(const std::string& path, int openFlags, int how) {
    Release();
    fd_ = ::open(path.c_str(), openFlags | kLockOpenFlags);
    if (fd_ < 0) {
        error_ = errno;
        return TLockTry::Failed;
    }
    struct stat st {};
    const bool known = ::fstat(fd_, &st) == 0;
    if (!known || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        error_ = known ? 0 : errno;
        Release();
        return TLockTry::Failed;
    }
    int result;
    while ((result = ::flock(fd_, how | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) return TLockTry::Held;
    error_ = errno;
    Release();
    if (error_ == EWOULDBLOCK) return TLockTry::Busy;
    return NoLockToHonour(error_) ? TLockTry::Held : TLockTry::Failed;
}

void TFileLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
    fd_ = -1;
}

std::string TFileLock::Why() const { return error_ == 0 ? "not a regular file" : std::strerror(error_); }

TLockTry TConversionLock::Try(std::string& why) {
    const auto busy = [&why](const std::string& path) {
        why = "the conversion lock on " + path + " is held by another run or program";
        return TLockTry::Busy;
    };
    const TLockTry dir = dirLock_.Try(Cut(dir_), O_RDONLY | O_DIRECTORY, LOCK_EX);
    if (dir == TLockTry::Busy) return busy(dir_);
    const TLockTry file = fileLock_.Try(programFile_, O_RDONLY, LOCK_EX);
    if (file == TLockTry::Busy) return busy(programFile_);
    if (dir == TLockTry::Held || file == TLockTry::Held) return TLockTry::Held;
    why = "the conversion cannot be locked: " + dir_ + ": " + dirLock_.Why() + "; " + programFile_ + ": " +
          fileLock_.Why();
    return TLockTry::Failed;
}

void TConversionLock::Release() {
    fileLock_.Release();
    dirLock_.Release();
}

namespace {

// The converted file is locked by its name as it stands, never through a
// link planted there, on a descriptor opened for writing, as NFS wants it
// for an exclusive lock; it is neither emptied nor written through it.
constexpr int kConvertedLockFlags = O_WRONLY | O_NOFOLLOW;

}  // namespace

// Each try takes the whole set; when it does not have it all, what it had is
// dropped before the pause, so that no lock is waited for while another is
// held and no two runs can each hold what the other waits for.
template <typename TryAll>
std::string TLevelLocks::TakeTogether(TryAll tryAll) {
    std::string why;
    TLockTry last = TLockTry::Busy;
    RetryWhileLocked([&] {
        last = tryAll(why);
        if (last != TLockTry::Held) Release();
        return last != TLockTry::Busy;
    });
    return last == TLockTry::Held ? std::string() : why;
}

TLockTry TLevelLocks::TryToConvert(std::string& why) {
    const TLockTry conversion = conversion_.Try(why);
    if (conversion != TLockTry::Held) return conversion;
    switch (shownLock_.Try(Cut(document_), O_RDONLY, LOCK_SH)) {
        case TLockTry::Held: break;
        case TLockTry::Busy: why = "it is locked by another run or program"; return TLockTry::Busy;
        case TLockTry::Failed: why = "it cannot be locked: " + shownLock_.Why(); return TLockTry::Failed;
    }
    switch (convertedLock_.Try(Cut(converted_), kConvertedLockFlags, LOCK_EX)) {
        case TLockTry::Held: break;
        case TLockTry::Busy:
            why = "its converted file " + converted_ + " is locked by another run or program (a document being shown)";
            return TLockTry::Busy;
        case TLockTry::Failed:
            if (convertedLock_.Error() == ENOENT) break;  // not there yet: nobody shows it
            why = "its converted file " + converted_ + " cannot be locked: " + convertedLock_.Why();
            return TLockTry::Failed;
    }
    return TLockTry::Held;
}

std::string TLevelLocks::TakeToConvert() {
    return TakeTogether([this](std::string& why) { return TryToConvert(why); });
}

void TLevelLocks::KeepShownDocument() {
    convertedLock_.Release();
    conversion_.Release();
}

bool TLevelLocks::TakeToErase() {
    Release();
    TakeTogether([this](std::string& why) { return conversion_.Try(why); });
    // Tried whether the wait was had or ran out: the run that holds the
    // conversion lock may be converting this very document.
    return convertedLock_.Try(Cut(converted_), kConvertedLockFlags, LOCK_EX) != TLockTry::Busy;
}

void TLevelLocks::Release() {
    convertedLock_.Release();
    shownLock_.Release();
    conversion_.Release();
}

TFileEraseGuard::TFileEraseGuard(const std::string& path) {
    AddShutdownProc(EraseRegisteredFiles);  // once: a repeat does nothing
    SetCrashCleanup(EraseRegisteredFiles);
    const ShortStr cut(path);
    std::memcpy(path_, cut.Bytes(), cut.Length());
    path_[cut.Length()] = '\0';
    next_ = Registered.load();
    Registered.store(this);
}

TFileEraseGuard::~TFileEraseGuard() { Registered.store(next_); }

void TFileEraseGuard::Own(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    owned_.store(true);
}

// lstat and unlink only: it runs in the signal handler too.
void TFileEraseGuard::Erase() const {
    if (owned_.load()) {
        struct stat st {};
        if (::lstat(path_, &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) return;
    }
    ::unlink(path_);
}

void EraseRegisteredFiles() {
    for (TFileEraseGuard* g = Registered.load(); g != nullptr; g = g->next_) g->Erase();
}
