// The input plug-in framework built into this test with a synthetic format
// ("RAMP"): the entry's checks, the factories and the extension rule, Read's
// block contract, resampling to the device rate with the tail flushed, the
// output queue, the tag table and the file-name operations.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "plugin_api/input_source.h"
#include "plugin_api/service_records.h"
#include "plugin_api/tag_source.h"
#include "plugins/common/file_name.h"
#include "plugins/common/input_source_base.h"
#include "plugins/common/output_queue.h"
#include "plugins/common/plugin_entry.h"
#include "plugins/common/plugin_format.h"
#include "plugins/common/tag_source_base.h"
#include "plugins/common/tag_table.h"

// ---------------------------------------------------------------------------
// The synthetic format. A ".ramp" file holds one line "channels rate frames
// block value_kind"; the decoder produces `frames` frames, `block` per
// refill. value_kind 0: sample (f, c) = (f * 8 + c) / 2^20 (an exact ramp,
// within the largest magnitude the framework passes); 1: 0.25 (DC);
// 2: frames 0, 1, 2 of every 4 are NaN, +infinity, -infinity, frame 3 is
// 0.5; 3: likewise 1e30, -17 and 16 (beyond the limit, beyond it, at it),
// then 0.5. A sixth field 1 marks the stream as Vorbis-ordered.
// A ".ramp" tag file holds "key=value" lines instead.

static bool g_bind_result = true;

// Gives one sample of the synthetic stream. Kinds 2 and 3 cycle a four-entry row by frame % 4.
// Kind 0 returns (frame * 8 + channel) / 2^20, so frame 3, channel 1 gives 25 / 1048576, exactly
// representable. Every other kind returns 0.25.
static double ramp_value(int kind, int64_t frame, int channel) {
    if (kind == 2 || kind == 3) {
        // Row kind - 2 of this table: row 0 serves kind 2 and row 1 kind 3. In row 1 only the
        // third entry lies at the limit, so it and 0.5 are the values of that row expected back
        // unchanged when the rates agree.
        const double values[2][4] = {{NAN, INFINITY, -INFINITY, 0.5}, {1e30, -17.0, kSampleMagnitudeLimit, 0.5}};
        return values[kind - 2][frame % 4];
    }
    return kind == 0 ? (double)(frame * 8 + channel) / 1048576.0 : 0.25;
}

// Decoder object for the format. The framework's base holds channels, rates, total_frames, the
// file reader and the output queue, while these fields hold the decoding cursor that ramp_refill
// advances. Destroy releases the base's state first and frees the object only when bit 0 of flags
// is set.
class RampInputSource final : public InputSourceBase {
public:
    void Destroy(int flags) override {
        input_source_release(this);
        if (flags & 1)
            delete this;
    }
    const char *GetType() override {
        return "RAMP";
    }

    // Index of the next frame ramp_refill will decode; it advances by one block per delivery.
    int64_t next_frame = 0;
    // Frames per refill; 4096 stands only until ramp_input_open stores the header's block field.
    int block_frames = 4096;
    int value_kind = 0;
    // Counts every call to ramp_refill, including the last one that only ends the stream.
    int refill_count = 0;
};

// The refill callback given to input_source_init. Each call decodes min(left, block_frames)
// frames, interleaves them and hands them to input_source_deliver, or ends the stream once nothing
// is left. With 5000 frames and a block of 700, seven calls deliver 700 each, the eighth 100, and
// the ninth ends the stream.
static void ramp_refill(InputSourceBase *base) {
    RampInputSource *source = static_cast<RampInputSource *>(base);
    source->refill_count++;
    int64_t left = source->total_frames - source->next_frame;
    // The smaller of frames left and the block is taken while still 64-bit, so the cast to int
    // cannot truncate a large remainder.
    int frames = (int)(left < source->block_frames ? left : source->block_frames);
    // An empty file, or one whose frames are all delivered, ends the stream instead of delivering
    // an empty block.
    if (frames <= 0) {
        input_source_end(source);
        return;
    }
    // Interleaved frame by frame: frame f, channel c sits at f * channels + c, the layout Read
    // gives back.
    std::vector<double> block((size_t)frames * (size_t)source->channels);
    for (int f = 0; f < frames; f++)
        for (int c = 0; c < source->channels; c++)
            block[(size_t)f * source->channels + c] = ramp_value(source->value_kind, source->next_frame + f, c);
    // Advanced before delivering. A refused delivery ends the stream rather than retrying this
    // block.
    source->next_frame += frames;
    if (!input_source_deliver(source, block.data(), frames))
        input_source_end(source);
}

// Input factory of the format. Allocation failure yields null instead of throwing. A new object is
// set up at 48000 Hz with ramp_refill as its refill callback, before any file is opened.
static InputSource *ramp_input_new() {
    RampInputSource *source = new (std::nothrow) RampInputSource();
    if (source)
        input_source_init(source, 48000.0, ramp_refill);
    return source;
}

// Opens the file through the framework, then parses the one header line into the base's stream
// facts and the decoder's fields. Returns false on a missing file, an empty read or fewer than
// five numbers. The sixth field, the Vorbis flag, may be absent and then stays 0.
static bool ramp_input_open(InputSource *object, const char *path) {
    RampInputSource *source = static_cast<RampInputSource *>(object);
    if (!input_source_open_file(source, path))
        return false;
    // Zero-filled, and at most 255 bytes are read into it, so sscanf always sees a terminated
    // string.
    char header[256] = {0};
    int got = file_reader_read(source->file_reader, header, (int)sizeof(header) - 1);
    if (got <= 0)
        return false;
    int channels = 0, block = 0, kind = 0, vorbis_order = 0;
    double rate = 0;
    long long frames = 0;
    // Text such as "not a header" matches no field, so sscanf returns 0 and the open fails.
    if (sscanf(header, "%d %lf %lld %d %d %d", &channels, &rate, &frames, &block, &kind, &vorbis_order) < 5)
        return false;
    // The Vorbis order is looked up from the header's channel count before channels is stored.
    // With the flag 0, channel_order is not touched here.
    if (vorbis_order)
        source->channel_order = input_source_vorbis_channel_order(channels);
    source->channels = channels;
    source->native_rate = rate;
    source->total_frames = frames;
    source->block_frames = block;
    source->value_kind = kind;
    // Called only after native_rate and channels are stored, so it sees the file's values rather
    // than the 48000 Hz set by ramp_input_new.
    input_source_apply_resample_mode(source);
    return true;
}

// The seven keys handed to tag_source_init; GetTitle through GetComment read these keys in the tag
// test.
static const TagKeys kRampKeys = {"Title", "Artist", "Album", "Genre", "Track", "Year", "Comment"};

// Tag object for the format. As with RampInputSource, Destroy frees the object only when bit 0 of
// flags is set.
class RampTagSource final : public TagSourceBase {
public:
    void Destroy(int flags) override {
        tag_source_release(this);
        if (flags & 1)
            delete this;
    }
    const char *GetType() override {
        return "RAMP";
    }
};

// Tag factory: allocates without throwing and sets up the table with kRampKeys, which
// ramp_tag_load then fills from a file.
static TagSource *ramp_tag_new() {
    RampTagSource *tag = new (std::nothrow) RampTagSource();
    if (tag)
        tag_source_init(tag, &kRampKeys, true);
    return tag;
}

// Loads "key=value" lines into the tag table, from at most 1023 bytes of the file. strtok skips
// empty lines. The split is at the first '=', so a value may itself hold '='. A line without any
// '=' fails the load. A file that yields nothing loads no pairs and still succeeds.
static bool ramp_tag_load(TagSource *object, const char *path) {
    RampTagSource *tag = static_cast<RampTagSource *>(object);
    if (!tag_source_open_file(tag, path))
        return false;
    char text[1024] = {0};
    file_reader_read(tag->file_reader, text, (int)sizeof(text) - 1);
    for (char *line = strtok(text, "\n"); line; line = strtok(nullptr, "\n")) {
        char *equals = strchr(line, '=');
        if (!equals)
            return false;
        *equals = 0;
        // tag_table_set matches keys without regard to ASCII case, so "TITLE" in a file reaches
        // GetTitle.
        tag_table_set(&tag->tags, line, equals + 1);
    }
    return true;
}

// Returns g_bind_result, so a test can make the entry fail at the binding step; the module handle
// is not used.
static bool ramp_bind(HMODULE module) {
    return g_bind_result;
}

// Both lists end with nullptr. The tests show type names compared exactly ("ramp" finds nothing)
// and extensions matched as the whole final extension, ignoring case.
static const char *const kRampTypeNames[] = {"RAMP", nullptr};
static const char *const kRampExtensions[] = {".ramp", ".ramp2", nullptr};
// The format's description, in the order: type names, extensions, bind, input factory and open,
// tag factory and load.
const PluginFormat g_plugin_format = {kRampTypeNames,  kRampExtensions, ramp_bind,    ramp_input_new,
                                      ramp_input_open, ramp_tag_new,    ramp_tag_load};

// ---------------------------------------------------------------------------
// A host: the three host functions, a recording register_service.

struct Registration {
    std::string type_name;
    void *record;
};
// Each register_service call the plug-in makes, in order; tests clear it before each entry.
static std::vector<Registration> g_registrations;
// Returned by host_device_rate. Tests set it per case, and the value carries over into later
// tests.
static double g_device_rate = 48000.0;
// Sinc size the host reports; 64 unless the resampling test changes it.
static int g_resample_mode_sinc_size = 64;
static bool g_resample_mode_sinc = true;
// Whether host_get_function finds each of its three functions, in the order device rate, disk read
// mode, resample mode.
static bool g_offer[3] = {true, true, true};

static double host_device_rate() {
    return g_device_rate;
}
static void host_disk_read_mode(int *mode, int *buffer_size, int *buffer_count) {
    *mode = 2;
    *buffer_size = 262144;
    *buffer_count = 3;
}
// Reports the resample preferences. The sinc interpolation size is half the sinc size: 32 for the
// default 64.
static void host_resample_mode(bool *interp, int *filter_count, bool *sinc, int *sinc_size, int *sinc_interp_size) {
    *interp = true;
    *filter_count = 1;
    *sinc = g_resample_mode_sinc;
    *sinc_size = g_resample_mode_sinc_size;
    *sinc_interp_size = g_resample_mode_sinc_size / 2;
}
// Resolves host functions by name. An entry of g_offer set false makes that name resolve to
// nullptr, like a host lacking that function.
static void *host_get_function(const char *name) {
    if (g_offer[0] && strcmp(name, "VORN_GetAudioDeviceSamplerate") == 0)
        return (void *)host_device_rate;
    if (g_offer[1] && strcmp(name, "VORN_GetDiskReadMode") == 0)
        return (void *)host_disk_read_mode;
    if (g_offer[2] && strcmp(name, "VORN_GetResampleMode") == 0)
        return (void *)host_resample_mode;
    return nullptr;
}
// Records the registration and reports success with 1 every time.
static int host_register(const char *type_name, void *record) {
    g_registrations.push_back({type_name, record});
    return 1;
}

// A host the entry accepts: version 120, with register_service and get_host_function both set. The
// refusal test shows 119 and 121 rejected.
static PluginHostInfo good_host() {
    return PluginHostInfo{120, nullptr, host_register, host_get_function};
}

// Loads the plug-in side once for the tests that use the factories.
static void enter_plugin() {
    // Restored on each entry because RefusesBadHostsAndRegistersNothing leaves these globals at
    // its last case.
    g_bind_result = true;
    g_offer[0] = g_offer[1] = g_offer[2] = true;
    PluginHostInfo host = good_host();
    // Cleared first, so the vector holds only this entry's two registrations.
    g_registrations.clear();
    // A fatal assertion here returns from enter_plugin only, not from the calling test.
    ASSERT_EQ(1, vorn_plugin_entry(GetModuleHandleW(nullptr), &host));
}

// ---------------------------------------------------------------------------
// Temporary files.

static std::string temp_folder() {
    // Built once per process and cached; the process id in the name keeps concurrent runs apart.
    static std::string folder;
    if (folder.empty()) {
        char base[MAX_PATH];
        // GetTempPathA's result ends in a backslash, and the name adds another, so file names can
        // be appended directly.
        GetTempPathA(MAX_PATH, base);
        char name[64];
        snprintf(name, sizeof(name), "vorn-framework-%lu\\", (unsigned long)GetCurrentProcessId());
        folder = std::string(base) + name;
        // When the folder already exists CreateDirectoryA fails, which changes nothing here.
        CreateDirectoryA(folder.c_str(), nullptr);
    }
    return folder;
}

// Writes in binary mode so the bytes match exactly; GetFileSize is later compared with
// content.size(). The path is returned whether or not the write succeeded.
static std::string write_temp(const char *name, const std::string &content) {
    std::string path = temp_folder() + name;
    FILE *file = fopen(path.c_str(), "wb");
    if (file) {
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
    }
    return path;
}

// Writes five fields only, so the Vorbis flag stays 0; %.17g keeps a rate such as 999.5 exact
// through the text.
static std::string ramp_file(const char *name, int channels, double rate, long long frames, int block, int kind) {
    char header[128];
    snprintf(header, sizeof(header), "%d %.17g %lld %d %d\n", channels, rate, frames, block, kind);
    return write_temp(name, header);
}

// Runs once after all tests. It deletes each plain file in the folder, then the folder itself.
// RemoveDirectoryA removes only an empty folder, so ExtensionRule removes its own subfolder.
class TempCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        WIN32_FIND_DATAA data;
        std::string folder = temp_folder();
        HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((folder + data.cFileName).c_str());
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }
};
// Registered during static initialisation, before gtest runs any test.
static ::testing::Environment *const g_cleanup = ::testing::AddGlobalTestEnvironment(new TempCleanup);

// Reads everything with blocks of sample_count; returns the doubles and
// the results of each call.
static std::vector<double> read_all(InputSource *source, int sample_count, std::vector<int> *results = nullptr) {
    std::vector<double> all, block((size_t)sample_count);
    // The guard ends the loop after ten million calls if Read never returns 0. got counts doubles,
    // not frames.
    for (int guard = 0; guard < 10000000; guard++) {
        int got = source->Read(block.data(), sample_count);
        if (results)
            results->push_back(got);
        if (got == 0)
            break;
        all.insert(all.end(), block.begin(), block.begin() + got);
    }
    return all;
}

// ---------------------------------------------------------------------------
// Entry

TEST(InputPluginEntry, RefusesBadHostsAndRegistersNothing) {
    struct Case {
        const char *name;
        int abi_version;
        bool has_get_function;
        bool has_register;
        bool offer[3];
        bool bind;
    } cases[] = {
        {"abi 119", 119, true, true, {true, true, true}, true},
        {"abi 121", 121, true, true, {true, true, true}, true},
        {"no get_host_function", 120, false, true, {true, true, true}, true},
        {"no register_service", 120, true, false, {true, true, true}, true},
        {"no device rate function", 120, true, true, {false, true, true}, true},
        {"no disk read mode function", 120, true, true, {true, false, true}, true},
        {"no resample mode function", 120, true, true, {true, true, false}, true},
        {"libraries not bound", 120, true, true, {true, true, true}, false},
    };
    // Each case breaks one thing in an otherwise good host. The entry must return 0 and register
    // nothing at all, not even the input service alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_registrations.clear();
        g_bind_result = c.bind;
        for (int i = 0; i < 3; i++)
            g_offer[i] = c.offer[i];
        PluginHostInfo host{c.abi_version, nullptr, c.has_register ? host_register : nullptr,
                            c.has_get_function ? host_get_function : nullptr};
        EXPECT_EQ(0, vorn_plugin_entry(GetModuleHandleW(nullptr), &host));
        EXPECT_TRUE(g_registrations.empty());
    }
    g_registrations.clear();
    // A null host info is refused the same way.
    EXPECT_EQ(0, vorn_plugin_entry(GetModuleHandleW(nullptr), nullptr));
    EXPECT_TRUE(g_registrations.empty());
}

TEST(InputPluginEntry, RegistersInputThenTagWithFactoriesInPlace) {
    enter_plugin();
    // The input service registers before the tag service, and each record holds the framework's
    // own factory functions.
    ASSERT_EQ(2u, g_registrations.size());
    EXPECT_EQ("input", g_registrations[0].type_name);
    EXPECT_EQ("tag", g_registrations[1].type_name);
    const InputServiceRecord *input = (const InputServiceRecord *)g_registrations[0].record;
    const TagServiceRecord *tag = (const TagServiceRecord *)g_registrations[1].record;
    EXPECT_EQ((void *)create_input_by_type, (void *)input->create_by_type);
    EXPECT_EQ((void *)create_input_for_file, (void *)input->create_for_file);
    EXPECT_EQ((void *)create_tag_for_file, (void *)tag->create_for_file);
}

// ---------------------------------------------------------------------------
// Factories

TEST(InputPluginFactories, ExtensionRule) {
    enter_plugin();
    std::string good = ramp_file("good.ramp", 2, 48000, 10, 10, 0);
    std::string folder = temp_folder();
    // A folder named x.ramp, so "x.ramp\\take" below is a file inside it whose only dot lies in
    // the folder name.
    CreateDirectoryA((folder + "x.ramp").c_str(), nullptr);
    // No file is written for the forward-slash case. Windows reads "/" as a separator, so that
    // path names the file the previous case wrote, and its refusal comes from the extension rule
    // rather than a missing file.
    struct Case {
        const char *name;
        std::string path;
        bool accepted;
    } cases[] = {
        {"lower case", good, true},
        {"upper case", ramp_file("TAKE.RAMP", 2, 48000, 10, 10, 0), true},
        {"second extension", ramp_file("take.ramp2", 2, 48000, 10, 10, 0), true},
        {"trailing extension", ramp_file("take.ramp.old", 2, 48000, 10, 10, 0), false},
        {"no extension", ramp_file("take", 2, 48000, 10, 10, 0), false},
        {"shorter extension", ramp_file("take.ram", 2, 48000, 10, 10, 0), false},
        {"dot in a folder only", ramp_file("x.ramp\\take", 2, 48000, 10, 10, 0), false},
        {"forward slash folder", folder + "x.ramp/take", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InputSource *source = create_input_for_file(c.path.c_str());
        EXPECT_EQ(c.accepted, source != nullptr);
        if (source) {
            // The accepted object reports the path exactly as passed.
            EXPECT_STREQ(c.path.c_str(), source->GetFilePath());
            source->Destroy(1);
        }
    }
    // The file is deleted first because RemoveDirectoryA removes only an empty folder.
    DeleteFileA((folder + "x.ramp\\take").c_str());
    RemoveDirectoryA((folder + "x.ramp").c_str());
}

TEST(InputPluginFactories, FailedOpenGivesNull) {
    enter_plugin();
    // A missing file fails the open inside each factory, which then returns null rather than an
    // unopened object.
    EXPECT_EQ(nullptr, create_input_for_file((temp_folder() + "missing.ramp").c_str()));
    EXPECT_EQ(nullptr, create_tag_for_file((temp_folder() + "missing.ramp").c_str()));
    std::string bad = write_temp("bad.ramp", "not a header");
    EXPECT_EQ(nullptr, create_input_for_file(bad.c_str()));
}

TEST(InputPluginFactories, CreateByTypeGivesAnUnopenedObject) {
    enter_plugin();
    // These differ from "RAMP" by case, a trailing space or a missing letter; none finds the
    // format.
    EXPECT_EQ(nullptr, create_input_by_type("ramp"));
    EXPECT_EQ(nullptr, create_input_by_type("RAMP "));
    EXPECT_EQ(nullptr, create_input_by_type("RAM"));
    InputSource *source = create_input_by_type("RAMP");
    ASSERT_NE(nullptr, source);
    // The object was never opened: its path is empty, its length is 0, and Read ends at once, also
    // when repeated.
    EXPECT_STREQ("", source->GetFilePath());
    EXPECT_EQ(2, source->GetChannelCount());
    EXPECT_EQ(48000.0, source->GetSampleRate());
    EXPECT_EQ(0.0, source->GetLength());
    EXPECT_EQ(16, source->GetBitDepth());
    EXPECT_EQ(0.0, source->GetPosition());
    EXPECT_FALSE(source->ReturnsFalse());
    EXPECT_EQ(-1, source->ReturnsMinusOne());
    source->DoesNothing();
    double buffer[16];
    EXPECT_EQ(0, source->Read(buffer, 16));
    EXPECT_EQ(0, source->Read(buffer, 16));
    source->Destroy(1);
}

// ---------------------------------------------------------------------------
// Read

TEST(InputSourceRead, FullBlocksThenTheRestThenZero) {
    enter_plugin();
    g_device_rate = 48000.0;
    // 5000 stereo frames = 10000 doubles, decoded 700 frames per refill.
    std::string path = ramp_file("blocks.ramp", 2, 48000, 5000, 700, 0);
    InputSource *source = create_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    EXPECT_DOUBLE_EQ(5000.0 / 48000.0, source->GetLength());
    std::vector<int> results;
    std::vector<double> all = read_all(source, 4096, &results);
    // Read counts doubles: two full reads of 4096, then the remaining 10000 - 8192 = 1808, then 0.
    std::vector<int> expected = {4096, 4096, 1808, 0};
    EXPECT_EQ(expected, results);
    double buffer[4096];
    // After the end, Read keeps returning 0.
    EXPECT_EQ(0, source->Read(buffer, 4096));
    // Position counts frames delivered: 2048 + 2048 + 904 = 5000, the whole stream.
    EXPECT_DOUBLE_EQ((2048.0 + 2048.0 + 904.0) / 48000.0, source->GetPosition());
    // Equal rates: the decoded doubles arrive unchanged and in order.
    ASSERT_EQ(10000u, all.size());
    for (size_t i = 0; i < all.size(); i++)
        ASSERT_EQ(ramp_value(0, (int64_t)(i / 2), (int)(i % 2)), all[i]) << "at " << i;
    source->Destroy(1);
}

TEST(InputSourceRead, CountsThatSplitFramesKeepTheOrder) {
    enter_plugin();
    g_device_rate = 44100.0;
    // 1001 three-channel frames in 97-frame blocks: ten full blocks and one of 31, 3003 doubles in
    // all.
    std::string path = ramp_file("split.ramp", 3, 44100, 1001, 97, 0);
    // Counts of 1, 2 and 7 doubles end reads inside a frame, so the next read must resume
    // mid-frame in order; 100000 exceeds the whole file.
    struct Case {
        const char *name;
        int count;
    } cases[] = {{"one", 1}, {"two of three", 2}, {"seven", 7}, {"4096", 4096}, {"larger than the file", 100000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InputSource *source = create_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> all = read_all(source, c.count);
        ASSERT_EQ(3003u, all.size());
        for (size_t i = 0; i < all.size(); i++)
            ASSERT_EQ(ramp_value(0, (int64_t)(i / 3), (int)(i % 3)), all[i]) << "at " << i;
        source->Destroy(1);
    }
}

TEST(InputSourceRead, ZeroFramesEndsAtOnce) {
    enter_plugin();
    g_device_rate = 44100.0;
    // Native 48000 against a device at 44100, so even an empty stream takes the resampling path;
    // the first refill finds nothing left and ends.
    std::string path = ramp_file("empty.ramp", 2, 48000, 0, 100, 0);
    InputSource *source = create_input_for_file(path.c_str());
    ASSERT_NE(nullptr, source);
    double buffer[8];
    EXPECT_EQ(0, source->Read(buffer, 8));
    EXPECT_EQ(0, source->Read(buffer, 8));
    EXPECT_EQ(0.0, source->GetPosition());
    source->Destroy(1);
}

TEST(InputSourceRead, QueueStaysSmallOverALongStream) {
    enter_plugin();
    struct Case {
        const char *name;
        double native_rate, device_rate;
        long long frames;
    } cases[] = {
        {"44100 to 48000", 44100, 48000, 2000000},
        {"equal rates", 48000, 48000, 2000000},
        // 48 output frames per input frame: one block makes ~100,000
        // frames, which Read drains 2048 frames at a time.
        {"1000 Hz to 48000", 1000, 48000, 50000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_device_rate = c.device_rate;
        // A DC stream in 2048-frame blocks: this case checks queue size, not sample values.
        std::string path = ramp_file("long.ramp", 2, c.native_rate, c.frames, 2048, 1);
        InputSource *source = create_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        InputSourceBase *base = static_cast<InputSourceBase *>(source);
        double buffer[4096];
        int32_t largest = 0;
        long long total = 0;
        int got;
        while ((got = source->Read(buffer, 4096)) > 0) {
            total += got;
            // capacity_bytes, the queue's allocation, is sampled after every Read, and its peak is
            // what the bound below limits.
            if (base->output_queue.capacity_bytes > largest)
                largest = base->output_queue.capacity_bytes;
        }
        // For 44100 to 48000, 2,000,000 frames give llround(2176870.75) = 2176871 frames, so
        // 4353742 doubles.
        EXPECT_EQ(llround((double)c.frames * c.device_rate / c.native_rate) * 2, total);
        // A refill or a drain pass adds at most 2048 stereo frames (32 KB)
        // beyond what one Read takes.
        EXPECT_LE(largest, 128 * 1024);
        source->Destroy(1);
    }
}

// Every double Read delivers, 4096 at a time.
static std::vector<double> read_everything(InputSource *source) {
    std::vector<double> out;
    double block[4096];
    int got;
    while ((got = source->Read(block, 4096)) > 0)
        out.insert(out.end(), block, block + got);
    return out;
}

// A native rate outside 1000 Hz to 1 MHz is a damaged header, not a file
// to play: the factory refuses it.
TEST(InputPluginFactories, RatesOutsideThePlayableRangeAreRefused) {
    enter_plugin();
    g_device_rate = 48000;
    // The bounds themselves are playable: 1000 and 1000000 open, while 999.5 and 1000001 just
    // outside do not.
    const struct {
        double rate;
        bool opens;
    } cases[] = {{2, false}, {999.5, false}, {1000, true}, {1000000, true}, {1000001, false}, {67108864, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        std::string path = ramp_file("rate.ramp", 2, c.rate, 100, 100, 0);
        InputSource *source = create_input_for_file(path.c_str());
        EXPECT_EQ(c.opens, source != nullptr);
        if (source)
            source->Destroy(1);
    }
}

// NaN, infinities and magnitudes beyond the limit never reach Read, at
// equal rates and through the resampler (they are replaced before it, or one
// would spread over its neighbours); other values pass unchanged when the
// rates agree.
TEST(InputSourceRead, NonFiniteAndAbsurdSamplesBecomeZero) {
    enter_plugin();
    struct Case {
        const char *name;
        int kind;
        double kept; // frame 2 of every 4 when the rates agree
    } cases[] = {{"NaN and infinities", 2, 0.0}, {"beyond the limit", 3, kSampleMagnitudeLimit}};
    for (const Case &c : cases) {
        for (double device_rate : {48000.0, 44100.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string((int)device_rate));
            g_device_rate = device_rate;
            // Native 48000, read at 48000 with no resampling and at 44100 through the resampler.
            std::string path = ramp_file("nonfinite.ramp", 2, 48000, 10000, 1000, c.kind);
            InputSource *source = create_input_for_file(path.c_str());
            ASSERT_NE(nullptr, source);
            std::vector<double> out = read_everything(source);
            ASSERT_FALSE(out.empty());
            // Twice the limit leaves room for resampler overshoot at the steps between 0 and 0.5.
            // A NaN fails this comparison as well.
            for (size_t i = 0; i < out.size(); i++)
                ASSERT_TRUE(fabs(out[i]) <= 2 * kSampleMagnitudeLimit) << "sample " << i;
            if (device_rate == 48000.0) {
                // Only channel 0 is compared. For kind 2, frame 2 is -infinity and must read 0.0;
                // for kind 3 it sits at the limit and passes unchanged.
                for (size_t f = 0; f < out.size() / 2; f++)
                    ASSERT_EQ(f % 4 == 3 ? 0.5 : f % 4 == 2 ? c.kept : 0.0, out[f * 2]) << "frame " << f;
            }
            source->Destroy(1);
        }
    }
}

// A Vorbis-ordered stream reaches Read in the Windows order (FL FR FC LFE
// BL BR SL SR); others keep their order.
TEST(InputSourceRead, VorbisOrderBecomesTheWindowsOrder) {
    enter_plugin();
    g_device_rate = 48000;
    const struct {
        int channels;
        bool vorbis_order;
        std::vector<int> decoded_channel; // per output channel
    } cases[] = {
        {2, true, {0, 1}},
        {3, true, {0, 2, 1}},
        {4, true, {0, 1, 2, 3}},
        {5, true, {0, 2, 1, 3, 4}},
        {6, true, {0, 2, 1, 5, 3, 4}},
        {7, true, {0, 2, 1, 6, 5, 3, 4}},
        {8, true, {0, 2, 1, 7, 5, 6, 3, 4}},
        {6, false, {0, 1, 2, 3, 4, 5}},
        {9, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + (c.vorbis_order ? " Vorbis order" : " as decoded"));
        char header[128];
        // Six header fields with the Vorbis flag last; 100 frames in blocks of 30.
        snprintf(header, sizeof(header), "%d 48000 100 30 0 %d\n", c.channels, c.vorbis_order ? 1 : 0);
        std::string path = write_temp("order.ramp", header);
        InputSource *source = create_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> out = read_everything(source);
        ASSERT_EQ((size_t)(100 * c.channels), out.size());
        // Output channel ch must carry the ramp of decoded channel decoded_channel[ch]. For 3
        // channels, output 1 holds decoded channel 2 and output 2 holds decoded channel 1.
        for (int f = 0; f < 100; f++)
            for (int ch = 0; ch < c.channels; ch++)
                ASSERT_EQ(ramp_value(0, f, c.decoded_channel[(size_t)ch]), out[(size_t)(f * c.channels + ch)])
                    << "frame " << f << " channel " << ch;
        source->Destroy(1);
    }
}

// ---------------------------------------------------------------------------
// Resampling: every frame of the source reaches the device rate, the tail
// held inside the resampler included.

TEST(InputSourceResample, OutputLengthIsTheSourceLengthTimesTheRatio) {
    enter_plugin();
    struct Case {
        const char *name;
        double native_rate, device_rate;
        long long frames;
        int block;
        int sinc_size; // 0: linear interpolation
    } cases[] = {
        {"44100 to 48000, one frame", 44100, 48000, 1, 4096, 64},
        {"44100 to 48000, short", 44100, 48000, 100, 4096, 64},
        {"44100 to 48000, one block", 44100, 48000, 4095, 4096, 64},
        {"44100 to 48000, one second", 44100, 48000, 44100, 2048, 64},
        {"44100 to 48000, odd blocks", 44100, 48000, 100001, 333, 64},
        {"44100 to 48000, linear", 44100, 48000, 44100, 2048, 0},
        {"44100 to 48000, 16-point", 44100, 48000, 44100, 2048, 16},
        {"44100 to 48000, 768-point", 44100, 48000, 44100, 2048, 768},
        {"48000 to 44100", 48000, 44100, 48000, 4096, 64},
        {"96000 to 48000", 96000, 48000, 96001, 4096, 64},
        {"44100 to 96000", 44100, 96000, 44100, 4096, 64},
        {"22050 to 192000", 22050, 192000, 22050, 1000, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_device_rate = c.device_rate;
        // A table sinc size of 0 selects linear interpolation through this flag. The reported size
        // then stays 64, since the host reports a size either way.
        g_resample_mode_sinc = c.sinc_size > 0;
        g_resample_mode_sinc_size = c.sinc_size > 0 ? c.sinc_size : 64;
        std::string path = ramp_file("rates.ramp", 2, c.native_rate, c.frames, c.block, 1);
        InputSource *source = create_input_for_file(path.c_str());
        ASSERT_NE(nullptr, source);
        std::vector<double> all = read_all(source, 4096);
        // llround rounds halves away from zero. 96001 frames at 96000 to 48000 give 48000.5, so
        // 48001 frames; one frame at 44100 to 48000 gives 1.088, so 1.
        long long expected_frames = llround((double)c.frames * c.device_rate / c.native_rate);
        EXPECT_EQ(expected_frames * 2, (long long)all.size());
        // Constant input stays constant away from the two ends, where the
        // filter meets the silence around the stream.
        long long frames = (long long)all.size() / 2;
        // The skipped ends grow with the filter: 256 frames for the 64-point sinc, 3072 for 768
        // points, and 4 for linear.
        int edge = c.sinc_size > 0 ? c.sinc_size * 4 : 4;
        for (long long f = edge; f < frames - edge; f++) {
            ASSERT_NEAR(0.25, all[(size_t)(2 * f)], 0.01) << "frame " << f;
            ASSERT_NEAR(0.25, all[(size_t)(2 * f + 1)], 0.01) << "frame " << f;
        }
        source->Destroy(1);
    }
    // Restored because later tests expect the 64-point sinc.
    g_resample_mode_sinc = true;
    g_resample_mode_sinc_size = 64;
}

// ---------------------------------------------------------------------------
// Output queue

TEST(OutputQueue, AppendTakeAndCompaction) {
    OutputQueue queue;
    output_queue_construct(&queue);
    std::vector<double> in(1000);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (double)i;
    ASSERT_TRUE(output_queue_append(&queue, in.data(), 1000));
    EXPECT_EQ(1000, output_queue_available(&queue));
    EXPECT_EQ(8192, queue.capacity_bytes); // 8000 bytes in 4096-byte steps
    double out[1000];
    output_queue_take(&queue, out, 400);
    EXPECT_EQ(0.0, out[0]);
    EXPECT_EQ(399.0, out[399]);
    EXPECT_EQ(3200, queue.read_offset_bytes); // below half: nothing moves
    output_queue_take(&queue, out, 100);
    // Half read: the unread 500 doubles move to the front.
    EXPECT_EQ(0, queue.read_offset_bytes);
    // After compaction, the 500 unread doubles occupy 4000 bytes from offset 0.
    EXPECT_EQ(4000, queue.size_bytes);
    EXPECT_EQ(500, output_queue_available(&queue));
    // take_rest hands over everything left and returns its count, which is 0 once the queue is
    // empty.
    EXPECT_EQ(500, output_queue_take_rest(&queue, out));
    EXPECT_EQ(500.0, out[0]);
    EXPECT_EQ(999.0, out[499]);
    EXPECT_EQ(0, output_queue_available(&queue));
    EXPECT_EQ(0, output_queue_take_rest(&queue, out));
    output_queue_destroy(&queue);
}

// ---------------------------------------------------------------------------
// Tag objects

TEST(TagTable, CaseInsensitiveKeysKeepTheirFirstSpelling) {
    TagTable table;
    tag_table_construct(&table);
    // A missing key reads as an empty string, not null.
    EXPECT_STREQ("", tag_table_get(&table, "Title"));
    ASSERT_TRUE(tag_table_set(&table, "TITLE", "first"));
    EXPECT_STREQ("first", tag_table_get(&table, "Title"));
    EXPECT_STREQ("first", tag_table_get(&table, "title"));
    // A second spelling updates the existing pair in place, leaving one pair still keyed "TITLE".
    ASSERT_TRUE(tag_table_set(&table, "title", "second"));
    EXPECT_STREQ("second", tag_table_get(&table, "TiTlE"));
    ASSERT_EQ(1, table.pairs.count);
    EXPECT_STREQ("TITLE", (const char *)table.pairs.pairs[0].key);
    // Keys differing beyond ASCII case are different keys.
    ASSERT_TRUE(tag_table_set(&table, "Titl\xc3\xa9", "accent"));
    EXPECT_EQ(2, table.pairs.count);
    tag_table_destroy(&table);
}

TEST(TagSourceObject, GettersSettersAndFileFacts) {
    enter_plugin();
    // Keys in three different cases, each of which still reaches its getter.
    std::string content = "TITLE=The Title\nartist=Someone\nYear=1999\n";
    std::string path = write_temp("tags.ramp", content);
    TagSource *tag = create_tag_for_file(path.c_str());
    ASSERT_NE(nullptr, tag);
    EXPECT_STREQ("The Title", tag->GetTitle());
    EXPECT_STREQ("Someone", tag->GetArtist());
    EXPECT_STREQ("1999", tag->GetYear());
    EXPECT_STREQ("", tag->GetAlbum());
    EXPECT_STREQ("", tag->GetGenre());
    EXPECT_STREQ("", tag->GetTrack());
    EXPECT_STREQ("", tag->GetComment());
    // Setters change what this object's getters return.
    tag->SetTitle("New");
    tag->SetComment("Said");
    EXPECT_STREQ("New", tag->GetTitle());
    EXPECT_STREQ("Said", tag->GetComment());
    const char *artist = tag->GetArtist();
    tag->SetAlbum("Other key");
    EXPECT_STREQ("Someone", artist); // a setter leaves other keys' texts valid
    // The size counts the file's bytes: 41 for these three lines.
    EXPECT_EQ((int64_t)content.size(), tag->GetFileSize());
    EXPECT_STREQ("tags.ramp", tag->GetFileNamePart());
    EXPECT_STREQ(".ramp", tag->GetFileExtension());
    EXPECT_STREQ(path.c_str(), tag->GetFilePath());
    EXPECT_FALSE(tag->ReturnsFalse());
    tag->Destroy(1);
}

// Both separators count for name part and extension alike. The extension keeps its dot and is
// empty when the last name has none, while a trailing dot alone is the extension ".".
TEST(FileNameOperations, NamePartAndExtension) {
    struct Case {
        const char *path, *name_part, *extension;
    } cases[] = {
        {"C:\\a\\b.wav", "b.wav", ".wav"},
        {"C:/a/b.wav", "b.wav", ".wav"},
        {"C:\\a\\", "", ""},
        {"b.wav", "b.wav", ".wav"},
        {"C:\\a.b\\c", "c", ""},
        {"x.tar.gz", "x.tar.gz", ".gz"},
        {"C:\\mixed/sep\\n.Opus", "n.Opus", ".Opus"},
        {"", "", ""},
        {"trailing.", "trailing.", "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(c.name_part, path_file_name_part(c.path));
        EXPECT_STREQ(c.extension, path_extension(c.path));
    }
    static const char *const wav_aiff[] = {".wav", ".aiff", nullptr};
    // Matching ignores case (".AIFF" matches ".aiff") but needs the whole extension, so ".aif"
    // fails. "a." has the extension ".", which is not listed.
    EXPECT_TRUE(path_extension_is_one_of("a.AIFF", wav_aiff));
    EXPECT_FALSE(path_extension_is_one_of("a.aif", wav_aiff));
    EXPECT_FALSE(path_extension_is_one_of("a", wav_aiff));
    EXPECT_FALSE(path_extension_is_one_of("a.", wav_aiff));
}
