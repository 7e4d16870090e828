// Damaged and hostile files that every input plug-in must survive: the open
// fails (the lookup gives null) or the stream ends early with what was
// decoded, and nothing crashes or hangs. The common rows work on any format;
// a plug-in's test adds rows that falsify its own header fields. Test thread.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugin_api/input_source.h"
#include "plugin_api/tag_source.h"
#include "pluginhost/service_lookup.h"
#include "toolkit/base/utf8.h"

typedef std::vector<uint8_t> Bytes;

// What a row expects beyond surviving, against the good file's output.
struct BadInputExpect {
    int opens = -1;                // 1: the decoder opens; 0: it is refused; -1: either
    double min_good_share = 0.0;   // at least this share of the good file's doubles
    double max_good_lengths = 1.0; // at most this many times them (unless may_run_long)
    bool delivers_less = false;    // fewer doubles than the good file
    bool delivers_nothing = false; // no doubles at all
    bool delivers_some = false;    // at least one double: what came before the damage
};

inline BadInputExpect bad_input_refused() {
    BadInputExpect expect;
    expect.opens = 0;
    return expect;
}

// Opens and gives at least share of the good file's doubles.
inline BadInputExpect bad_input_keeps(double share) {
    BadInputExpect expect;
    expect.opens = 1;
    expect.min_good_share = share;
    return expect;
}

inline BadInputExpect bad_input_gives_nothing() {
    BadInputExpect expect;
    expect.delivers_nothing = true;
    expect.delivers_less = true;
    return expect;
}

struct BadInputCase {
    BadInputCase(std::string case_name, std::function<Bytes(const Bytes &good)> make_file,
                 BadInputExpect expected = BadInputExpect())
        : name(std::move(case_name)), make(std::move(make_file)), expect(expected) {}

    std::string name;
    // The damaged file, made from a good file of the plug-in's format.
    std::function<Bytes(const Bytes &good)> make;
    BadInputExpect expect;
    // Cut the file to zero bytes (through a second, write-sharing handle)
    // after the first Read: the file vanishes under an open decoder.
    bool vanish_while_open = false;
    // The damage makes a valid but very long stream (a header claiming 1 Hz
    // turns each frame into 48000): the check is that every Read returns,
    // not that the end comes within the call limit.
    bool may_run_long = false;
};

struct BadInputOutcome {
    bool written = false;
    bool input_opened = false;
    bool tag_opened = false;
    int64_t sample_count = 0;      // doubles Read delivered before it gave 0
    bool ended = false;            // Read gave 0 within the call limit
    bool still_delivering = false; // at the call limit, Read still gave full blocks
    bool stays_ended = false;      // and 0 again on the next calls
    bool texts_valid = true;       // every tag getter gave a non-null text
};

inline Bytes bad_input_prefix(const Bytes &good, size_t byte_count) {
    return Bytes(good.begin(), good.begin() + (byte_count < good.size() ? byte_count : good.size()));
}

// Deterministic noise (a 64-bit LCG) of byte_count bytes.
inline Bytes bad_input_noise(size_t byte_count, uint64_t seed) {
    Bytes bytes(byte_count);
    for (size_t i = 0; i < byte_count; i++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        bytes[i] = (uint8_t)(seed >> 56);
    }
    return bytes;
}

// Rows that need nothing but a good file of any format.
inline std::vector<BadInputCase> bad_input_common_cases() {
    std::vector<BadInputCase> cases;
    cases.push_back({"empty file", [](const Bytes &) { return Bytes(); }, bad_input_refused()});
    cases.push_back(
        {"random bytes", [](const Bytes &good) { return bad_input_noise(good.size(), 1); }, bad_input_refused()});
    cases.push_back({"one random kilobyte", [](const Bytes &) { return bad_input_noise(1024, 2); }});
    cases.push_back({"first 4 bytes only", [](const Bytes &good) { return bad_input_prefix(good, 4); }});
    cases.push_back({"first 12 bytes only", [](const Bytes &good) { return bad_input_prefix(good, 12); }});
    cases.push_back({"first 40 bytes only", [](const Bytes &good) { return bad_input_prefix(good, 40); }});
    cases.push_back({"cut in the middle", [](const Bytes &good) { return bad_input_prefix(good, good.size() / 2); }});
    cases.push_back({"one byte short", [](const Bytes &good) { return bad_input_prefix(good, good.size() - 1); }});
    cases.push_back({"good header, noise after it", [](const Bytes &good) {
                         Bytes bytes = bad_input_prefix(good, 64);
                         Bytes noise = bad_input_noise(good.size() - bytes.size(), 3);
                         bytes.insert(bytes.end(), noise.begin(), noise.end());
                         return bytes;
                     }});
    cases.push_back({"noise in the header", [](const Bytes &good) {
                         Bytes bytes = good;
                         Bytes noise = bad_input_noise(bytes.size() < 48 ? bytes.size() : 48, 4);
                         for (size_t i = 8; i < noise.size(); i++)
                             bytes[i] = noise[i];
                         return bytes;
                     }});
    BadInputCase vanish{"file vanishes while open", [](const Bytes &good) { return good; }};
    vanish.vanish_while_open = true;
    vanish.expect.delivers_less = true;
    cases.push_back(vanish);
    return cases;
}

inline bool bad_input_write(const std::wstring &path, const Bytes &bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size());
    CloseHandle(file);
    return ok;
}

// Opens a tag object on the file (*opened tells whether one came), asks
// every getter and destroys it; false when a getter gave null.
inline bool bad_input_read_tags(const std::string &utf8_path, bool *opened) {
    TagSource *tag = open_tag_for_file(utf8_path.c_str());
    *opened = tag != nullptr;
    if (!tag)
        return true;
    bool valid = true;
    const char *texts[] = {tag->GetTitle(),    tag->GetArtist(),        tag->GetAlbum(),   tag->GetGenre(),
                           tag->GetTrack(),    tag->GetYear(),          tag->GetComment(), tag->GetFileNamePart(),
                           tag->GetFilePath(), tag->GetFileExtension(), tag->GetType()};
    for (const char *text : texts)
        if (!text)
            valid = false;
    tag->GetFileSize();
    tag->Destroy(1);
    return valid;
}

// Writes the case's file at utf8_path (named with the plug-in's extension),
// opens it through the host's lookups, reads it to the end with blocks of
// 4096 doubles (at most sample_limit doubles' worth of calls, after which it
// counts as a hang), reads every tag, and deletes the file.
inline BadInputOutcome bad_input_run(const BadInputCase &bad_case, const Bytes &good, const std::string &utf8_path,
                                     int64_t sample_limit) {
    BadInputOutcome outcome;
    wchar_t *converted = utf8_to_wide_alloc(utf8_path.c_str());
    std::wstring path = converted ? converted : L"";
    free(converted);
    outcome.written = bad_input_write(path, bad_case.make(good));
    if (!outcome.written)
        return outcome;

    // Opened first, so the decoder's reader can only share it for writing.
    HANDLE writer = INVALID_HANDLE_VALUE;
    if (bad_case.vanish_while_open)
        writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);

    InputSource *input = open_input_for_file(utf8_path.c_str());
    outcome.input_opened = input != nullptr;
    if (input) {
        std::vector<double> block(4096);
        int64_t call_limit = sample_limit / 4096 + 64;
        for (int64_t call = 0; call < call_limit; call++) {
            int got = input->Read(block.data(), 4096);
            if (got == 0) {
                outcome.ended = true;
                break;
            }
            outcome.still_delivering = got == 4096;
            outcome.sample_count += got;
            if (call == 0 && writer != INVALID_HANDLE_VALUE) {
                SetFilePointer(writer, 0, nullptr, FILE_BEGIN);
                SetEndOfFile(writer);
            }
        }
        if (outcome.ended)
            outcome.still_delivering = false;
        outcome.stays_ended =
            outcome.ended && input->Read(block.data(), 4096) == 0 && input->Read(block.data(), 1) == 0;
        input->GetLength();
        input->GetPosition();
        input->Destroy(1);
    }

    outcome.texts_valid = bad_input_read_tags(utf8_path, &outcome.tag_opened);

    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    DeleteFileW(path.c_str());
    return outcome;
}
