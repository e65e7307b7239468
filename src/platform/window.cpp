#include "platform/window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "app.h"
#include "platform/frame_schedule.h"
#include "ui/host.h"
#include "ui/fonts.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The SDL user event other threads push to wake the loop.
Uint32 g_wake_event = static_cast<Uint32>(-1);

class SdlHost : public ui::Host {
public:
    explicit SdlHost(SDL_Window* w) : window_(w) {}
    ~SdlHost() override {
        for (auto& [uri, tex] : textures_)
            if (tex.id) {
                GLuint id = static_cast<GLuint>(reinterpret_cast<intptr_t>(tex.id));
                glDeleteTextures(1, &id);
            }
    }

    void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }
    void close() override { close_requested = true; }
    void request_repaint() override {
        if (g_wake_event == static_cast<Uint32>(-1)) return;
        SDL_Event e{};
        e.type = g_wake_event;
        SDL_PushEvent(&e);  // thread-safe
    }
    void request_repaint_after(std::chrono::milliseconds delay) override {
        auto at = Clock::now() + delay;
        if (!deadline || at < *deadline) deadline = at;
    }
    void set_clipboard(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
    ui::Texture texture(const std::string& uri) override {
        auto it = textures_.find(uri);
        if (it != textures_.end()) return it->second;
        ui::Texture t = load(uri);
        textures_.emplace(uri, t);  // failures are cached too: no retry every frame
        return t;
    }
    void before_next_frame(std::function<void()> rebuild) override {
        if (rebuild) pending.push_back(std::move(rebuild));
    }

    bool close_requested = false;
    std::optional<Clock::time_point> deadline;
    std::vector<std::function<void()>> pending;

private:
    static ui::Texture load(const std::string& uri) {
        static const std::string prefix = "file://";
        if (uri.compare(0, prefix.size(), prefix) != 0) return {};
        std::string path = uri.substr(prefix.size());
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
        if (!pixels) return {};
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        stbi_image_free(pixels);
        return ui::Texture{reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)), static_cast<float>(w),
                       static_cast<float>(h)};
    }

    SDL_Window* window_;
    std::map<std::string, ui::Texture> textures_;
};

// Test aid: MOLVAR_FRAME_LOG names a file that gets one line per frame worked out
// (milliseconds since start, the page index, whether rescue mode shows, whether the page is
// complete, and whether the frame was drawn: 0 when it showed what the last drawn one showed),
// so a test can see that an idle window works out nothing and can follow a walk through the pages.
std::unique_ptr<std::ofstream> open_frame_log() {
    const char* path = std::getenv("MOLVAR_FRAME_LOG");
    if (!path || !*path) return nullptr;
    return std::make_unique<std::ofstream>(path, std::ios::trunc);
}

// Once the fonts' texture is uploaded, the atlas' pixels and the font files it was baked from
// can go: nothing needs them until the next rebuild, which reads the files again. The allocator
// keeps freed memory for later use; the tens of megabytes freed here are handed back at once.
void release_font_build_data() {
    fonts::release_build_data();
    malloc_trim(0);
}

// The refresh rate of the display the window is on; 0 when SDL does not know it.
int refresh_rate(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate;
}

int millis_until(Clock::time_point t) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, (us + 999) / 1000));
}

// ---------------------------------------------------------------------------------------
// Set-up and tear-down
// ---------------------------------------------------------------------------------------

// SDL's video on a driver that shows something, and the wake event. On failure the reason
// goes to stderr and SDL is shut down again.
bool start_sdl() {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        std::cerr << "Error: " << SDL_GetError() << "\n";
        return false;
    }
    // SDL may fall back to drivers that draw nowhere; for a user that is no display at all.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy" ||
        std::string(driver) == "evdev") {
        std::cerr << "Error: no display available (video driver \"" << (driver ? driver : "none") << "\")\n";
        SDL_Quit();
        return false;
    }
    g_wake_event = SDL_RegisterEvents(1);
    return true;
}

SDL_GLContext create_gl_context(SDL_Window* window) {
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        // Some drivers offer only an older core or a compatibility context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        gl = SDL_GL_CreateContext(window);
    }
    return gl;
}

struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
};

// The installer's window with its GL context current and swapping in step with the display.
// On failure the reason goes to stderr and SDL is shut down.
std::optional<GlWindow> open_gl_window(const std::string& title) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1100, 860,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::cerr << "Error: " << SDL_GetError() << "\n";
        SDL_Quit();
        return std::nullopt;
    }
    SDL_SetWindowMinimumSize(window, 900, 650);
    SDL_GLContext gl = create_gl_context(window);
    if (!gl) {
        std::cerr << "Error: " << SDL_GetError() << "\n";
        SDL_DestroyWindow(window);
        SDL_Quit();
        return std::nullopt;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);
    return GlWindow{window, gl};
}

void start_imgui(const GlWindow& gl_window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is saved between runs
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(gl_window.window, gl_window.gl);
    ImGui_ImplOpenGL3_Init("#version 130");
}

// The process ends with _exit right after; tear down only what the display server sees.
// The host stays alive: an installation thread may still be asking it for a repaint.
void close_window(std::unique_ptr<SdlHost> host, SDL_Window* window) {
    ui::set_host(nullptr);
    host.release();
    SDL_DestroyWindow(window);
}

// ---------------------------------------------------------------------------------------
// The frame loop
// ---------------------------------------------------------------------------------------

// Frames are worked out only when something asks for one (FrameSchedule); idle, the loop
// sleeps in SDL's event queue, where other threads' wake events reach it too.
class FrameLoop {
public:
    FrameLoop(SDL_Window* window, SdlHost& host, MolvarApp& app)
        : window_(window), host_(host), app_(app), interval_(frame_interval(refresh_rate(window))) {
        schedule_.note(FrameSchedule::Cause::Expose);  // the first frame
    }

    void run() {
        while (running_ && !host_.close_requested) {
            if (!pump_events()) continue;
            if (!pace_to_display()) break;
            apply_rebuilds();
            log_frame(frame());
        }
    }

private:
    void handle(const SDL_Event& event) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) running_ = false;
        if (event.type == SDL_MOUSEMOTION && event.motion.windowID == SDL_GetWindowID(window_))
            pointer_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.reset();
        if (event.type == g_wake_event) {
            schedule_.note(FrameSchedule::Cause::Wake);
            return;
        }
        if (event.type == SDL_WINDOWEVENT) {
            if (event.window.windowID != SDL_GetWindowID(window_)) return;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: running_ = false; return;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED: interval_ = frame_interval(refresh_rate(window_)); break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED: schedule_.note(FrameSchedule::Cause::Expose); return;
            default: break;
            }
        }
        schedule_.note(event.type == SDL_MOUSEMOTION ? FrameSchedule::Cause::Pointer : FrameSchedule::Cause::Input);
    }

    void drain() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
    }

    // The event pump: true when the loop is to go on into a frame.
    bool pump_events() {
        // Sleep until something happens: an event, or a timed repaint falling due.
        if (!schedule_.frame_due()) {
            SDL_Event event;
            const bool got = host_.deadline ? SDL_WaitEventTimeout(&event, millis_until(*host_.deadline))
                                            : SDL_WaitEvent(&event);
            if (got) handle(event);
        }
        drain();
        if (host_.deadline && Clock::now() >= *host_.deadline) {
            host_.deadline.reset();
            schedule_.note(FrameSchedule::Cause::Timer);
        }
        // A rebuild asked for by the last frame (theme switch, a symbol met for the first time)
        // changes the texture under draw data that may not change: it is drawn regardless.
        if (!host_.pending.empty()) schedule_.note(FrameSchedule::Cause::Expose);
        return running_ && schedule_.frame_due();
    }

    // No faster than the display refreshes; what arrives meanwhile joins this frame.
    // False when the window closed while waiting.
    bool pace_to_display() {
        if (last_frame_) {
            const auto next = *last_frame_ + interval_;
            SDL_Event event;
            while (running_ && Clock::now() < next)
                if (SDL_WaitEventTimeout(&event, millis_until(next))) {
                    handle(event);
                    drain();
                }
            if (!running_) return false;
        }
        last_frame_ = Clock::now();
        return true;
    }

    // Font atlas changes must happen between frames.
    void apply_rebuilds() {
        if (host_.pending.empty()) return;
        auto pending = std::move(host_.pending);
        host_.pending.clear();
        for (auto& f : pending) f();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        release_font_build_data();
    }

    // One frame worked out; true when it was drawn.
    bool frame() {
        ImGuiIO& io = ImGui::GetIO();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        if (pointer_ && io.MousePos.x != -FLT_MAX) io.MousePos = *pointer_;
        ImGui::NewFrame();
        app_.update();
        ImGui::Render();
        ImDrawData& data = *ImGui::GetDrawData();
        const bool unchanged = shown_.matches(data);
        if (!draw_due(unchanged)) return false;
        present(data);
        if (!unchanged) shown_.take(data);
        return true;
    }

    // The draw-or-skip decision: a frame that shows what the screen already shows is not
    // drawn, unless the schedule still owes one (a paced repaint falling due soon among them).
    bool draw_due(bool unchanged) {
        const bool paced = host_.deadline && *host_.deadline - Clock::now() <= FrameSchedule::kPacedWithin;
        return schedule_.frame_done(unchanged, paced);
    }

    void present(ImDrawData& data) {
        const ImGuiIO& io = ImGui::GetIO();
        glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
                   static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
        glClearColor(0.07f, 0.07f, 0.08f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        SDL_GL_SwapWindow(window_);
    }

    void log_frame(bool drawn) {
        if (!frame_log_) return;
        *frame_log_ << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count() << " "
                    << app_.state.current_step << " " << (app_.state.rescue_mode ? 1 : 0) << " "
                    << (app_.state.current_step < app_.steps.size() &&
                                app_.steps[app_.state.current_step]->is_complete(app_.state)
                            ? 1
                            : 0)
                    << " " << (drawn ? 1 : 0) << "\n";
        frame_log_->flush();
    }

    SDL_Window* window_;
    SdlHost& host_;
    MolvarApp& app_;
    std::unique_ptr<std::ofstream> frame_log_ = open_frame_log();
    const Clock::time_point start_ = Clock::now();
    FrameSchedule schedule_;
    DrawSnapshot shown_;
    std::chrono::microseconds interval_;
    std::optional<Clock::time_point> last_frame_;
    bool running_ = true;
    // Where the last motion event put the pointer. The SDL backend asks SDL for the global pointer
    // position, which SDL's X11 layer refreshes only on raw input events: moves that come without
    // them (a warped or synthetic pointer, some virtual machines) left hover where it was.
    std::optional<ImVec2> pointer_;
};

}  // namespace

int run_window(bool demo, const std::string& title) {
    if (!start_sdl()) return 1;
    const std::optional<GlWindow> gl_window = open_gl_window(title);
    if (!gl_window) return 1;
    start_imgui(*gl_window);

    auto host = std::make_unique<SdlHost>(gl_window->window);
    ui::set_host(host.get());

    MolvarApp app(demo);
    ImGui_ImplOpenGL3_CreateDeviceObjects();  // the fonts' texture among them
    release_font_build_data();

    FrameLoop loop(gl_window->window, *host, app);
    loop.run();
    close_window(std::move(host), gl_window->window);
    return 0;
}

}  // namespace platform
