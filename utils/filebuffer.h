// The buffered record file TFileBuffer, on the retrying record-file wrappers
// of xfileio (which includes this header).
#pragma once

#include <cstdint>
#include <memory>

#include "utils/xfileio.h"
#include "utils/xstrings.h"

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
