// Helpers of the MP3 tests: a whole file read into memory, and the frames of
// an untagged MPEG audio file walked header by header. Test thread only.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "plugins/mp3/mpeg_frame_header.h"

// The bytes of the file at path (narrow name); empty when it cannot be read.
inline std::vector<uint8_t> mp3_test_read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    unsigned char piece[65536];
    size_t got;
    while ((got = fread(piece, 1, sizeof(piece), file)) > 0)
        bytes.insert(bytes.end(), piece, piece + got);
    fclose(file);
    return bytes;
}

// Offsets of the frames from offset 0, each header parsed and the next one
// frame_bytes + 4 further on, while whole frames follow. *first (may be
// null) receives the first frame's header.
inline std::vector<size_t> mp3_test_frame_offsets(const std::vector<uint8_t> &file, MpegFrameHeader *first = nullptr) {
    std::vector<size_t> offsets;
    size_t pos = 0;
    MpegFrameHeader h;
    while (pos + 4 <= file.size() && mpeg_parse_header(&h, mpeg_header_word(&file[pos])) &&
           pos + 4 + (size_t)h.frame_bytes <= file.size()) {
        if (offsets.empty() && first)
            *first = h;
        offsets.push_back(pos);
        pos += 4 + (size_t)h.frame_bytes;
    }
    return offsets;
}
