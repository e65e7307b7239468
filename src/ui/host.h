#pragma once
// What the drawing code may ask of the window it runs in. The SDL window (platform/window.cpp)
// installs itself; without a window (tests, the unattended run) a quiet stand-in records the
// requests. It lives with the drawing code, which is all that uses it.
#include <chrono>
#include <atomic>
#include <functional>
#include <string>

#include <imgui.h>

namespace ui {

struct Texture {
    ImTextureID id = nullptr;
    float width = 0.0f;
    float height = 0.0f;
    explicit operator bool() const { return id != nullptr; }
};

class Host {
public:
    virtual ~Host() = default;
    virtual void set_title(const std::string& title) = 0;
    virtual void close() = 0;
    // Safe from any thread: wakes the event loop for a new frame.
    virtual void request_repaint() = 0;
    // Main thread: makes sure a frame is drawn no later than `delay` from now.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    virtual void set_clipboard(const std::string& text) = 0;
    // An image named by a "file://" URI, decoded once and cached by URI (failures too).
    virtual Texture texture(const std::string& uri) = 0;
    // Runs `rebuild` between this frame and the next, where the font atlas may change.
    virtual void before_next_frame(std::function<void()> rebuild) = 0;
};

// The host of the running window, or the quiet stand-in.
Host& host();
void set_host(Host* h);  // nullptr restores the stand-in

// The quiet stand-in: records what was asked, so headless tests can look.
class RecordingHost : public Host {
public:
    std::string title;
    bool closed = false;
    std::atomic<int> repaints{0};
    std::chrono::milliseconds last_delay{-1};
    std::string clipboard;
    std::function<void()> pending;

    void set_title(const std::string& t) override { title = t; }
    void close() override { closed = true; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(std::chrono::milliseconds d) override { last_delay = d; }
    void set_clipboard(const std::string& text) override { clipboard = text; }
    Texture texture(const std::string&) override { return {}; }
    void before_next_frame(std::function<void()> rebuild) override {
        auto previous = std::move(pending);
        pending = [previous, rebuild] {
            if (previous) previous();
            if (rebuild) rebuild();
        };
    }
    // Runs what was queued for between frames.
    void run_pending() {
        auto p = std::move(pending);
        pending = nullptr;
        if (p) p();
    }
};

}  // namespace ui
