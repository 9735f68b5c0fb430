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
#include <vector>

// Whether the two paths (cut to 255 bytes, as the file routines cut them)
// name one existing file: same device and inode, whatever the spelling.
bool SameFile(const std::string& a, const std::string& b);

// Why a level must not convert document into converted, or an empty text
// when it may. The conversion writes tmp.txt in startDir over its input and
// erases a footnotes.txt there before reading, so neither may be the
// document; and converting writes over the converted file and leaving erases
// it, so it may not be the document of an open level (the level's own
// included).
std::string ConversionRefusal(const std::string& startDir, const std::string& document,
                              const std::string& converted, const std::vector<std::string>& openDocuments);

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
