// Credits of the About window.
//
// Layout of a frame, from top = 178 - scroll_offset: an empty line adds 32
// pixels (150 for the last one, which sets the closing block apart); a text
// line adds 16 pixels before the last empty line and 32 after it, then is
// drawn at the new top. So at scroll 0 the first line sits at y 194 of the
// 210-pixel frame and the credits enter from below.
#include "app/about_credits.h"

const CreditLine g_credit_lines[] = {
    {"Vorn", "Vorn: the decks are yours"},
    {"Version 1.04", nullptr},
    {"Four decks, eight samplers, one keyboard", nullptr},
    {"", nullptr},
    {"Built on", nullptr},
    {"SQLite", nullptr},
    {"cJSON", nullptr},
    {"libebur128", nullptr},
    {"libpng and zlib", nullptr},
    {"libogg, opus and opusfile", nullptr},
    {"libvorbis", nullptr},
    {"libsndfile", nullptr},
    {"mpg123", nullptr},
    {"SoundTouch", nullptr},
    {"", nullptr},
    {"Thanks to everyone who played it live", "Thanks for holding Ctrl"},
    {"", nullptr},
    {"See you on stage", nullptr},
};
const int g_credit_line_count = (int)(sizeof(g_credit_lines) / sizeof(g_credit_lines[0]));

static const int kStartTop = 178;
static const int kShownTopMin = -16;
static const int kShownTopMax = 210;

void about_credits_construct(AboutCredits *credits) {
    credits->fade_alpha = 255;
    credits->scroll_offset = 0;
    credits->end_offset = 0;
    credits->first_frame = true;
}

int about_credits_layout(const AboutCredits *credits, const CreditLine *lines, int line_count,
                         CreditPlaceFunction place, void *context) {
    int last_blank = -1;
    for (int i = 0; i < line_count; i++)
        if (!lines[i].text[0])
            last_blank = i;
    int top = kStartTop - credits->scroll_offset;
    for (int i = 0; i < line_count; i++) {
        if (!lines[i].text[0]) {
            top += i == last_blank ? 150 : 32;
            continue;
        }
        top += last_blank >= 0 && i > last_blank ? 32 : 16;
        if (top >= kShownTopMin && top <= kShownTopMax && place)
            place(context, i, top);
    }
    return top + kAboutFrameHeight;
}

void about_credits_advance(AboutCredits *credits, int layout_bottom) {
    if (credits->first_frame) {
        credits->first_frame = false;
        credits->end_offset = layout_bottom - 105;
    }
    if (credits->scroll_offset > credits->end_offset) {
        credits->fade_alpha -= credits->fade_alpha > 220 ? 1 : 20;
        if (credits->fade_alpha <= 0) {
            credits->fade_alpha = 255;
            credits->scroll_offset = -32;
        }
    } else {
        credits->scroll_offset++;
    }
}

uint32_t about_credits_text_color(const AboutCredits *credits) {
    int alpha = credits->fade_alpha < 0 ? 0 : (credits->fade_alpha > 255 ? 255 : credits->fade_alpha);
    uint32_t level = (uint32_t)(0xC0 * alpha / 255);
    return level | (level << 8) | (level << 16);
}
