// Line-oriented text files of the main unit.
//
// A line ends at LF, at CR LF or at a lone CR; the end is not part of the
// line, and byte 26 is ordinary text. An empty file holds no line, and an
// unterminated last line still counts. Every line written ends with LF.
// Paths are cut to 255 bytes where they reach the file system, as the
// library's file helpers do.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "utils/xtextlines.h"

// Stops the program with the I/O error report for the failed operation on
// Path, naming the error left in errno.
[[noreturn]] void TextFileError(const char* operation, const std::string& path);

// Reads a whole text file. A file that cannot be opened reports false; a read
// that fails on an opened file stops the program with the I/O error report.
bool ReadTextFile(const std::string& path, std::string& bytes);

class TTextReader {
public:
    // False when the file cannot be opened.
    bool Open(const std::string& path);
    // Reads through fd, a descriptor of path, from where it stands; closes it.
    void Adopt(int fd, const std::string& path);
    // The next line, or false at the end of the file; the view is valid until
    // the next call. A failing read stops the program.
    bool ReadLine(std::string_view& line) { return lines_.ReadLine(line); }
    // The next piece of a line, as TTextLines::ReadPiece hands it out: the
    // memory held stays the same whatever the length of the line.
    bool ReadPiece(std::string_view& piece, bool& ends) { return lines_.ReadPiece(piece, ends); }

private:
    TTextLines lines_;
};

class TTextWriter {
public:
    TTextWriter() = default;
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;
    ~TTextWriter();  // closes a file still open

    // Creates (or empties) the file; false when that fails.
    bool Create(const std::string& path);
    // Opens an existing file for appending; false when that fails.
    bool Append(const std::string& path);
    // Writes through fd, a descriptor of path opened for writing (one made
    // by CreateAfresh, say); the writer closes it.
    void Adopt(int fd, const std::string& path);
    // Writes the text and LF. A failing write stops the program.
    void WriteLine(std::string_view text);
    // Writes what is buffered and closes. A failing write or close stops the program.
    void Close();
    // Writes what is buffered and hands the descriptor over, positioned at
    // the file's start, for the file to be read back through it (it must
    // have been opened for reading too); the writer is closed then. A
    // failing write or seek stops the program.
    int Finish();

private:
    // Lines are gathered in a buffer of this size and written in one piece.
    static constexpr std::size_t kWriteBuffer = 64 * 1024;

    bool OpenWith(const std::string& path, int flags);
    void Flush();
    void WriteAll(const char* bytes, std::size_t size);

    int fd_ = -1;
    std::string path_;
    std::unique_ptr<char[]> buf_;
    std::size_t fill_ = 0;
};
