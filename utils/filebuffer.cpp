#include "utils/filebuffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::int32_t ClampBufSize(std::int32_t size) {
    return size < 1 ? 1 : (size > TFileBuffer::MaxBufSize ? TFileBuffer::MaxBufSize : size);
}

// Positions stay 32-bit as in the rest of the class; sums that leave that
// range wrap as the 32-bit arithmetic they stand for.
std::int32_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

TFileBuffer::TFileBuffer(std::int32_t Size) : BufSize(ClampBufSize(Size)) {}

TFileBuffer::~TFileBuffer() {
    if (IsOpen) CloseStream();
}

bool TFileBuffer::OpenStream(const ShortStr& fileName, std::int32_t recSize, TFileBufferOpenType mode,
                             std::uint8_t fileMode) {
    RecSize = recSize;
    if (IsOpen) CloseStream();
    AssignFile(DataFile, fileName);
    switch (mode) {
        case fmOpen:
            if (!IOReset(DataFile, 1, fileMode)) return false;
            break;
        case fmOpenCreate:
        case fmOpenAppend:
            if (!IOReset(DataFile, 1, fileMode)) {
                if (FileExist(fileName)) return false;  // there, but not to be opened
                IORewrite(DataFile, 1, fileMode);
            }
            break;
        case fmCreate:
            IORewrite(DataFile, 1, fileMode);
            break;
    }
    if (mode == fmOpenAppend) IOSeek(DataFile, PlatformSize());
    BufData = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(BufSize));
    FillBuffer();
    IsDirty = false;
    IsOpen = true;
    return true;
}

void TFileBuffer::CloseStream() {
    if (IsOpen) {
        FlushIfDirty();
        CloseFile(DataFile);
    }
    BufData.reset();
    IsOpen = false;
}

void TFileBuffer::FillBuffer() {
    if (!BufData) return;
    const off_t here = lseek(DataFile.Fd, 0, SEEK_CUR);
    const std::int32_t start = here < 0 ? FilePosRaw() : Wrap32(here);
    // One read per fill, so that a sequential reader costs one read a window.
    ssize_t got;
    do {
        got = read(DataFile.Fd, BufData.get(), static_cast<std::size_t>(BufSize));
    } while (got < 0 && errno == EINTR);
    const bool readOk = got >= 0;
    BufCount = readOk ? static_cast<std::int32_t>(got) : 0;
    BufStart = start;
    BufEnd = Wrap32(static_cast<std::int64_t>(start) + BufCount);
    BufPos = 0;
    // A failed read counts as the end, so that a reader testing Eof stops.
    KnownFileSize = PlatformSize();
    IsEOF = !readOk || static_cast<std::int64_t>(start) + BufCount >= KnownFileSize;
}

void TFileBuffer::FlushBuffer() {
    if (!BufData) return;
    // Bytes that cannot be written back would be lost without a word: the
    // program stops instead.
    if (!IOSeek(DataFile, BufStart)) FatalIOError("write-back", DataFile.Name, IOCode);
    std::int32_t written = 0;
    IOBlockWrite(DataFile, BufData.get(), BufCount, written);
    if (written != BufCount) FatalIOError("write-back", DataFile.Name, IO_SHORT_WRITE);
    KnownFileSize = std::max(KnownFileSize, static_cast<std::int64_t>(BufStart) + BufCount);
    IsDirty = false;
}

void TFileBuffer::FlushIfDirty() {
    if (IsDirty) FlushBuffer();
}

std::int32_t TFileBuffer::PlatformSize() const {
    struct stat st;
    if (fstat(DataFile.Fd, &st) != 0) return 0;
    return Wrap32(st.st_size);
}

// A record size below 1 counts in bytes, in every record operation alike.
std::int32_t TFileBuffer::RecordBytes() const { return RecSize < 1 ? 1 : RecSize; }

std::uint8_t TFileBuffer::ReadChar() {
    if (!IsOpen) return 0;
    if (BufPos >= BufCount) {
        FlushIfDirty();
        FillBuffer();  // the file stands just past the window's valid bytes
        if (BufCount == 0) return 0;
    }
    return BufData[static_cast<std::size_t>(BufPos++)];
}

void TFileBuffer::ReadBlock(void* buf, std::int32_t size, std::int32_t& got) {
    got = 0;
    if (!IsOpen) return;
    if (size < 0) size = 0;
    if (static_cast<std::int64_t>(BufPos) + size >= BufCount) {
        FlushIfDirty();
        if (size > BufSize) size = BufSize;
        IOSeek(DataFile, FilePosRaw());
        FillBuffer();
        if (size > BufCount) size = BufCount;
    }
    if (size > 0) std::memcpy(buf, BufData.get() + BufPos, static_cast<std::size_t>(size));
    BufPos += size;
    got = size;
}

void TFileBuffer::ReadBlock(void* buf, std::int32_t size) {
    std::int32_t got = 0;
    ReadBlock(buf, size, got);
}

void TFileBuffer::ReadRecord(void* rec) { ReadBlock(rec, RecordBytes()); }

void TFileBuffer::WriteBlock(const void* buf, std::int32_t size) {
    if (!IsOpen) return;
    // The window takes at most BufSize bytes at a time.
    const std::uint8_t* p = static_cast<const std::uint8_t*>(buf);
    do {
        const std::int32_t part = size > BufSize ? BufSize : (size < 0 ? 0 : size);
        WriteWithinWindow(p, part);
        p += part;
        size -= part;
    } while (size > 0);
}

void TFileBuffer::WriteWithinWindow(const std::uint8_t* buf, std::int32_t size) {
    std::uint8_t* window = BufData.get();
    if (BufPos + size > BufSize) {
        // The block reaches past the window: fill it up, write it all back and
        // keep only the rest of the block, at the next window's start.
        const std::int32_t part = BufSize - BufPos;
        if (part > 0) std::memcpy(window + BufPos, buf, static_cast<std::size_t>(part));
        BufCount = BufSize;
        FlushBuffer();
        const std::int32_t rest = size - part;
        std::memcpy(window, buf + part, static_cast<std::size_t>(rest));
        BufStart = Wrap32(static_cast<std::int64_t>(BufStart) + BufSize);
        BufEnd = Wrap32(static_cast<std::int64_t>(BufStart) + rest);
        BufPos = rest;
        BufCount = BufPos;
        IsEOF = NothingBeyondWindow();
    } else {
        if (size > 0) std::memcpy(window + BufPos, buf, static_cast<std::size_t>(size));
        BufPos += size;
    }
    if (static_cast<std::int64_t>(BufStart) + BufPos > BufEnd) {
        BufEnd = Wrap32(static_cast<std::int64_t>(BufStart) + BufPos);
        if (!IsEOF) IsEOF = NothingBeyondWindow();
    }
    if (BufPos > BufCount) BufCount = BufPos;
    IsDirty = true;
}

// Whether the file holds no byte past the window's valid bytes. After a
// write-back the window may cover the file's last bytes without starting at
// its end; the end test must then hold at the window's end all the same.
bool TFileBuffer::NothingBeyondWindow() const { return BufEnd >= KnownFileSize; }

void TFileBuffer::WriteRecord(const void* rec) { WriteBlock(rec, RecordBytes()); }

void TFileBuffer::SeekRaw(std::int32_t pos) {
    if (!IsOpen) return;
    if (BufStart <= pos && pos < BufEnd) {
        BufPos = pos - BufStart;
        return;
    }
    FlushIfDirty();
    IOSeek(DataFile, pos);  // a position it refuses leaves the window where the file stands
    FillBuffer();
}

void TFileBuffer::SeekRecord(std::int32_t n) { SeekRaw(Wrap32(static_cast<std::int64_t>(n) * RecordBytes())); }

std::int32_t TFileBuffer::FilePosRaw() const { return Wrap32(static_cast<std::int64_t>(BufStart) + BufPos); }

std::int32_t TFileBuffer::FilePosRecord() const { return FilePosRaw() / RecordBytes(); }

std::int32_t TFileBuffer::FileSizeRaw() {
    if (!IsOpen) return 0;
    FlushIfDirty();
    return PlatformSize();
}

std::int32_t TFileBuffer::FileSizeRecord() { return FileSizeRaw() / RecordBytes(); }

bool TFileBuffer::Eof() const {
    if (!IsOpen) return true;
    return static_cast<std::int64_t>(BufStart) + BufPos >= BufEnd && IsEOF;
}
