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

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(ShortStr(a).str().c_str(), &sa) != 0 || ::stat(ShortStr(b).str().c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(ShortStr(path).str().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

bool Readable(const std::string& path) { return ::access(ShortStr(path).str().c_str(), R_OK) == 0; }

// An existing file must be a regular one that may be written; a new one
// needs a folder that may be written.
bool Creatable(const std::string& path) {
    const std::string cut = ShortStr(path).str();
    struct stat st {};
    if (::stat(cut.c_str(), &st) == 0) return S_ISREG(st.st_mode) && ::access(cut.c_str(), W_OK) == 0;
    if (errno != ENOENT) return false;
    const std::size_t slash = cut.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : cut.substr(0, slash + 1);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string ConversionRefusal(const std::string& startDir, const std::string& document,
                              const std::string& converted, const std::vector<std::string>& openDocuments) {
    if (converted.size() > ShortStr::Capacity) return "its converted name is longer than 255 bytes";
    if (!IsRegularFile(document)) return "it is not a regular file";
    for (const char* work : {"tmp.txt", "footnotes.txt"}) {
        if (SameFile(document, startDir + work))
            return std::string("it is the conversion's working file ") + work;
    }
    if (SameFile(document, startDir + "tmp.ans")) return "it is the file tmp.ans, which the program erases when it ends";
    for (const std::string& open : openDocuments) {
        if (SameFile(converted, open)) return "its converted file " + converted + " is a document being shown";
    }
    if (!Readable(document)) return "it cannot be read";
    if (!Creatable(converted)) return "its converted file " + converted + " cannot be created";
    return {};
}

std::string ProgramFile;

namespace {

constexpr int kLockOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Waits for the lock unless how says not to; false, errno set, when it is
// not had.
bool Flock(int fd, int how) {
    while (::flock(fd, how) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void Close(int& fd) {
    if (fd >= 0) ::close(fd);  // closing drops the lock
    fd = -1;
}

std::string ErrorText(int err) { return std::strerror(err); }

// Opens the program file for its lock; -1, with the reason in why, when it
// cannot be opened or is no regular file (another run could not be relied
// on to lock the same one).
int OpenProgramFile(const std::string& path, std::string& why) {
    // Not cut to 255 bytes like a document: a cut path would name another file.
    const int fd = ::open(path.c_str(), O_RDONLY | kLockOpenFlags);
    if (fd < 0) {
        why = ErrorText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = ErrorText(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace

TStartDirLock::TStartDirLock(const std::string& dir, const std::string& programFile) {
    std::string dirFailure;
    dirFd_ = ::open(ShortStr(dir).str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0 || !Flock(dirFd_, LOCK_EX)) {
        dirFailure = dir + ": " + ErrorText(errno);
        Close(dirFd_);
    }
    std::string fileFailure;
    fileFd_ = OpenProgramFile(programFile, fileFailure);
    if (fileFd_ >= 0 && !Flock(fileFd_, LOCK_EX)) {
        fileFailure = ErrorText(errno);
        Close(fileFd_);
    }
    if (dirFd_ < 0 && fileFd_ < 0)
        failure_ = "the conversion cannot be locked: " + dirFailure + "; " + programFile + ": " + fileFailure;
}

TStartDirLock::~TStartDirLock() {
    Close(fileFd_);
    Close(dirFd_);
}

TFileLockHolder::~TFileLockHolder() { Close(fd_); }

std::string TShownDocumentLock::Take(const std::string& document) {
    Close(fd_);
    fd_ = ::open(ShortStr(document).str().c_str(), O_RDONLY | kLockOpenFlags);
    if (fd_ >= 0 && Flock(fd_, LOCK_SH)) return {};
    const int err = errno;
    Close(fd_);
    return "it cannot be locked: " + ErrorText(err);
}

std::string TConvertedFileLock::Take(const std::string& converted) {
    Close(fd_);
    const std::string cut = ShortStr(converted).str();
    // Writing it needs no read right, so neither does its lock.
    fd_ = ::open(cut.c_str(), O_RDONLY | kLockOpenFlags);
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(cut.c_str(), O_WRONLY | kLockOpenFlags);
    if (fd_ < 0 && errno == ENOENT) return {};
    if (fd_ >= 0 && Flock(fd_, LOCK_EX | LOCK_NB)) return {};
    const int err = errno;
    Close(fd_);
    if (err == EWOULDBLOCK) return "its converted file " + converted + " is a document being shown";
    return "its converted file " + converted + " cannot be locked: " + ErrorText(err);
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

void EraseRegisteredFiles() {
    for (TFileEraseGuard* g = Registered.load(); g != nullptr; g = g->next_) ::unlink(g->path_);
}
