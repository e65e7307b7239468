#pragma once
// When the window works out a frame, and which of those it shows. Under a software renderer
// drawing and swapping a frame costs far more than working it out, and most frames after a
// pointer move show exactly what the last one showed; those are worked out and dropped.
// Plain logic: the window feeds it what happened, and the draw data ImGui produced.
#include <chrono>
#include <cstddef>
#include <vector>

#include <imgui.h>

namespace platform {

// What ImGui's last frame would draw: every list's vertices and indices and every command's
// texture, clip rectangle and element range, kept to compare the next frame against.
class DrawSnapshot {
public:
    // Whether `data` draws exactly what the kept frame drew. False while nothing is kept.
    bool matches(const ImDrawData& data) const;
    // Keeps `data` as the frame to compare against.
    void take(const ImDrawData& data);
    // Keeps nothing: the next frame is drawn whatever it holds.
    void forget() { bytes_.clear(); kept_ = false; }

private:
    std::vector<unsigned char> bytes_;
    bool kept_ = false;
};

// Frames are owed for what happened since the last one, and worked out no faster than the
// display refreshes. After input, a window event or a wake-up, frames go on until one draws
// what the one before it drew (a layout that needs a frame to measure itself settles then),
// but not for ever: an animation that changes every frame paces itself with a timed repaint.
class FrameSchedule {
public:
    enum class Cause {
        Input,   // buttons, wheel, keys, text, focus: ImGui sees a press and its release over two frames
        Pointer, // the pointer moved: its first frame already shows where it is
        Wake,    // another thread asked for a frame
        Expose,  // shown, exposed or resized: the window's pixels are gone or stale
        Timer,   // a timed repaint fell due (an animation's next step)
    };
    // Frames that may follow one another while each still differs from the one before.
    static constexpr int kMaxSettlingFrames = 8;
    // A timed repaint at most this far off makes a frame an animation's step.
    static constexpr std::chrono::milliseconds kPacedWithin{100};

    void note(Cause cause);
    bool frame_due() const { return owed_ > 0; }
    // After a frame was worked out: `unchanged` tells whether it draws what the last shown
    // frame drew; `paced`, whether it asked for a timed repaint soon (an animation's step,
    // whose timer brings the next frame anyway). Returns whether to show it (render and swap).
    bool frame_done(bool unchanged, bool paced = false);

private:
    int owed_ = 0;
    bool settling_ = false;
    bool force_ = false;
    int changed_in_a_row_ = 0;
};

// The time between frames at the display's refresh rate; 60 Hz when it reports none.
std::chrono::microseconds frame_interval(int refresh_hz);

}  // namespace platform
