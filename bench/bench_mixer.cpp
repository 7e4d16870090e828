// Cost of one render callback with all 4 decks and 8 samplers playing stereo
// blocks of 2048 frames, for 2, 4 and 8 output channels and 256 and 1024
// frames per callback. The queues are topped up between callbacks (outside
// the timed part), as the feeders would. Prints microseconds per callback
// and its share of the 48 kHz time the callback's frames last.
#include "bench/bench_clock.h"
#include <windows.h>

#include <stdio.h>

#include <vector>

#include "engine/block_queue.h"
#include "engine/deck.h"
#include "engine/mixer.h"
#include "engine/render_system.h"

static void top_up(Deck *deck, const std::vector<double> &block) {
    while (deck->queue.queued_bytes.load() < 4 * (int32_t)block.size() * 8)
        block_queue_add(deck, block.data(), (int32_t)block.size(), 1.0, 1.0);
}

int main() {
    // The feeders run but find no stream attached: the bench adds the blocks.
    RenderSystem *system = render_system_construct(new RenderSystem());
    if (!system) {
        printf("render system could not be built\n");
        return 1;
    }
    render_context_reserve_text(&system->context);
    std::vector<double> block(2048 * 2, 0.125);
    DeckList *groups[2] = {&system->decks, &system->samplers};
    for (DeckList *group : groups)
        for (int32_t i = 0; i < group->count; i++) {
            group->items[i]->channels = 2;
            group->items[i]->length_s = 300.0;
            group->items[i]->playing.store(true);
        }

    printf("render callback, 4 decks + 8 samplers playing\n");
    printf("%9s %7s %14s %18s\n", "channels", "frames", "us/callback", "share of 48 kHz");
    for (int channel_count : {2, 4, 8}) {
        for (int frame_count : {256, 1024}) {
            std::vector<double> out((size_t)frame_count * channel_count);
            RenderBuffer buffer = {out.data(), (int32_t)(out.size() * 8), (int32_t)(out.size() * 8)};
            const int callbacks = 20000;
            double spent = 0;
            for (int n = 0; n < callbacks; n++) {
                for (DeckList *group : groups)
                    for (int32_t i = 0; i < group->count; i++)
                        top_up(group->items[i], block);
                double start = bench_wall_seconds();
                render_system_process(system, &buffer, (int)out.size(), channel_count);
                spent += bench_wall_seconds() - start;
            }
            double per_callback_s = spent / callbacks;
            printf("%9d %7d %14.2f %17.4f%%\n", channel_count, frame_count, per_callback_s * 1e6,
                   per_callback_s / (frame_count / 48000.0) * 100.0);
        }
    }
    render_system_destroy(system);
    delete system;
    return 0;
}
