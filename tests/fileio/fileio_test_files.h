// Temporary folders and fixture files for the file reader and writer tests,
// made with the real Win32 calls (never through the seam under test).
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

// A unique folder under GetTempPath, deleted with everything in it (long
// paths included) by the destructor.
class FileioTempFolder {
public:
    FileioTempFolder();
    ~FileioTempFolder();
    const std::string &path() const {
        return path_;
    } // UTF-8, ends with a backslash
    std::string file(const std::string &name) const {
        return path_ + name;
    }

private:
    std::string path_;
};

// Deterministic bytes that differ at every offset of a file (a block shifted
// by one shows as a mismatch).
std::vector<unsigned char> fileio_pattern(size_t byte_count, uint32_t seed);

std::wstring fileio_widen(const std::string &utf8);
std::string fileio_narrow(const std::wstring &wide);
// "\\?\" in front of an absolute drive path, so any length works.
std::wstring fileio_long_path(const std::string &utf8);

bool fileio_write_whole_file(const std::string &utf8_path, const std::vector<unsigned char> &bytes);
// Empty when the file cannot be read.
std::vector<unsigned char> fileio_read_whole_file(const std::string &utf8_path);
// -1 when the file does not exist.
int64_t fileio_file_size(const std::string &utf8_path);
bool fileio_make_folder(const std::string &utf8_path);
// Makes three nested folders below folder (ending with a separator), each
// name about 80 UTF-16 units of its component repeated, and returns the path
// of a file in the deepest one, named file_stem, dashes and ".pcm", at least
// 300 UTF-16 units long in all. Empty when a folder cannot be made.
std::string fileio_make_long_unicode_path(const std::string &folder, const char *const components[3],
                                          const std::string &file_stem);
