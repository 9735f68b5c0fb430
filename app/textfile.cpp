/*
 * Reads and writes text files through raw descriptors. ReadTextFile takes in a whole file,
 * TTextReader hands out its lines through TTextLines, and TTextWriter gathers lines in a 64 KiB
 * buffer and writes them out in full. A read, write, seek or close that fails ends the program
 * through TextFileError, which reports the errno the failed call left.
 */
#include "app/textfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "utils/xfileio.h"
#include "utils/xstrings.h"

namespace {

// Retries the open while a signal interrupts it. The path is cut to 255 bytes first, and the
// descriptor is not inherited across exec.
int OpenPath(const std::string& path, int flags) {
    const std::string name = ShortStr(path).str();
    int fd;
    do fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

void TextFileError(const char* operation, const std::string& path) {
    FatalIOError(operation, ShortStr(path), IOCodeOfErrno(errno));
}

bool ReadTextFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    int fd = OpenPath(path, O_RDONLY);
    if (fd < 0) return false;
    char chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the read's error is kept for the report.
            int err = errno;
            ::close(fd);
            errno = err;
            TextFileError("read", path);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool TTextReader::Open(const std::string& path) { return lines_.Open(ShortStr(path)); }

void TTextReader::Adopt(int fd, const std::string& path) { lines_.Adopt(fd, ShortStr(path)); }

TTextWriter::~TTextWriter() {
    if (fd_ >= 0) Close();
}

bool TTextWriter::Create(const std::string& path) { return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC); }

bool TTextWriter::Append(const std::string& path) { return OpenWith(path, O_WRONLY | O_APPEND); }

bool TTextWriter::OpenWith(const std::string& path, int flags) {
    Adopt(OpenPath(path, flags), path);
    return fd_ >= 0;
}

void TTextWriter::Adopt(int fd, const std::string& path) {
    if (fd_ >= 0) Close();
    fd_ = fd;
    path_ = path;
    fill_ = 0;
    // The buffer is made on the first descriptor that opens and is then kept for later files.
    if (fd_ >= 0 && !buf_) buf_.reset(new char[kWriteBuffer]);
}

void TTextWriter::WriteLine(std::string_view text) {
    // The 1 is for the LF: with fill_ at 65530 and a 10-byte line, 65530 + 11 exceeds 65536, so
    // the buffer is flushed first.
    if (fill_ + text.size() + 1 > kWriteBuffer) {
        Flush();
        // A line longer than the buffer goes out on its own.
        if (text.size() + 1 > kWriteBuffer) {
            WriteAll(text.data(), text.size());
            text = {};
        }
    }
    if (!text.empty()) std::memcpy(buf_.get() + fill_, text.data(), text.size());
    fill_ += text.size();
    buf_[fill_++] = '\n';
}

void TTextWriter::Flush() {
    WriteAll(buf_.get(), fill_);
    fill_ = 0;
}

void TTextWriter::WriteAll(const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 would otherwise loop forever, so it is reported as EIO.
        if (n == 0) errno = EIO;
        if (n <= 0) TextFileError("write", path_);
        done += static_cast<std::size_t>(n);
    }
}

int TTextWriter::Finish() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::lseek(fd, 0, SEEK_SET) != 0) TextFileError("seek", path_);
    return fd;
}

void TTextWriter::Close() {
    if (fd_ < 0) return;
    Flush();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) TextFileError("close", path_);
}
