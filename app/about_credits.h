// The About window's credits: the lines, and the layout and timing of one
// frame of their scroll and fade as plain functions, so that the window only
// draws what these place. User-interface thread.
#pragma once
#include <stdint.h>

// One credits line; an empty text separates paragraphs, the last empty line
// the closing block. alternate (or null) is shown instead while Ctrl is held.
struct CreditLine {
    const char *text;
    const char *alternate;
};
extern const CreditLine g_credit_lines[];
extern const int g_credit_line_count;

// The frame: 630 x 210 pixels; lines 16 pixels high.
constexpr int kAboutFrameWidth = 630;
constexpr int kAboutFrameHeight = 210;

// Scroll and fade state, advanced once per tick.
struct AboutCredits {
    int32_t fade_alpha;    // alpha of the text colour, 255 while moving
    int32_t scroll_offset; // pixels the credits have moved up
    int32_t end_offset;    // scroll_offset beyond which they fade instead of moving
    bool first_frame;      // end_offset is still to be computed
};

void about_credits_construct(AboutCredits *credits);

// Places every line for the current scroll_offset and calls place(context,
// index, top) for each text line whose top lies from -16 to 210 (the ones
// that show). Returns the bottom of the text rectangle after the last line
// (its top + 210).
typedef void (*CreditPlaceFunction)(void *context, int line_index, int top);
int about_credits_layout(const AboutCredits *credits, const CreditLine *lines, int line_count,
                         CreditPlaceFunction place, void *context);

// After a frame was drawn: fixes end_offset at the first frame (layout
// bottom - 105), then moves the credits up one pixel, or, past end_offset,
// fades them (alpha -1 while above 220, else -20) and restarts them at
// scroll_offset -32 with alpha 255 once the alpha reaches 0.
void about_credits_advance(AboutCredits *credits, int layout_bottom);

// The text colour for the current alpha: 0xC0C0C0 faded towards the black
// background, as a Windows colour value.
uint32_t about_credits_text_color(const AboutCredits *credits);
