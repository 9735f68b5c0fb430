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
std::atomic<TConvertedFileGuard*> Registered{nullptr};
static_assert(std::atomic<TConvertedFileGuard*>::is_always_lock_free);

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(ShortStr(a).str().c_str(), &sa) != 0 || ::stat(ShortStr(b).str().c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ConversionRefusal(const std::string& startDir, const std::string& document,
                              const std::string& converted, const std::vector<std::string>& openDocuments) {
    for (const char* work : {"tmp.txt", "footnotes.txt"}) {
        if (SameFile(document, startDir + work))
            return std::string("it is the conversion's working file ") + work;
    }
    for (const std::string& open : openDocuments) {
        if (SameFile(converted, open)) return "its converted file " + ShortStr(converted).str() + " is a document being shown";
    }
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

TConvertedFileGuard::TConvertedFileGuard(const std::string& path) {
    AddShutdownProc(EraseRegisteredConvertedFiles);  // once: a repeat does nothing
    const ShortStr cut(path);
    std::memcpy(path_, cut.Bytes(), cut.Length());
    path_[cut.Length()] = '\0';
    next_ = Registered.load();
    Registered.store(this);
}

TConvertedFileGuard::~TConvertedFileGuard() { Registered.store(next_); }

void EraseRegisteredConvertedFiles() {
    for (TConvertedFileGuard* g = Registered.load(); g != nullptr; g = g->next_) ::unlink(g->path_);
}
