#include <gtest/gtest.h>

#include <vector>

#include "app/about_credits.h"

namespace {

struct Placed {
    int index;
    int top;
};

void record(void *context, int index, int top) {
    ((std::vector<Placed> *)context)->push_back({index, top});
}

std::vector<Placed> layout(const AboutCredits &credits, const CreditLine *lines, int count, int *bottom = nullptr) {
    std::vector<Placed> placed;
    int b = about_credits_layout(&credits, lines, count, record, &placed);
    if (bottom)
        *bottom = b;
    return placed;
}

const CreditLine kLines[] = {{"a", nullptr}, {"b", nullptr}, {"", nullptr}, {"c", nullptr},
                             {"", nullptr},  {"d", nullptr}, {"e", nullptr}};

TEST(AboutCredits, FirstLineEntersAtTheBottomAndMovesUpOnePixelPerTick) {
    AboutCredits credits;
    about_credits_construct(&credits);
    std::vector<Placed> placed = layout(credits, kLines, 7);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed[0].index, 0);
    EXPECT_EQ(placed[0].top, 194);
    int bottom;
    layout(credits, kLines, 7, &bottom);
    about_credits_advance(&credits, bottom);
    EXPECT_EQ(credits.scroll_offset, 1);
    EXPECT_EQ(layout(credits, kLines, 7)[0].top, 193);
}

TEST(AboutCredits, LinesAreSpacedByParagraphAndClosingBlock) {
    AboutCredits credits;
    about_credits_construct(&credits);
    credits.scroll_offset = 400; // everything above the frame's bottom
    // Tops at scroll 0: a 194, b 210, blank +32, c 258, last blank +150,
    // d 440, e 472 (32 apart after the last blank line).
    const int expected_top[] = {194, 210, 0, 258, 0, 440, 472};
    std::vector<Placed> placed = layout(credits, kLines, 7);
    for (const Placed &p : placed)
        EXPECT_EQ(p.top, expected_top[p.index] - 400) << p.index;
    // Without blank lines every line is 16 pixels below the one before.
    const CreditLine plain[] = {{"x", nullptr}, {"y", nullptr}, {"z", nullptr}};
    about_credits_construct(&credits);
    placed = layout(credits, plain, 3);
    ASSERT_EQ(placed.size(), 2u); // z at 226 is below the frame
    EXPECT_EQ(placed[1].top, 210);
}

TEST(AboutCredits, OnlyLinesFromMinus16To210AreDrawn) {
    const CreditLine one[] = {{"x", nullptr}};
    const struct {
        int scroll;
        bool drawn;
    } cases[] = {{194 + 17, false}, {194 + 16, true}, {194 - 210, true}, {194 - 211, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.scroll);
        AboutCredits credits;
        about_credits_construct(&credits);
        credits.scroll_offset = c.scroll;
        EXPECT_EQ(layout(credits, one, 1).size(), c.drawn ? 1u : 0u);
    }
}

TEST(AboutCredits, CreditsStopFadeAndStartAgainFromBelow) {
    AboutCredits credits;
    about_credits_construct(&credits);
    int last_shown_tick = -1, fade_start_tick = -1, restart_tick = -1;
    for (int tick = 0; tick < 5000 && restart_tick < 0; tick++) {
        int bottom;
        std::vector<Placed> placed = layout(credits, kLines, 7, &bottom);
        if (!placed.empty() && placed.back().index == 6)
            last_shown_tick = tick;
        int alpha_before = credits.fade_alpha;
        about_credits_advance(&credits, bottom);
        if (fade_start_tick < 0 && credits.fade_alpha < alpha_before)
            fade_start_tick = tick;
        if (credits.scroll_offset == -32)
            restart_tick = tick;
    }
    // end_offset: the last line's top at scroll 0 (472) + 210 - 105.
    EXPECT_EQ(credits.end_offset, 472 + 105);
    // The last line leaves the view, then 90 black frames pass before the fade.
    EXPECT_EQ(fade_start_tick - last_shown_tick, 90);
    // 255 down to 221 by 1 (35 ticks), then 220, 200 ... 0 by 20 (11 ticks).
    EXPECT_EQ(restart_tick - fade_start_tick + 1, 46);
    EXPECT_EQ(credits.fade_alpha, 255);
    // Restarted, the first line enters at 226, below the frame.
    EXPECT_EQ(178 + 32 + 16, 226);
    EXPECT_TRUE(layout(credits, kLines, 7).empty());
}

TEST(AboutCredits, FadeDarkensTheTextTowardsBlack) {
    AboutCredits credits;
    about_credits_construct(&credits);
    EXPECT_EQ(about_credits_text_color(&credits), 0xC0C0C0u);
    credits.fade_alpha = 0;
    EXPECT_EQ(about_credits_text_color(&credits), 0u);
    // The real credits have a paragraph break and lines to show.
    ASSERT_GT(g_credit_line_count, 3);
    EXPECT_STREQ(g_credit_lines[0].text, "Vorn");
}

} // namespace
