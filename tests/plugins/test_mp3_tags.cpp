// The MP3 plug-in's tag location and readers on files written here: which
// tags are found, the audio range they leave, and which values reach the
// getters' keys (ID3v2 over ID3v1, ID3v2.2 ids under keys nobody reads, the
// comment key rule, genres, text encodings, APEv2 ending the ID3v1 search).
#include <gtest/gtest.h>
#include <stdint.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileio/file_reader.h"
#include "plugins/common/tag_table.h"
#include "plugins/mp3/apev2_reader.h"
#include "plugins/mp3/id3_text.h"
#include "plugins/mp3/id3v1_reader.h"
#include "plugins/mp3/id3v2_reader.h"
#include "plugins/mp3/mp3_tag_locator.h"

// Builds ID3v2, ID3v1 and APEv2 tags byte by byte in memory and checks the MP3 plug-in against
// them. For each case, the fixture writes a prefix, 3000 filler bytes and a suffix to a temporary
// file. It then runs mp3_locate_tags and compares the returned count, the audio range and the
// table keys. The reader tests skip the file and pass a built tag straight to id3v2_read_tag,
// id3v1_read_tag or apev2_read_items. Every case builds a fresh TagTable, checks that each listed
// key holds its exact value or is absent, and destroys the table.
typedef std::vector<uint8_t> Bytes;

static Bytes text_bytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

static void append(Bytes *to, const Bytes &bytes) {
    to->insert(to->end(), bytes.begin(), bytes.end());
}

// Most significant byte first, so 0x0102 gives 00 00 01 02.
static void put_be32(Bytes *to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        to->push_back((uint8_t)(v >> shift));
}

// Least significant byte first, as the APEv2 footer and items store their numbers; 2000 gives D0
// 07 00 00.
static void put_le32(Bytes *to, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        to->push_back((uint8_t)(v >> shift));
}

// Writes four bytes of seven bits each with the top bit always clear, so only 28 bits survive; 200
// gives 00 00 01 48.
static void put_syncsafe(Bytes *to, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7)
        to->push_back((uint8_t)((v >> shift) & 0x7F));
}

// One ID3v2 frame of the major version: 2.2 three-letter ids, 2.4 syncsafe sizes.
static Bytes id3v2_frame(int major, const std::string &id, const Bytes &content) {
    Bytes frame = text_bytes(id);
    // An ID3v2.2 frame header is the three-letter id and a three-byte big-endian size, six bytes
    // in all, with no flag bytes.
    if (major == 2) {
        uint32_t n = (uint32_t)content.size();
        frame.push_back((uint8_t)(n >> 16));
        frame.push_back((uint8_t)(n >> 8));
        frame.push_back((uint8_t)n);
    } else {
        // For 2.3 and 2.4 the header is ten bytes: the four-letter id, four size bytes (plain in
        // 2.3, syncsafe otherwise) and two zero flag bytes.
        if (major == 3)
            put_be32(&frame, (uint32_t)content.size());
        else
            put_syncsafe(&frame, (uint32_t)content.size());
        frame.push_back(0);
        frame.push_back(0);
    }
    append(&frame, content);
    return frame;
}

// A text frame's content: encoding byte and the text's bytes.
static Bytes text_content(int encoding, const Bytes &text) {
    // Every byte starts as the encoding and the copy overwrites all but the first, so only byte 0
    // keeps it; no terminator is added.
    Bytes content(1 + text.size(), (uint8_t)encoding);
    std::copy(text.begin(), text.end(), content.begin() + 1);
    return content;
}

static Bytes latin1_text(const std::string &text) {
    return text_content(0, text_bytes(text));
}

static Bytes comment_content(const std::string &language, const std::string &description, const std::string &text) {
    // Holds encoding 0, the language as given, the description, a zero ending the description,
    // then the text with no terminator; callers pass three-letter languages.
    Bytes content{0};
    append(&content, text_bytes(language));
    append(&content, text_bytes(description));
    content.push_back(0);
    append(&content, text_bytes(text));
    return content;
}

// A whole ID3v2 tag: header, frames, padding bytes.
static Bytes id3v2_tag(int major, const std::vector<Bytes> &frames, int padding = 16, int flags = 0) {
    Bytes body;
    for (const Bytes &frame : frames)
        append(&body, frame);
    // The zero padding is part of the body, so the header's size counts it.
    body.insert(body.end(), (size_t)padding, 0);
    Bytes tag = text_bytes("ID3");
    tag.push_back((uint8_t)major);
    tag.push_back(0);
    tag.push_back((uint8_t)flags);
    // The syncsafe size covers the body only, not the ten header bytes. A TIT2 frame holding "A"
    // is 10 + 2 = 12 bytes, and 16 bytes of padding make it 28.
    put_syncsafe(&tag, (uint32_t)body.size());
    append(&tag, body);
    return tag;
}

struct Id3v1Fields {
    std::string title, artist, album, year, comment;
    int track = 0; // 0: ID3v1.0 layout
    // 255 is the default, and the ID3v1 cases expect it to give no genre key.
    int genre = 255;
};

static Bytes id3v1_tag(const Id3v1Fields &f) {
    Bytes tag = text_bytes("TAG");
    // Cuts the text to the field width and pads it with zeros, so a longer value is truncated
    // rather than spilling into the next field.
    auto field = [&tag](const std::string &text, size_t width) {
        Bytes bytes = text_bytes(text.substr(0, width));
        bytes.resize(width, 0);
        append(&tag, bytes);
    };
    field(f.title, 30);
    field(f.artist, 30);
    field(f.album, 30);
    field(f.year, 4);
    // A non-zero track selects the ID3v1.1 layout: 28 comment bytes, a zero, then the track.
    // Either layout totals 3+30+30+30+4+30+1 = 128 bytes.
    if (f.track) {
        field(f.comment, 28);
        tag.push_back(0);
        tag.push_back((uint8_t)f.track);
    } else {
        field(f.comment, 30);
    }
    tag.push_back((uint8_t)f.genre);
    return tag;
}

struct ApeItem {
    std::string key, value;
    // Written as given. The APEv2 reader test expects items with flags 0 and 4 to be read and an
    // item with flags 2 to be dropped.
    uint32_t flags;
};

// Items and footer, without the optional header (the footer's flags say
// so); T = items + 32, and the tag is T bytes long.
static Bytes apev2_tag(const std::vector<ApeItem> &items) {
    Bytes body;
    for (const ApeItem &item : items) {
        // Each item is its value length, its flags, the key, a zero byte, then the value with no
        // terminator.
        put_le32(&body, (uint32_t)item.value.size());
        put_le32(&body, item.flags);
        append(&body, text_bytes(item.key));
        body.push_back(0);
        append(&body, text_bytes(item.value));
    }
    Bytes tag = body;
    append(&tag, text_bytes("APETAGEX"));
    // After the signature come the version, the tag size, the item count and the flags. The resize
    // adds eight zero bytes, so the footer is 8 + 4*4 + 8 = 32 bytes.
    put_le32(&tag, 2000);
    put_le32(&tag, (uint32_t)body.size() + 32);
    put_le32(&tag, (uint32_t)items.size());
    put_le32(&tag, 0);
    tag.resize(tag.size() + 8, 0);
    return tag;
}

// Stand-in audio: bytes that hold no tag signature.
static Bytes audio_bytes(size_t n) {
    Bytes bytes(n);
    // Byte values run from 0x40 to 0x5E and repeat every 31. Each byte is one more than the last
    // except at the wrap.
    for (size_t i = 0; i < n; i++)
        bytes[i] = (uint8_t)(0x40 + i % 31);
    return bytes;
}

class Mp3TagFiles : public ::testing::Test {
protected:
    // The process id in the folder name keeps parallel test processes off each other's file.
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "vorn-mp3-tags-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        // The file is deleted first because RemoveDirectoryA fails on a folder that is not empty.
        DeleteFileA(path().c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    std::string path() const {
        return folder_ + "case.mp3";
    }

    // Writes the file and runs the locator over it.
    int locate(const Bytes &file, TagTable *tags, int64_t *start, int64_t *end) {
        // CREATE_ALWAYS truncates the previous case's file, so each case reads only its own bytes.
        HANDLE handle = CreateFileA(path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, handle);
        DWORD written = 0;
        // An empty image still leaves a created, zero-length file for the locator to open.
        if (!file.empty())
            WriteFile(handle, file.data(), (DWORD)file.size(), &written, nullptr);
        CloseHandle(handle);
        FileReader reader;
        file_reader_open(&reader, path().c_str(), 0, 8192, 1);
        EXPECT_TRUE(file_reader_is_open(&reader));
        // Returns the number of tags found, and writes the audio range's first and past-the-end
        // byte offsets into start and end.
        int found = mp3_locate_tags(&reader, tags, start, end);
        file_reader_close(&reader);
        return found;
    }

    std::string folder_;
};

struct KeyValue {
    const char *key;
    const char *value; // null: the key must be absent
};

struct LocateCase {
    const char *name;
    Bytes prefix; // before the audio
    Bytes suffix; // after it
    int found;
    int64_t start;        // -1: prefix size
    int64_t end_from_end; // bytes between the range's end and the file's end; -1: suffix size
    std::vector<KeyValue> keys;
};

static bool has_key(const TagTable *tags, const char *key) {
    // Searches the table's sorted pairs directly, so a key counts as present whatever its value.
    return sorted_array_find(&tags->pairs, key) >= 0;
}

TEST_F(Mp3TagFiles, LocatesTagsAndTheirValues) {
    Id3v1Fields v1_b;
    v1_b.title = "B";
    v1_b.artist = "  Artist One\t";
    v1_b.year = "1999";
    v1_b.genre = 17;

    Bytes id3v23 =
        id3v2_tag(3, {id3v2_frame(3, "TIT2", latin1_text("A")), id3v2_frame(3, "TALB", latin1_text("Album"))});
    Bytes id3v22 = id3v2_tag(
        2, {id3v2_frame(2, "TT2", latin1_text("Old title")), id3v2_frame(2, "TP1", latin1_text("Old artist"))});
    // Cover has flags 2, and the locator cases expect it to be left out of the table.
    Bytes ape = apev2_tag({{"Title", "Ape title", 0}, {"Cover", "\x01\x02", 2}});
    Bytes ape_then_v1 = ape;
    append(&ape_then_v1, id3v1_tag(v1_b));
    Bytes v1_then_ape = id3v1_tag(v1_b);
    append(&v1_then_ape, ape);
    // A lone header with version 3, flags 0 and size bytes 00 80 00 10. Its 0x80 has the top bit
    // set, which a syncsafe byte never has.
    Bytes big_size_header = text_bytes("ID3");
    append(&big_size_header, Bytes{3, 0, 0, 0x00, 0x80, 0x00, 0x10});
    // A version 4 header with size 0 and no body, so the audio starts right after its ten bytes.
    Bytes empty_id3v2 = text_bytes("ID3");
    append(&empty_id3v2, Bytes{4, 0, 0, 0, 0, 0, 0});
    // A lone 32-byte footer whose size of 0x7FFFFFF0 reaches far past the 3032-byte file; the
    // resize zeroes the flags and reserved bytes.
    Bytes huge_ape = text_bytes("APETAGEX");
    put_le32(&huge_ape, 2000);
    put_le32(&huge_ape, 0x7FFFFFF0);
    put_le32(&huge_ape, 3);
    huge_ape.resize(32, 0);

    const int64_t ape_size = (int64_t)ape.size();
    // When APEv2 follows ID3v1 at the end, the ID3v1 bytes stay inside the audio range and their
    // artist never reaches the table. Without ID3v1, a 2.2 tag leaves ID3:TIT2 absent and keeps
    // its own three-letter keys. In the first tagged case the ID3v1 artist comes back trimmed and
    // fills ID3:TPE1, since the ID3v2.3 tag has no TPE1.
    std::vector<LocateCase> cases = {
        {"nothing", {}, {}, 0, 0, 0, {{"ID3:TIT2", nullptr}}},
        {"ID3v2.3 title wins over ID3v1 title",
         id3v23,
         id3v1_tag(v1_b),
         2,
         -1,
         -1,
         {{"ID3:TIT2", "A"},
          {"ID3:TALB", "Album"},
          {"ID3:TPE1", "Artist One"},
          {"ID3:TYER", "1999"},
          {"ID3:TCON", "Rock"}}},
        {"ID3v2.2 only gives no getter key",
         id3v22,
         {},
         1,
         -1,
         0,
         {{"ID3:TIT2", nullptr}, {"ID3:TPE1", nullptr}, {"ID3:TT2", "Old title"}, {"ID3:TP1", "Old artist"}}},
        {"ID3v2.2 and ID3v1: ID3v1 fills the keys",
         id3v22,
         id3v1_tag(v1_b),
         2,
         -1,
         -1,
         {{"ID3:TIT2", "B"}, {"ID3:TT2", "Old title"}}},
        {"APEv2 then ID3v1: both read, both cut from the audio",
         id3v23,
         ape_then_v1,
         3,
         -1,
         ape_size + 128,
         {{"ID3:TIT2", "A"}, {"ID3:TPE1", "Artist One"}, {"APE:Title", "Ape title"}}},
        {"APEv2 at the end: no ID3v1 search",
         id3v23,
         v1_then_ape,
         2,
         -1,
         ape_size,
         {{"ID3:TIT2", "A"}, {"ID3:TPE1", nullptr}, {"APE:Title", "Ape title"}, {"APE:Cover", nullptr}}},
        {"ID3v2 size byte 0x80: no tag", big_size_header, {}, 0, 0, 0, {{"ID3:TIT2", nullptr}}},
        {"ID3v2 of size 0", empty_id3v2, {}, 1, 10, 0, {}},
        {"APEv2 footer claiming 2 GB: the range is not cut", {}, huge_ape, 1, 0, 0, {}},
    };
    for (const LocateCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.prefix;
        // With an n-byte prefix and an m-byte suffix, the file is n + 3000 + m bytes.
        append(&file, audio_bytes(3000));
        append(&file, c.suffix);
        TagTable tags;
        tag_table_construct(&tags);
        // -99 is no valid offset, so a locator that leaves an output untouched fails the range
        // checks.
        int64_t start = -99, end = -99;
        EXPECT_EQ(c.found, locate(file, &tags, &start, &end));
        // In "APEv2 then ID3v1", start is the ID3v2.3 prefix length, and end is the file size
        // minus ape_size minus 128.
        EXPECT_EQ(c.start < 0 ? (int64_t)c.prefix.size() : c.start, start);
        EXPECT_EQ((int64_t)file.size() - (c.end_from_end < 0 ? (int64_t)c.suffix.size() : c.end_from_end), end);
        for (const KeyValue &kv : c.keys) {
            SCOPED_TRACE(kv.key);
            if (kv.value)
                EXPECT_STREQ(kv.value, tag_table_get(&tags, kv.key));
            else
                EXPECT_FALSE(has_key(&tags, kv.key));
        }
        tag_table_destroy(&tags);
    }
}

TEST_F(Mp3TagFiles, ClosedReaderOrNoTableLeavesOutputsAlone) {
    FileReader reader;
    // No such file exists, so this reader is not open.
    file_reader_open(&reader, (folder_ + "missing.mp3").c_str(), 0, 8192, 1);
    TagTable tags;
    tag_table_construct(&tags);
    int64_t start = 7, end = 8;
    EXPECT_EQ(0, mp3_locate_tags(&reader, &tags, &start, &end));
    EXPECT_EQ(7, start);
    EXPECT_EQ(8, end);
    file_reader_close(&reader);
    EXPECT_EQ(0, mp3_locate_tags(nullptr, &tags, &start, &end));
    // Without a table the count is 0 even though the file holds a tag, and start keeps its 7.
    EXPECT_EQ(0, locate(id3v2_tag(3, {id3v2_frame(3, "TIT2", latin1_text("A"))}), nullptr, &start, &end));
    EXPECT_EQ(7, start);
    tag_table_destroy(&tags);
}

struct FrameCase {
    const char *name;
    int major;
    std::vector<Bytes> frames;
    int flags;
    std::vector<KeyValue> keys;
};

// UTF-16 little-endian with its byte-order mark, or big-endian with or without.
static Bytes utf16(const std::u16string &text, bool big_endian, bool bom) {
    // The mark is FF FE for little-endian and FE FF for big-endian. Each UTF-16 unit then goes out
    // as two bytes, so the surrogate pair for U+1D11E takes four.
    Bytes bytes;
    if (bom) {
        bytes.push_back(big_endian ? 0xFE : 0xFF);
        bytes.push_back(big_endian ? 0xFF : 0xFE);
    }
    for (char16_t unit : text) {
        uint8_t high = (uint8_t)(unit >> 8), low = (uint8_t)unit;
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    }
    return bytes;
}

TEST(Mp3Id3v2Reader, FramesEncodingsCommentsAndGenres) {
    // U+03A9 (Greek Omega), U+00E9, U+1D11E (a surrogate pair).
    const std::u16string omega_clef = u"\u03a9\u00e9\U0001D11E";
    const char *omega_clef_utf8 = "\xce\xa9\xc3\xa9\xf0\x9d\x84\x9e";
    Bytes terminated_be = utf16(omega_clef, true, false);
    // Two zero bytes end the text, and the "junk" after them must not show up in the value.
    terminated_be.push_back(0);
    terminated_be.push_back(0);
    append(&terminated_be, utf16(u"junk", true, false));

    // Unsynchronised 2.3 tag: a 0xFF followed by a stuffed zero.
    Bytes unsync_frame = id3v2_frame(3, "TIT2", text_content(0, Bytes{'x', 0xFF, 0x00, 'y'}));
    // Index 7 is the low byte of the big-endian size that follows TIT2. A size of 3 covers the
    // encoding byte, x and 0xFF once the stuffed zero is dropped. That leaves y outside the frame,
    // and the value is x followed by U+00FF in UTF-8.
    unsync_frame[7] = 3; // the size counts the text after unsynchronisation is undone

    const std::string long_title(200, 'z');
    // Comment keys follow the language and description: eng alone gives ID3:COMM:eng, XXX alone
    // gives ID3:COMM, eng with a description gives ID3:COMM:eng:description, and XXX with a
    // description gives ID3:COMM:description. Flag 0x80 in the tag header marks it unsynchronised.
    // The last case's TPE1 claims 0x7F00 bytes, far more than the tag holds.
    std::vector<FrameCase> cases = {
        {"ISO-8859-1",
         3,
         {id3v2_frame(3, "TIT2", text_content(0, Bytes{'C', 'a', 'f', 0xE9}))},
         0,
         {{"ID3:TIT2", "Caf\xc3\xa9"}}},
        {"UTF-16 with little-endian mark",
         3,
         {id3v2_frame(3, "TPE1", text_content(1, utf16(omega_clef, false, true)))},
         0,
         {{"ID3:TPE1", omega_clef_utf8}}},
        {"UTF-16 with big-endian mark",
         3,
         {id3v2_frame(3, "TPE1", text_content(1, utf16(omega_clef, true, true)))},
         0,
         {{"ID3:TPE1", omega_clef_utf8}}},
        {"UTF-16BE, text ends at its terminator",
         4,
         {id3v2_frame(4, "TALB", text_content(2, terminated_be))},
         0,
         {{"ID3:TALB", omega_clef_utf8}}},
        {"UTF-8",
         4,
         {id3v2_frame(4, "TIT2", text_content(3, text_bytes(omega_clef_utf8)))},
         0,
         {{"ID3:TIT2", omega_clef_utf8}}},
        {"invalid UTF-8 read as ISO-8859-1",
         4,
         {id3v2_frame(4, "TIT2", text_content(3, Bytes{'a', 0xE9}))},
         0,
         {{"ID3:TIT2", "a\xc3\xa9"}}},
        {"comment eng with empty description",
         3,
         {id3v2_frame(3, "COMM", comment_content("eng", "", "note"))},
         0,
         {{"ID3:COMM", nullptr}, {"ID3:COMM:eng", "note"}}},
        {"comment XXX with empty description",
         3,
         {id3v2_frame(3, "COMM", comment_content("XXX", "", "note"))},
         0,
         {{"ID3:COMM", "note"}}},
        {"comment eng with description",
         3,
         {id3v2_frame(3, "COMM", comment_content("eng", "iTunNORM", "x"))},
         0,
         {{"ID3:COMM", nullptr}, {"ID3:COMM:eng:iTunNORM", "x"}}},
        {"comment XXX with description",
         3,
         {id3v2_frame(3, "COMM", comment_content("XXX", "d", "x"))},
         0,
         {{"ID3:COMM", nullptr}, {"ID3:COMM:d", "x"}}},
        {"genre (17)", 3, {id3v2_frame(3, "TCON", latin1_text("(17)"))}, 0, {{"ID3:TCON", "Rock"}}},
        {"genre 17", 4, {id3v2_frame(4, "TCON", latin1_text("17"))}, 0, {{"ID3:TCON", "Rock"}}},
        {"genre 147", 4, {id3v2_frame(4, "TCON", latin1_text("147"))}, 0, {{"ID3:TCON", "SynthPop"}}},
        {"genre (200) stays text", 3, {id3v2_frame(3, "TCON", latin1_text("(200)"))}, 0, {{"ID3:TCON", "(200)"}}},
        {"genre name stays", 3, {id3v2_frame(3, "TCON", latin1_text("Jazz"))}, 0, {{"ID3:TCON", "Jazz"}}},
        {"later frame replaces earlier",
         3,
         {id3v2_frame(3, "TIT2", latin1_text("first")), id3v2_frame(3, "TIT2", latin1_text("second"))},
         0,
         {{"ID3:TIT2", "second"}}},
        {"ID3v2.4 syncsafe frame size above 127",
         4,
         {id3v2_frame(4, "TIT2", latin1_text(std::string(200, 'z')))},
         0,
         {{"ID3:TIT2", long_title.c_str()}}},
        {"unsynchronised ID3v2.3 tag", 3, {unsync_frame}, 0x80, {{"ID3:TIT2", "x\xc3\xbf"}}},
        {"frame larger than the tag ends the reading",
         3,
         {id3v2_frame(3, "TIT2", latin1_text("ok")), Bytes{'T', 'P', 'E', '1', 0, 0, 0x7F, 0, 0, 0, 0}},
         0,
         {{"ID3:TIT2", "ok"}, {"ID3:TPE1", nullptr}}},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Uses eight bytes of padding. The reader gets the header, the body that starts after the
        // header's ten bytes, and the body's length.
        Bytes tag = id3v2_tag(c.major, c.frames, 8, c.flags);
        TagTable tags;
        tag_table_construct(&tags);
        id3v2_read_tag(tag.data(), tag.data() + 10, (int64_t)tag.size() - 10, &tags);
        for (const KeyValue &kv : c.keys) {
            SCOPED_TRACE(kv.key);
            if (kv.value)
                EXPECT_STREQ(kv.value, tag_table_get(&tags, kv.key));
            else
                EXPECT_FALSE(has_key(&tags, kv.key));
        }
        tag_table_destroy(&tags);
    }
}

struct Id3v1Case {
    const char *name;
    Id3v1Fields fields;
    std::vector<KeyValue> keys;
};

TEST(Mp3Id3v1Reader, FieldsTrackAndGenres) {
    // The title has spaces, CR and LF around it, and the first case expects plain "Title" back.
    auto fields = [](int genre, int track, const std::string &year, const std::string &comment) {
        Id3v1Fields f;
        f.title = " \r\nTitle \n";
        f.genre = genre;
        f.track = track;
        f.year = year;
        f.comment = comment;
        return f;
    };
    // With a track set, the builder cuts these 30 bytes to 28, so short_comment is what reads
    // back.
    std::string long_comment(30, 'c');
    const std::string short_comment(28, 'c');
    std::vector<Id3v1Case> cases = {
        {"genre 17 is Rock",
         fields(17, 0, "2001", ""),
         {{"ID3:TCON", "Rock"}, {"ID3:TYER", "2001"}, {"ID3:TIT2", "Title"}}},
        {"genre 133", fields(133, 0, "", ""), {{"ID3:TCON", "Anotherpunk"}, {"ID3:TYER", nullptr}}},
        {"genre 200 is its number", fields(200, 0, "", ""), {{"ID3:TCON", "200"}}},
        {"genre 255 is none", fields(255, 0, "", ""), {{"ID3:TCON", nullptr}, {"ID3:COMM", nullptr}}},
        {"year 0000 is none", fields(0, 0, "0000", ""), {{"ID3:TYER", nullptr}, {"ID3:TCON", "Blues"}}},
        {"ID3v1.1 track and 28-byte comment",
         fields(255, 7, "", long_comment),
         {{"ID3:TRCK", "7"}, {"ID3:COMM", short_comment.c_str()}}},
        {"ID3v1.0 30-byte comment, no track",
         fields(255, 0, "", long_comment),
         {{"ID3:TRCK", nullptr}, {"ID3:COMM", long_comment.c_str()}}},
    };
    for (const Id3v1Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tag = id3v1_tag(c.fields);
        // id3v1_read_tag takes only a pointer, so each built tag must be exactly the fixed 128
        // bytes.
        ASSERT_EQ(128u, tag.size());
        TagTable tags;
        tag_table_construct(&tags);
        id3v1_read_tag(tag.data(), &tags);
        for (const KeyValue &kv : c.keys) {
            SCOPED_TRACE(kv.key);
            if (kv.value)
                EXPECT_STREQ(kv.value, tag_table_get(&tags, kv.key));
            else
                EXPECT_FALSE(has_key(&tags, kv.key));
        }
        tag_table_destroy(&tags);
    }
    // An ID3v2 value of the same key is never replaced.
    TagTable tags;
    tag_table_construct(&tags);
    tag_table_set(&tags, "ID3:TIT2", "from ID3v2");
    Bytes tag = id3v1_tag(fields(17, 0, "", ""));
    id3v1_read_tag(tag.data(), &tags);
    // Asking in lower case still finds the value, so key lookups ignore case.
    EXPECT_STREQ("from ID3v2", tag_table_get(&tags, "id3:tit2"));
    EXPECT_STREQ("Rock", tag_table_get(&tags, "ID3:TCON"));
    tag_table_destroy(&tags);
}

TEST(Mp3Apev2Reader, TextItemsOnlyAndDamagedListsEnd) {
    Bytes tag = apev2_tag({{"Artist", "Someone", 0}, {"Link", "http://x", 4}, {"Blob", "zz", 2}});
    // Drops the 32-byte footer, leaving just the three items.
    Bytes items(tag.begin(), tag.end() - 32);
    TagTable tags;
    tag_table_construct(&tags);
    // Returns 2 for three items because the Blob item with flags 2 is skipped. APE:artist finds
    // the key written as Artist.
    EXPECT_EQ(2, apev2_read_items(items.data(), (int64_t)items.size(), 3, &tags));
    EXPECT_STREQ("Someone", tag_table_get(&tags, "APE:artist"));
    EXPECT_STREQ("http://x", tag_table_get(&tags, "APE:Link"));
    EXPECT_FALSE(has_key(&tags, "APE:Blob"));
    // An item claiming more bytes than there are stops the reading.
    Bytes lying = items;
    // The first item's little-endian value length goes from 7 to 65535, more than the buffer
    // holds, so no item is read and the count is 0.
    lying[0] = 0xFF;
    lying[1] = 0xFF;
    tag_table_destroy(&tags);
    tag_table_construct(&tags);
    EXPECT_EQ(0, apev2_read_items(lying.data(), (int64_t)lying.size(), 3, &tags));
    // Five bytes cannot hold an item's two 32-bit fields, so even a huge claimed count yields 0.
    EXPECT_EQ(0, apev2_read_items(lying.data(), 5, 1000000, &tags));
    tag_table_destroy(&tags);
}
