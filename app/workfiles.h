// Guards for the files a pager level shares or leaves behind.
//
// Every level and every run started from one directory converts through the
// same working files there (tmp.txt, footnotes.txt), so a conversion holds
// an exclusive lock on the directory itself until its converted file has
// been loaded. And a level's converted file must not outlive the program
// when it ends on a signal or a fatal error: each open level registers it
// here, and the shutdown work erases what is registered.
#pragma once

#include <string>

// An exclusive advisory lock (flock) on a directory, held for the object's
// life. A directory that cannot be opened is not locked.
class TStartDirLock {
public:
    explicit TStartDirLock(const std::string& dir);
    ~TStartDirLock();
    TStartDirLock(const TStartDirLock&) = delete;
    TStartDirLock& operator=(const TStartDirLock&) = delete;

private:
    int fd_ = -1;
};

// One open level's converted file, registered for the object's life. Levels
// nest, so registrations end in the reverse order of their start.
class TConvertedFileGuard {
public:
    explicit TConvertedFileGuard(const std::string& path);  // path cut to 255 bytes
    ~TConvertedFileGuard();
    TConvertedFileGuard(const TConvertedFileGuard&) = delete;
    TConvertedFileGuard& operator=(const TConvertedFileGuard&) = delete;

private:
    friend void EraseRegisteredConvertedFiles();
    char path_[256] = {};
    TConvertedFileGuard* next_ = nullptr;
};

// Erases every registered file; async-signal-safe (unlink only). Runs as
// shutdown work, registered by the guards.
void EraseRegisteredConvertedFiles();
