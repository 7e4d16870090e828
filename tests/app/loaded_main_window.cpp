/*
 * Builds the real main window for the window tests in a fixed state that nothing changes on its
 * own. A silent audio output is registered as the "audio_streamer" service, the subsystems are
 * started, and the main window is created from its dialog template. The feeder threads are then
 * stopped and each slot of kLoadedSlots gets a cache stream, synthetic peaks, a time and a repeat
 * count. One more sampler load is left in the disk I/O manager's ready map. Message boxes go to
 * answer_box, and s_box_count decides whether the open counts as a success. The open must come
 * first, then the accessors and loaded_main_window_advance, then the close.
 */
#include "tests/app/loaded_main_window.h"

#include <objbase.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "app/program_entry.h"
#include "app/subsystems.h"
#include "app/waveform_window.h"
#include "app/window_classes.h"
#include "engine/render_system.h"
#include "io/cache_stream.h"
#include "io/disk_io_manager.h"
#include "io/peak_store.h"
#include "plugin_api/audio_streamer.h"
#include "plugin_api/service_records.h"
#include "pluginhost/service_registry.h"
#include "prefs/app_folders.h"
#include "resources/resource_ids.h"
#include "toolkit/base/sorted_array.h"
#include "toolkit/base/win32_utf8.h"

namespace {

// An audio output that opens and never calls back: no sound, no moving positions.
class SilentStreamer final : public AudioStreamer {
public:
    // The streamer comes from `new` in create_silent_streamer, so Destroy frees it itself.
    void Destroy(int) override {
        delete this;
    }
    // Open always succeeds and only sets the flag. Because SetRenderCallback drops the callback,
    // no render callback ever runs.
    bool Open() override {
        open_ = true;
        return true;
    }
    void Close() override {
        open_ = false;
    }
    void SetRenderCallback(RenderCallback) override {}
    bool IsOpen() override {
        return open_;
    }
    // The stream format is fixed at 48000 Hz stereo, the same rate make_stream passes to
    // cache_stream_construct.
    double GetSampleRate() override {
        return 48000;
    }
    int GetChannelCount() override {
        return 2;
    }

private:
    bool open_ = false;
};

AudioStreamer *create_silent_streamer() {
    return new SilentStreamer();
}
// The record is static, so its address stays valid for register_service until
// service_registry_clear runs in the close.
AudioStreamerServiceRecord s_streamer_record = {create_silent_streamer};

std::string s_data_folder;
Subsystems *s_subsystems = nullptr;

const char kGreekTitle[] = "\xCE\x94\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xB1\xCF\x83\xCF\x84\xCE\xB9\xCE\xBA\xCF\x8C "
                           "\xCF\x84\xCF\x81\xCE\xB1\xCE\xB3\xCE\xBF\xCF\x8D\xCE\xB4\xCE\xB9 \xCE\xBC\xCE\xB5 "
                           "\xCE\xBC\xCE\xB1\xCE\xBA\xCF\x81\xCF\x8D \xCF\x84\xCE\xAF\xCF\x84\xCE\xBB\xCE\xBF";
const char kJapaneseArtist[] = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xAE\xE3\x82\xA2\xE3\x83\xBC\xE3\x83"
                               "\x86\xE3\x82\xA3\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA8\xE3\x81\x9D\xE3\x81\xAE\xE4"
                               "\xBB\xB2\xE9\x96\x93\xE3\x81\x9F\xE3\x81\xA1\xE3\x81\xAE\xE6\xAD\x8C";
const char kEmojiTitle[] = "Drums \xF0\x9F\xA5\x81 and bells \xF0\x9F\x94\x94\xF0\x9F\x94\x94 loop";

// Each stream gets its own cache file, named from the data folder and the number. For example,
// "C:\d\" with number 3 gives "C:\d\panel_cache_3". The function returns null when construction
// fails; title, artist and reverse are copied from the setup.
CacheStream *make_stream(const SlotSetup &s, int number) {
    std::string path = s_data_folder + "panel_cache_" + std::to_string(number);
    CacheStream *stream = cache_stream_construct(path.c_str(), nullptr, "source.wav", s.channels, 48000);
    if (!stream)
        return nullptr;
    utf8_string_set(&stream->title, s.title);
    utf8_string_set(&stream->artist, s.artist);
    stream->reverse = s.reverse;
    return stream;
}

// The text and the position change under the deck's queue lock, so a reader never sees one without
// the other. The "%s" format cuts the text to DECK_TIME_TEXT_SIZE bytes.
void set_time(Deck *deck, const char *text, double position_s) {
    EnterCriticalSection(&deck->queue.deck_queue_lock);
    snprintf(deck->time_text, DECK_TIME_TEXT_SIZE, "%s", text);
    deck->shown_position_s = position_s;
    LeaveCriticalSection(&deck->queue.deck_queue_lock);
}

bool load_slot(const SlotSetup &s, int number) {
    Deck *deck = loaded_deck(s.is_deck, s.index);
    CacheStream *stream = make_stream(s, number);
    if (!stream)
        return false;
    // 400 pairs a second, with a gentle ripple so columns differ a little.
    int pairs = (int)(s.length_s * 400);
    // The ripple factor steps through 1.0, 0.95 and 0.90, changing every 40 pairs, which is every
    // 0.1 s. For example, at i = 85 we get 85/40 = 2 and 2 % 3 = 2, so 0.90.
    peak_store_reserve(g_peak_store, (uint64_t)pairs * 8, s.is_deck, s.index);
    for (int i = 0; i < pairs; i++) {
        float wobble = 1.0f - 0.05f * (float)((i / 40) % 3);
        peak_store_append(g_peak_store, s.first * wobble, s.second * wobble, s.is_deck, s.index);
    }
    peak_store_show(g_peak_store, s.is_deck, s.index);
    // Stream, length and channels are set under the group's feeder lock, the lock that readers of
    // these fields take. The repeat count is set outside it.
    CRITICAL_SECTION *lock = render_system_feeder_lock(g_render_system, s.is_deck);
    EnterCriticalSection(lock);
    deck->stream = stream;
    deck->length_s = s.length_s;
    deck->channels = s.channels;
    LeaveCriticalSection(lock);
    set_time(deck, s.time_text, s.position_s);
    deck->repeat = s.repeat;
    return true;
}

// The boxes the program asks for while the window is open: a real one would
// wait for a click that never comes (a "Library error" box from the start
// would hold the test until its slot ends it). Each is told and answered OK.
int s_box_count = 0;

// Every box is answered IDOK, whatever its type, so a Yes/No box also gets IDOK.
int answer_box(HWND, const char *text, const char *caption, UINT) {
    s_box_count++;
    fprintf(stderr, "loaded main window: the program showed a box \"%s\": %s\n", caption ? caption : "",
            text ? text : "");
    fflush(stderr);
    return IDOK;
}

// The do-while runs at least one pass, even for 0 ms. The signed difference keeps the deadline
// right when GetTickCount wraps around.
void pump(int milliseconds) {
    DWORD end = GetTickCount() + (DWORD)milliseconds;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while ((int)(end - GetTickCount()) > 0);
}

} // namespace

const SlotSetup kLoadedSlots[11] = {
    {true, 0, "Loud track", "Artist One", 10, 7.5, 2, 0.9f, 0.8f, false, 0, "00:07"},
    {true, 1, kGreekTitle, kJapaneseArtist, 10, 2.5, 2, 0.1f, 0.08f, false, 0, "00:02"},
    {true, 2, "Mono track", "Mono Artist", 10, 5.0, 1, 0.6f, 0.6f, false, 0, "00:05"},
    {true, 3, "Six channels backward", "Surround", 10, 8.0, 6, 0.5f, 0.4f, true, 0, "-00:02"},
    {false, 0, "Short hit", "Kit", 0.75, 0.375, 2, 0.7f, 0.7f, false, 0, "00:00"},
    {false, 1, kEmojiTitle, "Loops", 4, 1.0, 2, 0.5f, 0.5f, false, -1, "00:01"},
    {false, 2, "Three times", "Loops", 4, 2.0, 2, 0.5f, 0.5f, false, 3, "00:02"},
    {false, 3, "S4 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
    {false, 4, "S5 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
    {false, 5, "S6 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
    {false, 6, "S7 sample", "", 4, 0, 2, 0.3f, 0.3f, false, 0, "00:00"},
};
const int kLoadedSlotCount = (int)(sizeof(kLoadedSlots) / sizeof(kLoadedSlots[0]));

Deck *loaded_deck(bool is_deck, int index) {
    DeckList *list = is_deck ? &g_render_system->decks : &g_render_system->samplers;
    return list->items[index];
}

TrackPanel *loaded_panel(bool is_deck, int index) {
    TrackPanelList *list = is_deck ? &g_main_window->deck_panels : &g_main_window->sampler_panels;
    return list->items[index];
}

HWND loaded_waveform_view() {
    return GetDlgItem(g_main_window->window, IDC_WAVEFORM);
}

// The globals come first: data folder, ini path, program folder and instance. Then the window
// classes, the streamer service and the box hook are set before the subsystems and the window are
// built.
bool loaded_main_window_open(const std::string &data_folder, const std::string &program_folder) {
    s_data_folder = data_folder;
    CreateDirectoryA(data_folder.c_str(), nullptr);
    utf8_string_set(&g_data_folder, data_folder.c_str());
    utf8_string_set(&g_ini_path, (data_folder + "vorn.ini").c_str());
    // The old ini is deleted, so every window reads its default position, size and columns.
    DeleteFileA((data_folder + "vorn.ini").c_str());
    utf8_string_set(&g_program_folder, program_folder.c_str());
    g_instance = GetModuleHandleA(nullptr);
    CoInitialize(nullptr);
    register_window_classes(g_instance);
    register_service("audio_streamer", &s_streamer_record);
    s_box_count = 0;
    g_message_box_function = answer_box;
    // The subsystems as the program entry builds them, before the window.
    s_subsystems = new Subsystems();
    if (!subsystems_start(s_subsystems, kSubsystemsAll, nullptr))
        return false;
    // The record is allocated with malloc and built by main_window_construct; the close pairs this
    // with main_window_destroy and free.
    g_main_window = (MainWindow *)malloc(sizeof(MainWindow));
    if (!g_main_window)
        return false;
    main_window_construct(g_main_window, s_subsystems);
    CreateDialogParamW(g_instance, MAKEINTRESOURCEW(IDD_MAIN_WINDOW), GetDesktopWindow(), main_dialog_proc,
                       (LPARAM)g_main_window);
    // Each early false return leaves partial state behind, but loaded_main_window_close tests
    // every pointer before freeing, so it can still be called.
    if (!g_main_window->window || !g_render_system || !g_disk_io_manager)
        return false;
    // Nothing may move while the screen is read: no feeder attaches or fills.
    render_system_stop_threads(g_render_system);
    // The number only ever goes up, giving every stream its own cache file: 0 to 10 for the slots
    // and 11 for the pending load.
    int number = 0;
    for (int i = 0; i < kLoadedSlotCount; i++)
        if (!load_slot(kLoadedSlots[i], number++))
            return false;
    SlotSetup loading = {false, kLoadingSampler, "Still loading", "", 4, 0, 2, 0.3f, 0.3f, false, 0, ""};
    CacheStream *pending = make_stream(loading, number++);
    if (!pending)
        return false;
    EnterCriticalSection(&g_disk_io_manager->job_list_lock);
    // The sampler index, cast to a pointer, is the key. If the insert fails the stream is
    // destroyed here; otherwise the ready map holds it.
    bool queued = sorted_array_insert(&g_disk_io_manager->ready_samplers, (void *)(intptr_t)kLoadingSampler, pending);
    LeaveCriticalSection(&g_disk_io_manager->job_list_lock);
    if (!queued)
        cache_stream_destroy(pending);
    SetForegroundWindow(g_main_window->window);
    pump(800); // timers 120 (333 ms) and 121 (50 ms) have run
    // A box at the start means the window is not the one the tests expect.
    return queued && s_box_count == 0;
}

void loaded_main_window_close() {
    if (g_main_window) {
        // Command 40001 is IDM_EXIT, so the window goes through the same exit path the menu uses.
        // The short pump then lets the messages that follow be handled.
        if (g_main_window->window)
            SendMessageA(g_main_window->window, WM_COMMAND, 40001, 0);
        pump(100);
        main_window_destroy(g_main_window);
        free(g_main_window);
        g_main_window = nullptr;
    }
    if (s_subsystems) {
        subsystems_stop(s_subsystems);
        delete s_subsystems;
        s_subsystems = nullptr;
    }
    scrollbar_skin_release();
    service_registry_clear();
    // Restores the real box function so later code shows boxes again.
    g_message_box_function = message_box_utf8_real;
    CoUninitialize();
}

// Each slot's position wraps at its length, and its text is rebuilt as minutes and seconds. For
// example, with length 4, shown position 3.5 and seconds 1, fmod(4.5, 4) = 0.5 gives "00:00".
void loaded_main_window_advance(double seconds) {
    for (int i = 0; i < kLoadedSlotCount; i++) {
        const SlotSetup &s = kLoadedSlots[i];
        Deck *deck = loaded_deck(s.is_deck, s.index);
        double position = fmod(deck->shown_position_s.load() + seconds, s.length_s);
        char text[16];
        snprintf(text, sizeof text, "%02d:%02d", (int)position / 60, (int)position % 60);
        set_time(deck, text, position);
    }
}
