#pragma once
// The failure page of an installation: the mark, the title, the message in a red box, the log
// on demand (coloured by line kind, copied to the clipboard on request), Quit and Retry.
// The screen only reports the two clicks; its owner closes the window or starts again.
// What it holds and its rules are plain (error_screen.cpp); show and copy_log, which draw and
// talk to the window, are in error_screen_view.cpp.
// Its colours are the theme's fixed ones (ui/colours.h); only the title follows the palette.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
