// Text files read line by line.
//
// A line ends at LF, at CR LF or at a lone CR; the end is not part of the
// line, and byte 26 is ordinary text. An empty file holds no line, and an
// unterminated last line still counts.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "utils/xstrings.h"

// Takes the next line of Data from position Pos on; false once Data is used up.
bool NextTextLine(std::string_view data, std::size_t& pos, std::string_view& line);

// A text file read in blocks, handing out each line as a view into the block
// buffer, so that no line is copied. ReadLine grows the buffer for a line
// longer than it; ReadPiece hands such a line out in pieces instead, so that
// its memory stays the block's whatever the line's length. A read that fails
// on the opened file, or a failing close, stops the program with the I/O
// error report.
class TTextLines {
public:
    static constexpr std::size_t DefaultBlock = 64 * 1024;

    explicit TTextLines(std::size_t block = DefaultBlock);
    ~TTextLines();  // closes a file still open
    TTextLines(const TTextLines&) = delete;
    TTextLines& operator=(const TTextLines&) = delete;

    // False when the file cannot be opened.
    bool Open(const ShortStr& path);
    // Reads from fd, a descriptor of the file path names, from where it
    // stands; the object closes it. A file read back through the descriptor
    // it was written through cannot have been swapped under its name.
    void Adopt(int fd, const ShortStr& path);
    // The next line, or false at the end of the file. The view is valid
    // until the next call of ReadLine, AtEnd, Open or Close.
    bool ReadLine(std::string_view& line);
    // The next piece of a line, or false at the end of the file: what is
    // left of the line when the buffer holds all of it (ends is then true),
    // else as much of it as the buffer holds. A line cut into pieces ends with
    // a piece whose ends is true, empty when nothing was left of it. The view
    // is valid as ReadLine's.
    bool ReadPiece(std::string_view& piece, bool& ends);
    // True when no byte is left.
    bool AtEnd();
    void Close();

private:
    std::size_t LineEnd();
    std::size_t Find(std::size_t& cached, char c);
    void Refill();
    void SkipPendingLF();
    void TakeLine(std::size_t end, std::string_view& line);

    int fd_ = -1;
    ShortStr path_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_;
    std::size_t pos_ = 0;   // first byte not yet handed out
    std::size_t fill_ = 0;  // bytes in the buffer
    // Where the last search for each line end stopped: none of that byte lies
    // between pos_ and it. Each byte of the buffer is searched at most once
    // per kind, however the two kinds of line end are mixed.
    std::size_t nextLF_ = 0;
    std::size_t nextCR_ = 0;
    bool eof_ = false;
    // A CR that ended a full buffer was taken as a line end before the byte
    // after it could be read: an LF there is the rest of that line end.
    bool pendingLF_ = false;
    bool midLine_ = false;  // ReadPiece handed out the start of a line but not its end
};
