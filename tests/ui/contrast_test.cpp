// Readable text in both palettes: the contrast rule, the light palette's darker shades of the
// fixed colours, and the text on the selection fill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "ui/theme.h"

namespace {

std::uint32_t channel(std::uint32_t rgb, int shift) { return (rgb >> shift) & 0xFF; }

// Whether `shade` is `rgb` with its three channels scaled by one factor (to the rounding of
// 8-bit channels): the same hue, only darker.
bool same_hue_darker(std::uint32_t rgb, std::uint32_t shade) {
    double k = -1.0;
    for (int s : {16, 8, 0}) {
        const double c = channel(rgb, s), d = channel(shade, s);
        if (d > c) return false;
        if (c < 32) continue;  // a small channel says little about the factor
        const double here = d / c;
        if (k >= 0.0 && std::abs(here - k) > 0.03) return false;
        k = here;
    }
    return true;
}

class Palettes : public ::testing::Test {
protected:
    void TearDown() override { theme::set_palette(true); }
};

TEST(Contrast, RatioOfKnownPairs) {
    EXPECT_NEAR(theme::relative_luminance(0x000000), 0.0, 1e-12);
    EXPECT_NEAR(theme::relative_luminance(0xFFFFFF), 1.0, 1e-12);
    EXPECT_NEAR(theme::contrast_ratio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_NEAR(theme::contrast_ratio(0x000000, 0xFFFFFF), 21.0, 1e-9);  // either order
    EXPECT_NEAR(theme::contrast_ratio(0x777777, 0x777777), 1.0, 1e-12);
    // The web's worked values: #767676 on white is the lightest grey at 4.5 : 1.
    EXPECT_NEAR(theme::contrast_ratio(0x767676, 0xFFFFFF), 4.54, 0.01);
    EXPECT_NEAR(theme::contrast_ratio(0xFF0000, 0xFFFFFF), 4.00, 0.01);
}

// The light palette's text and background pairs: every fixed text colour of the pages on the
// light surfaces, the contrast the given colour has there, and what the palette draws.
TEST_F(Palettes, LightPaletteTextPairs) {
    const theme::Palette& light = theme::kLightPalette;
    ASSERT_EQ(theme::light_text_backdrop(), light.sidebar);  // the darkest surface under text

    struct Pair {
        const char* use;
        std::uint32_t rgb;
        double on_page;      // contrast of the given colour on the page (F0F0F5)
        double on_backdrop;  // and on the darkest surface (E4E4EA)
        bool kept;           // drawn as given
    };
    const Pair pairs[] = {
        {"TEXT", light.text, 14.21, 12.74, true},
        {"TEXT_DIM", light.text_dim, 5.47, 4.91, true},
        {"accent D9005B", 0xD9005B, 4.51, 4.04, true},
        {"no-disks red", 0xFF0000, 3.52, 3.16, true},
        {"short-passphrase yellow", 0xFFFF00, 1.06, 1.18, false},
        {"erase warning", 0xD2503C, 3.73, 3.35, true},
        {"layout valid green", 0x3CB45A, 2.35, 2.11, false},
        {"layout invalid amber", 0xDCA028, 2.03, 1.82, false},
        {"success 4CAF50", 0x4CAF50, 2.45, 2.20, false},
        {"warning FF9800", 0xFF9800, 1.90, 1.70, false},
        {"error F44336", 0xF44336, 3.24, 2.91, false},
        {"licence text", 0xB4B4C8, 1.79, 1.61, false},
        {"later pages", 0x505064, 6.92, 6.21, true},
        {"version label", 0x3C3C5A, 9.31, 8.35, true},
        {"rescue icon", 0x50AA50, 2.57, 2.30, false},
        {"rescue not available", 0x78788C, 3.80, 3.41, true},
        {"password warning", 0xC8B428, 1.85, 1.66, false},
        {"desktop found", 0x78B478, 2.15, 1.93, false},
        {"desktop not found", 0xC8A028, 2.17, 1.95, false},
        {"display-manager note", 0x8C8CA0, 2.90, 2.60, false},
        {"summary warning", 0xB43C28, 5.11, 4.58, true},
        {"very weak password", 0xC83C28, 4.47, 4.01, true},
        {"weak password", 0xDC8C28, 2.36, 2.12, false},
        {"very strong password", 0x288C3C, 3.77, 3.38, true},
        {"rollback upgrade", 0x468CDC, 3.06, 2.74, false},
    };
    theme::set_palette(false);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.use);
        EXPECT_NEAR(theme::contrast_ratio(p.rgb, light.bg_dark), p.on_page, 0.006);
        EXPECT_NEAR(theme::contrast_ratio(p.rgb, light.sidebar), p.on_backdrop, 0.006);
        const std::uint32_t drawn = theme::text_rgb(p.rgb);
        EXPECT_EQ(drawn == p.rgb, p.kept);
        EXPECT_EQ(theme::light_palette_text(p.rgb), drawn);
        // Readable on every light surface text stands on, in a darker shade of the same hue.
        for (std::uint32_t surface : {light.bg_dark, light.bg_panel, light.bg_widget, light.sidebar})
            EXPECT_GE(theme::contrast_ratio(drawn, surface), theme::kMinTextContrast) << std::hex << surface;
        EXPECT_TRUE(same_hue_darker(p.rgb, drawn)) << std::hex << drawn;
        // No darker than needed: the next lighter step of the shade falls short.
        if (!p.kept) {
            const auto lighter = [](std::uint32_t c, int s) { return std::min(0xFFu, channel(c, s) + 2u) << s; };
            const std::uint32_t step = lighter(drawn, 16) | lighter(drawn, 8) | lighter(drawn, 0);
            EXPECT_LT(theme::contrast_ratio(step, light.sidebar), theme::kMinTextContrast + 0.1);
        }
    }
    // The two the fault was found with.
    EXPECT_EQ(theme::text_rgb(0xFFFF00), 0x878700u);
    EXPECT_NEAR(theme::contrast_ratio(theme::text_rgb(0xFFFF00), light.bg_dark), 3.36, 0.01);
}

TEST_F(Palettes, DarkPaletteKeepsEveryColour) {
    theme::set_palette(true);
    for (std::uint32_t rgb : {0xFFFF00u, 0xB4B4C8u, 0x3CB45Au, 0xDCA028u, 0x4CAF50u, 0x000000u, 0x3C3C5Au})
        EXPECT_EQ(theme::text_rgb(rgb), rgb) << std::hex << rgb;
    EXPECT_FALSE(theme::light_palette());
    theme::set_palette(false);
    EXPECT_TRUE(theme::light_palette());
    theme::set_palette(true);
    EXPECT_EQ(theme::text_rgb(0xFFFF00), 0xFFFF00u);
}

// Selected entries are filled with the selection fill AD0048: dark text there is hard to read.
TEST_F(Palettes, TextOnTheSelectionFill) {
    theme::set_palette(false);
    EXPECT_NEAR(theme::contrast_ratio(theme::kLightPalette.text, theme::ACCENT_DARK), 2.21, 0.01);
    EXPECT_EQ(theme::selected_text_rgb(), theme::WHITE);
    EXPECT_NEAR(theme::contrast_ratio(theme::selected_text_rgb(), theme::ACCENT_DARK), 7.32, 0.01);
    theme::set_palette(true);
    EXPECT_EQ(theme::selected_text_rgb(), theme::kDarkPalette.text);
    EXPECT_NEAR(theme::contrast_ratio(theme::selected_text_rgb(), theme::ACCENT_DARK), 6.60, 0.01);
}

TEST(Contrast, DarkenedShadesStopAtTheRatio) {
    // Already enough: unchanged, also at exactly the ratio asked for.
    EXPECT_EQ(theme::darkened_to_contrast(0x20202A, 0xF0F0F5, 3.0), 0x20202Au);
    const std::uint32_t shade = theme::darkened_to_contrast(0xFF9800, 0xFFFFFF, 4.5);
    EXPECT_GE(theme::contrast_ratio(shade, 0xFFFFFF), 4.5);
    EXPECT_EQ(theme::darkened_to_contrast(shade, 0xFFFFFF, 4.5), shade);
    EXPECT_TRUE(same_hue_darker(0xFF9800, shade));
    // A ratio no shade reaches on that background gives black.
    EXPECT_EQ(theme::darkened_to_contrast(0xFF9800, 0x808080, 10.0), 0x000000u);
}

}  // namespace
