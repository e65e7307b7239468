#pragma once
// Text placed by hand: at any size, in centred lines, and a log in a scroll area of its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ImFont;

namespace ui {

// A log in a scroll area: a dark frame (inner margin 10, corner radius 6) holding one wrapped
// label per line in the colour `colour` gives it. The area is as high as its content, at most
// `max_height`; with `follow_end` it stays at the bottom as lines come, but only while it is
// scrolled to the bottom, so a reader of earlier lines keeps their place.
struct LogPanel {
    const char* id = "##log";
    std::uint32_t background = 0;
    float width = 0;  // the whole area, frame and scroll bar included
    float max_height = 0;
    bool follow_end = false;
    std::uint32_t (*colour)(std::string_view line) = nullptr;
};
void log_panel(const LogPanel& panel, const std::vector<std::string>& lines);

// Text at any size (the atlas holds a few sizes; others are scaled from the nearest), placed as
// one item at the cursor and drawn as it is: never a format string.
void sized_text(const std::string& text, float size, std::uint32_t rgb, bool strong = false);
// Its width, for centring.
float sized_text_width(const std::string& text, float size, bool strong = false);

// Text wrapped at `width` with every line centred in it: laid out once, then drawn at the
// cursor's line, the column starting at screen x `x0`.
struct CentredText {
    std::vector<std::pair<const char*, const char*>> lines;
    std::string shown;
    ImFont* font = nullptr;
    float size = 0;
    float height = 0;
};
CentredText layout_centred(const std::string& text, float size, float width);
void draw_centred(const CentredText& text, float x0, float width, std::uint32_t rgb);

}  // namespace ui
