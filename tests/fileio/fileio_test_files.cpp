// Fixture helpers for the file I/O tests.
#include "tests/fileio/fileio_test_files.h"

#include <windows.h>

#include <atomic>

// Shared by every FileioTempFolder constructor in the process; the atomic increment gives two
// folders made in the same process and tick different names even when made from different threads.
static std::atomic<int> g_folder_counter{0};

// Calls MultiByteToWideChar twice, first to measure and then to fill. With -1 as the source length
// the count includes the terminating null, so the string is sized count - 1 and the second call
// writes that null into the string's own terminator slot. Example: "ab" gives a count of 3 and a
// string of 2 units. A count of 0, from failed conversion, gives an empty string.
std::wstring fileio_widen(const std::string &utf8) {
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(count > 0 ? count - 1 : 0, L'\0');
    // An empty input gives a count of 1, so the second call is skipped and the empty string is
    // returned.
    if (count > 1)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], count);
    return wide;
}

// Same two-pass conversion in the other direction: the first call measures, the null included, and
// the second fills.
std::string fileio_narrow(const std::wstring &wide) {
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(count > 0 ? count - 1 : 0, '\0');
    if (count > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &utf8[0], count, nullptr, nullptr);
    return utf8;
}

std::wstring fileio_long_path(const std::string &utf8) {
    std::wstring wide = fileio_widen(utf8);
    for (wchar_t &unit : wide)
        if (unit == L'/')
            unit = L'\\';
    return L"\\\\?\\" + wide;
}

// Removes a tree depth first. Each entry of the wildcard scan is either deleted as a file or
// recursed into as a folder, and only then is the folder itself removed, since RemoveDirectoryW
// removes only empty folders. Return values are not checked. The path must carry the long-path
// prefix so that fixture paths of 300 units and more stay reachable.
static void remove_tree(const std::wstring &long_path) {
    WIN32_FIND_DATAW found;
    HANDLE scan = FindFirstFileW((long_path + L"\\*").c_str(), &found);
    if (scan != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // These two entries name the folder itself and its parent; recursing into them would
            // climb out of the tree.
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = long_path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(scan, &found));
        FindClose(scan);
    }
    RemoveDirectoryW(long_path.c_str());
}

FileioTempFolder::FileioTempFolder() {
    wchar_t temp[MAX_PATH + 1];
    // The returned length excludes the null, so the wstring takes just the path characters.
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::string base = fileio_narrow(std::wstring(temp, length));
    // Keeps path_ ending in a backslash, as path() promises and file() relies on when it appends a
    // bare name.
    if (!base.empty() && base.back() != '\\')
        base += '\\';
    for (;;) {
        path_ = base + "vorn-fileio-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) +
                "-" + std::to_string(g_folder_counter++) + "\\";
        // The loop retries, with the next counter value, only when the name already exists. Any
        // other failure also ends it, leaving path_ set but no folder made.
        if (CreateDirectoryW(fileio_widen(path_).c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
}

// Drops the trailing backslash, because remove_tree appends "\\*" and "\\" plus the name itself.
FileioTempFolder::~FileioTempFolder() {
    std::string folder = path_.substr(0, path_.size() - 1);
    remove_tree(fileio_long_path(folder));
}

// Each byte is the top 8 bits of a 32-bit recurrence state, XORed with i >> 13, the index of the
// 8192-byte block the byte sits in. The seed enters only the start state, so the same seed and
// count always give the same bytes. A byte_count of 0 gives an empty vector.
std::vector<unsigned char> fileio_pattern(size_t byte_count, uint32_t seed) {
    std::vector<unsigned char> bytes(byte_count);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < byte_count; i++) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = (unsigned char)((state >> 24) ^ (i >> 13));
    }
    return bytes;
}

bool fileio_write_whole_file(const std::string &utf8_path, const std::vector<unsigned char> &bytes) {
    // CREATE_ALWAYS replaces any existing file. Share mode 0 lets no other handle open it while it
    // is being written.
    HANDLE file = CreateFileW(fileio_long_path(utf8_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // An empty vector skips WriteFile and leaves written at 0, which matches the size check below.
    // Otherwise one WriteFile call must carry everything.
    BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::vector<unsigned char> fileio_read_whole_file(const std::string &utf8_path) {
    std::vector<unsigned char> bytes;
    // Sharing read and write lets this open succeed while another handle still holds the file open
    // for writing.
    HANDLE file = CreateFileW(fileio_long_path(utf8_path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size = {};
    // The result is not checked. If the call fails, size stays at 0 from its initializer and an
    // empty vector is returned.
    GetFileSizeEx(file, &size);
    bytes.resize((size_t)size.QuadPart);
    DWORD got = 0;
    // A single ReadFile must return the whole size. A short or failed read clears the vector, so
    // callers see empty both for this and for a file that could not be opened.
    if (!bytes.empty() && (!ReadFile(file, bytes.data(), (DWORD)bytes.size(), &got, nullptr) || got != bytes.size()))
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

int64_t fileio_file_size(const std::string &utf8_path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fileio_long_path(utf8_path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Joins the two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301.
    return ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

bool fileio_make_folder(const std::string &utf8_path) {
    // CreateDirectoryW makes one level only, so this fails when the parent is missing or the
    // folder already exists.
    return CreateDirectoryW(fileio_long_path(utf8_path).c_str(), nullptr) != 0;
}

std::string fileio_make_long_unicode_path(const std::string &folder, const char *const components[3],
                                          const std::string &file_stem) {
    // Components short enough for the host file system.
    std::string path = folder;
    // Each level repeats its component until the name reaches at least 80 UTF-16 units. The length
    // is measured after widening, because bytes and units differ for multibyte components, and the
    // last repeat may overshoot 80. Each folder is created before the next level is appended. A
    // failure returns empty and leaves the levels already made for the temp folder's destructor.
    for (int i = 0; i < 3; i++) {
        std::string name;
        while (fileio_widen(name).size() < 80)
            name += components[i];
        path += name;
        if (!fileio_make_folder(path))
            return std::string();
        path += "\\";
    }
    // The temp folder's name varies in length (tick count): the file name
    // makes up the rest.
    std::string file_name = file_stem;
    // Pads the stem with dashes until the full path, ".pcm" included, reaches 300 units, whatever
    // length the temp folder's name leaves over.
    while (fileio_widen(path + file_name + ".pcm").size() < 300)
        file_name += "-";
    return path + file_name + ".pcm";
}
