/*
 * Makes a uniquely named directory under the system temporary directory, and the destructor
 * removes it with everything in it. Before removal it gives the owner full rights on the top
 * directory and every directory below it. Read and Write move whole files as bytes and throw when
 * a file cannot be opened.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmar-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why it gets the string's writable
    // data.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Tests may leave read-only or closed directories behind, at any depth:
    // each is opened up before the walk descends into it.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code entry;
        // A symbolic link to a directory is not given new permissions, so nothing that a link
        // points to is changed.
        if (it->is_directory(entry) && !it->is_symlink(entry))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry);
    }
    // Every step takes an error_code, so the destructor never throws.
    fs::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const { WriteFileBytes(File(name), bytes); }
std::string TempDir::Read(const std::string& name) const { return ReadFileBytes(File(name)); }

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
}
