// File, path and directory helpers, the retrying record-file wrappers and the
// fatal path that ends the program on an I/O error.
#pragma once

#include <cstdint>
#include <memory>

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

// ---- Buffered record file -------------------------------------------------
// A file read and written through one memory window of BufSize bytes,
// addressed by byte offset (the ...Raw operations) or by record number (the
// ...Record operations, RecSize bytes each). The file is touched only when
// the window must move; changed bytes go back before it moves, when the size
// is asked for and on closing. A failed write-back ends the program through
// FatalIOError; other failures are not reported (a failed read leaves an
// empty window at the end of the file).
//
// Positions and sizes are signed 32-bit: files beyond 2 GiB are out of range.
// Every operation but OpenStream and CloseStream needs an open file; on a
// closed one reads, writes and seeks do nothing, ReadChar and the sizes give
// 0 and Eof gives true.

// How OpenStream opens the file.
enum TFileBufferOpenType {
    fmOpen,        // the file must exist
    fmOpenCreate,  // open, or create when missing
    fmOpenAppend,  // as fmOpenCreate, then positioned at the end
    fmCreate,      // create, or empty an existing file
};

// The shape of the window's memory; a window holds BufSize bytes of it.
using TFileBufferRec = std::uint8_t[65536];
using PFileBufferRec = std::unique_ptr<std::uint8_t[]>;

class TFileBuffer {
public:
    static constexpr std::int32_t MaxBufSize = 65536;

    // Size is the window's size, taken into 1..65536. Nothing is allocated or
    // opened.
    explicit TFileBuffer(std::int32_t Size);
    virtual ~TFileBuffer();  // closes an open file
    TFileBuffer(const TFileBuffer&) = delete;
    TFileBuffer& operator=(const TFileBuffer&) = delete;

    // Opens fileName through IOReset/IORewrite with fileMode as their mode;
    // false when it cannot be opened (fmOpen) or exists but cannot be opened
    // (fmOpenCreate, fmOpenAppend). A failing creation ends the program.
    // recSize is kept even when the opening fails.
    bool OpenStream(const ShortStr& fileName, std::int32_t recSize, TFileBufferOpenType mode,
                    std::uint8_t fileMode);
    void CloseStream();  // writes back, closes, releases the window; again: nothing
    void FillBuffer();   // the window from the file's own position on
    void FlushBuffer();  // the window's valid bytes back to BufStart

    // The byte at the position; at the end of the file 0, and the position
    // stays.
    std::uint8_t ReadChar();
    // At most BufSize bytes per call, fewer at the end of the file.
    void ReadBlock(void* buf, std::int32_t size, std::int32_t& got);
    void ReadBlock(void* buf, std::int32_t size);
    void ReadRecord(void* rec);
    // Blocks longer than the window are written a window at a time.
    void WriteBlock(const void* buf, std::int32_t size);
    void WriteRecord(const void* rec);
    void SeekRaw(std::int32_t pos);
    void SeekRecord(std::int32_t n);  // records count from 0
    std::int32_t FilePosRaw() const;
    std::int32_t FilePosRecord() const;
    std::int32_t FileSizeRaw();
    std::int32_t FileSizeRecord();
    // No valid byte is left in the window and the file ended when it was
    // filled. (EOF is the C library's macro, hence the spelling.)
    bool Eof() const;

    std::int32_t RecSize = 1;      // bytes per record; below 1 counts as 1
    std::int32_t BufSize;          // window size, fixed at creation
    PFileBufferRec BufData;        // the window; none while closed
    std::int32_t BufCount = 0;     // valid bytes in the window, from index 0
    std::int32_t BufStart = 0;     // file offset of window byte 0
    std::int32_t BufEnd = 0;       // file offset just past the last valid byte
    std::int32_t BufPos = 0;       // window index of the current byte
    RecordFile DataFile;           // opened with records of one byte
    bool IsEOF = false;            // the file was at its end when the window was filled
    bool IsDirty = false;          // the window holds bytes not yet written back
    bool IsOpen = false;

private:
    void WriteWithinWindow(const std::uint8_t* buf, std::int32_t size);
    void FlushIfDirty();
    bool NothingBeyondWindow() const;
    std::int32_t PlatformSize() const;
    std::int32_t RecordBytes() const;

    // The file's size as of the last fill or write-back: only this object
    // changes the file, so the end test after a write needs no system call.
    std::int64_t KnownFileSize = 0;
};
