// Guards for the files a pager level shares or leaves behind.
//
// Every level and every run started from one directory converts through the
// same working files there (tmp.txt, footnotes.txt), so a conversion holds
// the conversion lock until its converted file has been loaded. A level holds
// a shared lock on its document while it shows it, which keeps the
// conversions of every run from writing over it. No lock is ever waited for
// without bound, nor while the level holds another of its own: a level takes
// its locks together, and when one is held elsewhere it drops them all and
// tries again, as a locked file is retried (RetryWhileLocked). And no working
// file or converted file may outlive the program when it ends on a signal, a
// fatal error or a crash: each is registered here while this run owns it,
// and the shutdown work (or a crash) erases what is registered.
//
// Every user of an installation may write in the program's directory, so
// any of them may plant a name there. The working files and the converted
// file are therefore never written through a name as it is found: whatever
// holds the name is erased, and a new file of mode 0600 is made in its place
// (CreateAfresh), so that no symbolic or hard link leads the writing into
// another file and no other user can read the copy.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The program's own files in its directory (StartDir): the word-wrapped
// copy and the footnote collection of a conversion, and a file of the name
// that the program erases when it ends.
inline constexpr std::string_view kWrappedCopyName = "tmp.txt";
inline constexpr std::string_view kFootnotesName = "footnotes.txt";
inline constexpr std::string_view kLeftoverName = "tmp.ans";

// The converted file of a document: its whole path with ".ans" appended.
inline std::string ConvertedName(const std::string& document) { return document + ".ans"; }

// Erases path (cut to 255 bytes), whatever it names but a directory (a
// symbolic or hard link is removed, never what it leads to), then creates a
// new file there for reading and writing with mode 0600, which the umask can
// only narrow: O_CREAT|O_EXCL|O_NOFOLLOW, so that a name planted again in
// between makes the creation fail instead of being followed. The
// descriptor, or -1 with errno set.
int CreateAfresh(const std::string& path);

// Why a working or converted file could not be made afresh, from errno.
std::string CannotCreate(const std::string& what, const std::string& path);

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
// created, or an existing file that can be written and read back. The
// conversion erases its working files in startDir before it makes them,
// and the program erases kLeftoverName there when it ends, so none of them
// may be the document (a planted link of such a name is no reason: it is
// only erased); the program file is locked by the conversion lock, so it is
// neither document nor converted file; converting replaces the converted
// file and leaving erases it, so it may not be the document of an open
// level (the level's own included); and a converted name that is a
// symbolic link is refused rather than erased, as it may be a name that a
// user keeps or shows.
std::string ConversionRefusal(const std::string& startDir, const std::string& programFile,
                              const std::string& document, const std::string& converted,
                              const std::vector<std::string>& openDocuments);

// The program's own file, as the program found itself: every run from its
// directory runs it. Set at start.
extern std::string ProgramFile;

// What one try of a lock came to.
enum class TLockTry {
    Held,    // had; also when the file system gives no locks to honour
    Busy,    // another process holds a lock that keeps this one off
    Failed,  // the file cannot be opened, or the lock fails for another reason
};

// The one kind of lock the program takes: an advisory lock (flock) on one
// file through a descriptor of its own, tried without waiting and held until
// Release or the object's end.
class TFileLock {
public:
    TFileLock() = default;
    ~TFileLock() { Release(); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // Drops a lock held before, opens path (taken whole) with the access mode
    // in openFlags (O_RDONLY, O_WRONLY, with O_DIRECTORY for a directory)
    // and tries how (LOCK_SH or LOCK_EX) once. Only a regular file or a
    // directory is locked: whatever else a path came to name meanwhile (a
    // FIFO, a device) is nothing the other runs lock.
    TLockTry Try(const std::string& path, int openFlags, int how);
    void Release();
    // Why the last try failed; and its error number (0 for no regular file).
    std::string Why() const;
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The conversion lock: exclusive locks on the program's directory and on the
// program file, in that order. It is had when neither is held elsewhere and
// at least one of them could be taken; each is taken where this run may
// read it (running the program needs only the right to execute it). What
// that guarantees: two runs are kept apart whenever both may read one and
// the same of the two files, whatever the other allows; a run that may read
// neither converts nothing. Two runs that may each read only a different
// one of them (one only the program file, the other only the directory)
// are not kept apart: they share the working files unguarded.
class TConversionLock {
public:
    TConversionLock(std::string dir, std::string programFile)
        : dir_(std::move(dir)), programFile_(std::move(programFile)) {}

    // One try of both, without waiting; unless Held, why says what holds it
    // up (Busy) or why neither can be had (Failed).
    TLockTry Try(std::string& why);
    void Release();

private:
    std::string dir_;
    std::string programFile_;
    TFileLock dirLock_;
    TFileLock fileLock_;
};

// The locks of one pager level:
// - to convert: the conversion lock, a shared lock on the document, and an
//   exclusive lock on an existing converted file (taken on a descriptor
//   opened for writing, as NFS wants it), which no level of any run may be
//   showing as its document: it is about to be written over;
// - while it shows the document: the document's lock alone;
// - to erase the converted file on leaving: the conversion lock, so that no
//   other run's conversion of the same document is between writing and
//   loading it, within the bounded wait; after it, and whether it was had or
//   not, an exclusive lock on the converted file tried once: a run that
//   converts the same document holds that file, and it is then left to that
//   run, which erases it when it leaves.
class TLevelLocks {
public:
    TLevelLocks(const std::string& startDir, const std::string& programFile, std::string document,
                std::string converted)
        : conversion_(startDir, programFile), document_(std::move(document)), converted_(std::move(converted)) {}

    // The locks to convert, had together; the reason why they cannot be had,
    // else empty.
    std::string TakeToConvert();
    // After loading: only the document's lock stays.
    void KeepShownDocument();
    // Leaving: drops the document's lock and takes the conversion lock, or
    // gives up after the bounded wait; then tries the converted file's lock.
    // False when another run or program holds that file: it is left alone.
    bool TakeToErase();

private:
    template <typename TryAll>
    std::string TakeTogether(TryAll tryAll);
    TLockTry TryToConvert(std::string& why);
    void Release();

    TConversionLock conversion_;
    std::string document_;
    std::string converted_;
    TFileLock shownLock_;
    TFileLock convertedLock_;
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

    // From now on the name is erased only while it still leads to the file
    // open as fd: once this level has stopped converting, another run may
    // put its own converted file there.
    void Own(int fd);
    // Erases the name now, as the shutdown work would.
    void Erase() const;

private:
    friend void EraseRegisteredFiles();
    char path_[256] = {};
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::atomic<bool> owned_{false};
    TFileEraseGuard* next_ = nullptr;
};

// Erases every registered file; async-signal-safe (unlink only). Runs as
// shutdown work and as the crash cleanup, registered by the guards.
void EraseRegisteredFiles();
