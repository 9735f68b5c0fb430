// Guards for the files a pager level shares or leaves behind.
//
// Every level and every run started from one directory converts through the
// same working files there (tmp.txt, footnotes.txt), so a conversion holds
// an exclusive lock until its converted file has been loaded. A level holds
// a shared lock on its document while it shows it, which keeps the
// conversions of every run from writing over it. And no working file or
// converted file may outlive the program when it ends on a signal, a fatal
// error or a crash: each is registered here while it is in use, and the
// shutdown work (or a crash) erases what is registered.
#pragma once

#include <string>
#include <vector>

// Whether the two paths (cut to 255 bytes, as the file routines cut them)
// name one existing file: same device and inode, whatever the spelling.
bool SameFile(const std::string& a, const std::string& b);

// Whether path (cut to 255 bytes) is a regular file, after following
// symbolic links: FIFOs and devices are no documents, since reading one may
// block for good or never end.
bool IsRegularFile(const std::string& path);

// Why a level must not convert document into converted, or an empty text
// when it may. The document must be a readable regular file, and converted
// a name the file routines take whole (at most 255 bytes) that can be
// created. The conversion writes tmp.txt in startDir over its input and
// erases a footnotes.txt there before reading, and the program erases
// tmp.ans there when it ends, so none of them may be the document; and
// converting writes over the converted file and leaving erases it, so it
// may not be the document of an open level (the level's own included).
std::string ConversionRefusal(const std::string& startDir, const std::string& document,
                              const std::string& converted, const std::vector<std::string>& openDocuments);

// The program's own file, as the program found itself: every run from its
// directory runs it. Set at start.
extern std::string ProgramFile;

// The conversion lock: exclusive advisory locks (flock) on the program's
// directory and on the program file, in that order, held for the object's
// life. Each is taken where its file can be opened, so that runs with
// different rights (one may read the directory, the other only the program
// file) still share one of them; always in the same order, so that no two
// runs each hold one and wait for the other.
class TStartDirLock {
public:
    TStartDirLock(const std::string& dir, const std::string& programFile);
    ~TStartDirLock();
    TStartDirLock(const TStartDirLock&) = delete;
    TStartDirLock& operator=(const TStartDirLock&) = delete;

    // Empty when at least one of the two is held; otherwise why neither is.
    const std::string& Failure() const { return failure_; }

private:
    int dirFd_ = -1;
    int fileFd_ = -1;
    std::string failure_;
};

// An open descriptor that holds a flock for the object's life; closing it
// drops the lock.
class TFileLockHolder {
public:
    TFileLockHolder(const TFileLockHolder&) = delete;
    TFileLockHolder& operator=(const TFileLockHolder&) = delete;

protected:
    TFileLockHolder() = default;
    ~TFileLockHolder();
    int fd_ = -1;
};

// A shared lock on the document a level shows, held for as long as it shows
// it, so that no conversion of any run writes over it (TConvertedFileLock).
class TShownDocumentLock : private TFileLockHolder {
public:
    // Takes the lock on document, waiting while a conversion writes it; the
    // reason when it cannot be had, else empty.
    std::string Take(const std::string& document);
};

// An exclusive lock on an existing converted file, held while a conversion
// writes it and its level loads it. A converted file that some level of any
// run shows as its document (this run's own included) is not written.
class TConvertedFileLock : private TFileLockHolder {
public:
    // Takes the lock without waiting; a converted file that does not exist
    // yet needs none. The reason when converted may not be written, else
    // empty.
    std::string Take(const std::string& converted);
};

// A file that the shutdown work erases should the program end while the
// object lives: an open level's converted file, a conversion's working
// files. Guards nest, so registrations end in the reverse order of their
// start.
class TFileEraseGuard {
public:
    explicit TFileEraseGuard(const std::string& path);  // path cut to 255 bytes
    ~TFileEraseGuard();
    TFileEraseGuard(const TFileEraseGuard&) = delete;
    TFileEraseGuard& operator=(const TFileEraseGuard&) = delete;

private:
    friend void EraseRegisteredFiles();
    char path_[256] = {};
    TFileEraseGuard* next_ = nullptr;
};

// Erases every registered file; async-signal-safe (unlink only). Runs as
// shutdown work and as the crash cleanup, registered by the guards.
void EraseRegisteredFiles();
