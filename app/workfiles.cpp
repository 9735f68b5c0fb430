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

TStartDirLock::TStartDirLock(const std::string& dir) {
    fd_ = ::open(ShortStr(dir).str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

TStartDirLock::~TStartDirLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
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
