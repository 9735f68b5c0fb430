// File, path and directory helpers, the retrying record-file wrappers and the
// fatal path that ends the program on an I/O error.
#pragma once

#include <cstdint>

#include "utils/xstrings.h"

// ---- Fatal path ---------------------------------------------------------
// Work that must run before the program stops on a fatal error or an early
// exit (the console layer restores the terminal here). Procedures run in
// reverse order of registration, each at most once.
using ShutdownProc = void (*)();
void AddShutdownProc(ShutdownProc proc);
void RunShutdownProcs();

// Runs the shutdown work, prints one line naming the operation, the path and
// the code to standard error, and ends the program with status 1. The table
// holds 16 procedures; registering one that is already there does nothing.
[[noreturn]] void FatalIOError(const char* operation, const ShortStr& path, std::int32_t code);

// The same end when memory runs out: the shutdown work, then the line
// "velmar: out of memory" on standard error and status 1. Allocates nothing;
// the console layer makes it the new-handler, so that every failing
// allocation ends here.
[[noreturn]] void FatalOutOfMemory();

// The one piece of work that a crash (a fatal signal, an uncaught exception)
// still runs: erasing the files the program must not leave behind. The
// program's state may be corrupt then, so it must be async-signal-safe.
// Setting it again replaces it; running it runs it at most once.
void SetCrashCleanup(ShutdownProc proc);
void RunCrashCleanup();

// ---- Result codes ---------------------------------------------------------
// IOCode numbering. Other platform errors map to IO_ERRNO_BASE + errno (a
// directory opened as a record file gives IO_ERRNO_BASE + EISDIR); an error
// the platform does not name gives IO_OTHER.
enum : std::int32_t {
    IO_OK = 0,
    IO_NOT_FOUND = 2,       // ENOENT, also a record size of 0
    IO_PATH_NOT_FOUND = 3,  // ENOTDIR
    IO_ACCESS_DENIED = 5,   // EACCES, EPERM, EROFS, ETXTBSY, a lock: the only code retried
    IO_SHORT_READ = 100,
    IO_SHORT_WRITE = 101,
    IO_NOT_OPEN = 103,
    IO_OTHER = 199,
    IO_ERRNO_BASE = 200,
};

// The IOCode for a platform error number (errno), by the numbering above:
// the one mapping, for the wrappers and for code outside this unit that
// reports I/O errors the same way.
std::int32_t IOCodeOfErrno(int err);

// Result code of the last attempt made by the last retrying wrapper.
extern std::int32_t IOCode;

// Process-wide file-open mode for IOReset: bits 0-1 give the access
// (0 read, 1 write, 2 read and write). 2 at start.
extern std::uint8_t FileMode;

// ---- Record file ----------------------------------------------------------
struct RecordFile {
    ShortStr Name;          // bound path
    int Fd = -1;            // -1 while closed
    std::uint16_t RecSize = 1;
};

void AssignFile(RecordFile& f, const ShortStr& path);  // binds; closes an open handle
bool IsOpen(const RecordFile& f);
void CloseFile(RecordFile& f);  // a failing close ends the program

bool IOReset(RecordFile& f, std::uint16_t recSize, std::uint8_t mode);
bool IORewrite(RecordFile& f, std::uint16_t recSize, std::uint8_t mode);   // fatal on failure
bool IOSeek(RecordFile& f, std::int32_t recNo);
bool IOBlockRead(RecordFile& f, void* buf, std::int32_t count, std::int32_t& recsRead);        // fatal
bool IOBlockWrite(RecordFile& f, const void* buf, std::int32_t count, std::int32_t& recsWritten);  // fatal
bool IORead(RecordFile& f, void* buf);
bool IOWrite(RecordFile& f, const void* buf);  // fatal

// ---- Sleep ----------------------------------------------------------------
void WaitMS(std::uint16_t ms);

// ---- Waiting out a lock -----------------------------------------------------
// How long a file that someone else holds is waited for: 20 tries 100 ms
// apart, about two seconds, so that no run waits for another without bound.
inline constexpr int LockedFileTries = 20;
inline constexpr std::uint16_t LockedFileRetryMS = 100;

// Runs attempt until it answers true (done: had, or failed for good), at most
// LockedFileTries times, pausing LockedFileRetryMS after each false answer,
// the last one too. Whether the last answer was true. The retrying wrappers
// and the program's locks wait this way.
template <typename Attempt>
bool RetryWhileLocked(Attempt attempt) {
    for (int attempts = 0; attempts < LockedFileTries; ++attempts) {
        if (attempt()) return true;
        WaitMS(LockedFileRetryMS);
    }
    return false;
}

// ---- Files and directories ------------------------------------------------
bool FileExist(const ShortStr& path);
bool DirExists(const ShortStr& path);
bool FileErase(const ShortStr& path);
bool FileRename(const ShortStr& oldPath, const ShortStr& newPath);
bool FileCopy(const ShortStr& source, const ShortStr& target);
bool DirCreate(const ShortStr& path);
void DirClean(const ShortStr& dir, const ShortStr& keep);
bool DirChange(const ShortStr& path);
std::int32_t DirFiles(const ShortStr& dir);
std::int64_t FileByteSize(const ShortStr& pathOrPattern);
ShortStr FileFind(const ShortStr& path);
bool WildMatch(ShortStr pattern, ShortStr name, bool ignoreCase);

// ---- Path names -----------------------------------------------------------
ShortStr JustPath(const ShortStr& path);
ShortStr JustFile(const ShortStr& path);
ShortStr JustFileName(const ShortStr& name);
ShortStr JustFileExt(const ShortStr& name);
ShortStr FileNewExt(const ShortStr& name, const ShortStr& ext);
ShortStr DirSlash(const ShortStr& path);
ShortStr DirLast(const ShortStr& path);

// ---- The executable -------------------------------------------------------
ShortStr AppPath();
ShortStr AppName();

// The buffered record file, built on the wrappers above; declared apart and
// included here, so that this header still offers the whole unit.
#include "utils/filebuffer.h"
