/*
 * Splits text into lines at LF, CR LF or a lone CR, either from a string in memory or from a file
 * that TTextLines reads in blocks. Open or Adopt resets all state and takes the descriptor.
 * ReadLine and ReadPiece look for the nearest line end through two cached searches and call Refill
 * when the buffer holds none. Refill moves the unread bytes to the front and doubles a full
 * buffer, so views handed out earlier stop being valid.
 */
#include "utils/xtextlines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utils/xfileio.h"

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

bool NextTextLine(std::string_view data, std::size_t& pos, std::string_view& line) {
    if (pos >= data.size()) return false;
    std::size_t end = pos;
    while (end < data.size() && !IsLineEnd(data[end])) ++end;
    line = data.substr(pos, end - pos);
    pos = end + 1;
    // A CR followed by LF uses up both bytes: for "a\r\nb", end is 1 and pos ends at 3.
    if (end < data.size() && data[end] == '\r' && pos < data.size() && data[pos] == '\n') ++pos;
    return true;
}

TTextLines::TTextLines(std::size_t block) : buf_(new char[std::max<std::size_t>(block, 1)]), cap_(std::max<std::size_t>(block, 1)) {}

TTextLines::~TTextLines() { Close(); }

bool TTextLines::Open(const ShortStr& path) {
    const std::string name = path.str();
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // Adopt runs even when open failed, so the previous file is closed and fd_ stays -1; Refill
    // then sets eof_ at once.
    Adopt(fd, path);
    return fd_ >= 0;
}

void TTextLines::Adopt(int fd, const ShortStr& path) {
    Close();
    path_ = path;
    // The search caches index the old buffer, so they are reset with it.
    pos_ = fill_ = nextLF_ = nextCR_ = 0;
    eof_ = pendingLF_ = midLine_ = false;
    fd_ = fd;
}

void TTextLines::Close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux: nothing was lost.
    if (::close(fd) != 0 && errno != EINTR) FatalIOError("close", path_, IOCodeOfErrno(errno));
}

bool TTextLines::ReadLine(std::string_view& line) {
    SkipPendingLF();
    for (;;) {
        const std::size_t end = LineEnd();
        if (end < fill_) {
            // A CR that ends the block may be the first half of a CR LF.
            if (buf_[end] == '\r' && end + 1 == fill_ && !eof_) {
                // Refill shifts the bytes to the front, so the line end is searched again rather
                // than reusing end.
                Refill();
                continue;
            }
            TakeLine(end, line);
            return true;
        }
        if (eof_) {
            if (pos_ == fill_) return false;
            // At end of file the unterminated tail is the last line.
            line = std::string_view(buf_.get() + pos_, fill_ - pos_);
            pos_ = fill_;
            return true;
        }
        Refill();
    }
}

bool TTextLines::ReadPiece(std::string_view& piece, bool& ends) {
    SkipPendingLF();
    for (;;) {
        const std::size_t end = LineEnd();
        // The buffer holds only the current line, from its start, with no room left; ReadPiece
        // never calls Refill then, because Refill would double the buffer.
        const bool full = pos_ == 0 && fill_ == cap_;
        if (end < fill_) {
            if (buf_[end] == '\r' && end + 1 == fill_ && !eof_) {
                if (!full) {
                    Refill();
                    continue;
                }
                // No room to read the byte after the CR.
                pendingLF_ = true;
            }
            TakeLine(end, piece);
            ends = true;
            midLine_ = false;
            return true;
        }
        if (eof_) {
            // midLine_ makes a cut line that stops exactly at end of file still get a final empty
            // piece with ends true.
            if (pos_ == fill_ && !midLine_) return false;
            piece = std::string_view(buf_.get() + pos_, fill_ - pos_);
            pos_ = fill_;
            ends = true;
            midLine_ = false;
            return true;
        }
        if (full) {
            piece = std::string_view(buf_.get(), fill_);
            pos_ = fill_;
            ends = false;
            midLine_ = true;
            return true;
        }
        Refill();
    }
}

void TTextLines::TakeLine(std::size_t end, std::string_view& line) {
    line = std::string_view(buf_.get() + pos_, end - pos_);
    pos_ = end + 1;
    // The LF is taken only if it is already in the buffer; pendingLF_ covers the case where it is
    // not.
    if (buf_[end] == '\r' && pos_ < fill_ && buf_[pos_] == '\n') ++pos_;
}

void TTextLines::SkipPendingLF() {
    if (!pendingLF_) return;
    // The CR was the last byte of the buffer, so the byte after it may still need reading.
    if (pos_ == fill_ && !eof_) Refill();
    if (pos_ < fill_ && buf_[pos_] == '\n') ++pos_;
    pendingLF_ = false;
}

bool TTextLines::AtEnd() {
    SkipPendingLF();
    if (pos_ < fill_) return false;
    if (!eof_) Refill();
    return pos_ == fill_;
}

std::size_t TTextLines::LineEnd() { return std::min(Find(nextLF_, '\n'), Find(nextCR_, '\r')); }

std::size_t TTextLines::Find(std::size_t& cached, char c) {
    // A cache behind pos_ is stale after TakeLine. If the cache already points at c, the search is
    // skipped: for "a\nb\rc", nextCR stays at 3 while the LF search moves on.
    if (cached < pos_) cached = pos_;
    if (cached < fill_ && buf_[cached] != c) {
        const void* hit = std::memchr(buf_.get() + cached, c, fill_ - cached);
        cached = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.get()) : fill_;
    }
    return cached;
}

void TTextLines::Refill() {
    if (fd_ < 0) {
        eof_ = true;
        return;
    }
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, fill_ - pos_);
        fill_ -= pos_;
        // Both caches shift with the bytes and are clamped at 0.
        nextLF_ = nextLF_ > pos_ ? nextLF_ - pos_ : 0;
        nextCR_ = nextCR_ > pos_ ? nextCR_ - pos_ : 0;
        pos_ = 0;
    }
    // A buffer still full after the move holds one unfinished line, so it doubles; cap 4 holding
    // "abcd" grows to 8.
    if (fill_ == cap_) {
        std::unique_ptr<char[]> bigger(new char[cap_ * 2]);
        std::memcpy(bigger.get(), buf_.get(), fill_);
        buf_ = std::move(bigger);
        cap_ *= 2;
    }
    ssize_t n;
    do n = ::read(fd_, buf_.get() + fill_, cap_ - fill_);
    while (n < 0 && errno == EINTR);
    if (n < 0) FatalIOError("read", path_, IOCodeOfErrno(errno));
    fill_ += static_cast<std::size_t>(n);
    // Only a read of zero bytes marks the end of the file.
    eof_ = n == 0;
}
