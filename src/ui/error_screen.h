#pragma once
// The failure page of an installation: the mark, the title, the message in a red box, the log
// on demand (coloured by line kind, copied to the clipboard on request), Quit and Retry.
// The screen only reports the two clicks; its owner closes the window or starts again.
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

struct ImFont;

// Colours of the screen, 0xRRGGBB. Only the title follows the theme.
namespace error_colours {
inline constexpr std::uint32_t kRed = 0xF44336;
inline constexpr std::uint32_t kDarkRed = 0xC62828;
inline constexpr std::uint32_t kAccent = 0xD9005B;
inline constexpr std::uint32_t kGreen = 0x4CAF50;
inline constexpr std::uint32_t kOrange = 0xFF9800;
inline constexpr std::uint32_t kNeutral = 0xB4B4C8;
inline constexpr std::uint32_t kLogBackground = 0x0E0E16;
}  // namespace error_colours

// The colour of one log line on this screen: a failure mark, or "hata" / "error" in any letter
// case anywhere, is red before any other mark is looked at.
std::uint32_t error_line_colour(std::string_view line);

// Frames the copied notice stays up.
inline constexpr std::uint8_t kCopiedFrames = 120;

struct ErrorScreen {
    std::string title;
    std::string message;
    std::vector<std::string> log;  // a copy taken when the screen was made
    bool show_log = false;
    bool copied = false;
    std::uint8_t copied_frames = 0;

    // Draws one frame into the current ImGui window. A click on Retry sets `retry`, a click on
    // Quit sets `quit`; the caller clears both before the call.
    void show(bool& retry, bool& quit);

    // The copied notice's countdown of one frame; true when the notice is still counting, so
    // the caller asks for the next frame.
    bool count_down();
    // A click on the copy button: copies the log (lines joined by "\n") unless the notice is
    // already up; true when it copied.
    bool copy_log();
    std::string joined_log() const;
};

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
