#include "app/workfiles.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "utils/xfileio.h"

namespace {

// The signal handler walks this list, so it is changed by single atomic
// stores only, each leaving a complete list behind.
std::atomic<TConvertedFileGuard*> Registered{nullptr};
static_assert(std::atomic<TConvertedFileGuard*>::is_always_lock_free);

}  // namespace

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
