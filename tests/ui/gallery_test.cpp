// A window that shows the shell's frame around a sheet of every symbol, text style and widget
// look, for looking at under Xvfb. Skipped unless MOLVAR_UI_GALLERY is set:
//   MOLVAR_UI_GALLERY=1 [MOLVAR_GALLERY_STEP=n] [MOLVAR_GALLERY_COMPLETE=0] [MOLVAR_GALLERY_LIGHT=1]
//   test_ui --gtest_filter=Gallery.*
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb_image.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui_stdlib.h>

#include "i18n/i18n.h"
#include "installer/global_state.h"
#include "ui/host.h"
#include "ui/sidebar.h"
#include "ui/theme.h"

namespace {

// Opens a window that draws the sidebar, the navigation bar and one sheet of text, symbols and
// widgets until the user closes it. Environment variables, read through a helper that treats an
// empty value as unset, choose the language, page, palette, logos and completeness. A host
// subclass turns file URIs into GL textures and turns a close request into a flag that the frame
// loop tests. Work queued on the host runs between frames, never inside one. The twelve pages
// share one sheet and differ only in their names.
const char* env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

class GalleryHost : public ui::RecordingHost {
public:
    // Closing only sets this flag: the current frame still finishes, and the loop then ends in the
    // ordered teardown below.
    bool quit = false;
    void close() override { quit = true; }
    // Needs the GL context to be current, since it may create a texture. Each URI is tried once: a
    // failed load stores the default Texture too, so a missing image does not hit the disk again
    // on every frame.
    ui::Texture texture(const std::string& uri) override {
        auto it = cache_.find(uri);
        if (it != cache_.end()) return it->second;
        ui::Texture t;
        int w = 0, h = 0, n = 0;
        if (uri.rfind("file://", 0) == 0) {
            // The final 4 makes stb return RGBA whatever the file holds, which is what the GL_RGBA
            // upload below reads.
            if (unsigned char* px = stbi_load(uri.substr(7).c_str(), &w, &h, &n, 4)) {
                GLuint id = 0;
                glGenTextures(1, &id);
                glBindTexture(GL_TEXTURE_2D, id);
                // GL's default minifying filter expects mipmaps. None are uploaded, so without
                // this line the texture would be incomplete and not sample properly.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
                stbi_image_free(px);
                t = {reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)), float(w), float(h)};
            }
        }
        cache_.emplace(uri, t);
        return t;
    }

private:
    std::map<std::string, ui::Texture> cache_;
};

// A page with a real page's title and a completeness the gallery chooses.
class SheetStep : public InstallerStep {
public:
    SheetStep(std::string key, bool complete) : key_(std::move(key)), complete_(complete) {}
    // Translated on each call, so the name follows the current locale. The location page joins two
    // texts with " / ".
    std::string name() const override {
        return key_ == "location" ? translate("location") + " / " + translate("datetime") : translate(key_);
    }
    void show(GlobalState&) override;
    // Ignores the state: what the constructor was given holds for the whole run, whatever is
    // clicked on the sheet.
    bool is_complete(const GlobalState&) const override { return complete_; }

private:
    std::string key_;
    bool complete_;
};

void SheetStep::show(GlobalState&) {
    // These symbols lie above U+FFFF, and each flag at the end is a pair of code points. The next
    // string stays within U+FFFF, with the warning sign both bare and followed by a variation
    // selector. Built once, not on every frame.
    static const std::string above = "🌙 🛟 👁 🙈 🔒 🌐 🗑 🔐 🔄 🔍 📋 🆘 📂 🔧 💻 📜 🇹🇷 🇺🇸";
    static const std::string bmp = "▶ ✓ ✗ ⚠ ⚠️ ❌ ✅ ☀ ➕ ✔ ➔ ← → ↩ ↳ − … ▲ ▼ ▂▄▆█ Ω";
    static const std::string letters = "Çç Ğğ İı Öö Şş Üü — Kurulum başarıyla tamamlandı";
    section_heading(translate("welcome_title"));
    for (float size : {11.0f, 14.0f, 18.0f, 24.0f, 32.0f}) {
        theme::label(std::to_string(int(size)) + ": " + above, size);
    }
    theme::label("14 strong: " + above, 14.0f, true);
    theme::label(bmp, 14.0f);
    theme::label(bmp, 20.0f, true, theme::ACCENT, true);
    theme::label(letters, 16.0f);
    theme::label(letters, 16.0f, true, theme::TEXT_DIM, true);
    // Each PushFont needs its PopFont, or the rest of the sheet would stay in the mono font.
    ImGui::PushFont(theme::mono_font());
    ui::text("mono 13: ▶ job ✓ done ✗ failed ⚠ warn ❌ 🔄 " + letters);
    ImGui::PopFont();
    theme::space(6);
    success_box("Kurulum başarıyla tamamlandı 🇹🇷");
    warning_box("İnternet bağlantısı bulunamadı");
    error_box("Disk bulunamadı 🗑");
    error_box("");
    theme::space(6);
    theme::button("🔄 " + translate("next") + "##a", theme::default_look());
    ImGui::SameLine();
    theme::button(translate("back") + "##b", theme::outline_look());
    ImGui::SameLine();
    // This button and the disabled one below show the same text, so the part after "##" keeps
    // their ImGui ids apart.
    theme::button(translate("next") + "##c", theme::accent_look());
    ImGui::SameLine();
    ImGui::BeginDisabled();
    theme::button(translate("next") + "##d", theme::outline_look());
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button(ui::tr("cancel").c_str());
    // ImGui writes edits back through these pointers, so the values must outlive the frame. Being
    // static they are also shared by all pages: text typed on one is still there on the next.
    static bool check = true;
    static std::string field = "vorna ğüşiöç";
    static int choice = 0;
    ImGui::Checkbox(glyphs::display("🔐 LUKS").c_str(), &check);
    ImGui::SameLine();
    ImGui::RadioButton("ext4", &choice, 0);
    ImGui::SameLine();
    ImGui::RadioButton("btrfs", &choice, 1);
    ImGui::SetNextItemWidth(240);
    ImGui::InputText("##field", &field);
    ImGui::SameLine();
    // With no overlay text given, ImGui writes the percentage itself, here 60%. A height of 0
    // means the usual frame height.
    ImGui::ProgressBar(0.6f, ImVec2(200, 0));
    theme::label(std::string("dark style: ") + (theme::is_dark() ? "yes" : "no"), 12.0f, false, theme::TEXT_DIM, true);
}

// The caller must call ImGui::End whatever this returns; the result only tells whether drawing the
// contents is worthwhile.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, std::uint32_t fill, ImVec2 padding, float border) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::color(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::color(theme::BORDER));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const bool open = ImGui::Begin(id, nullptr,
                                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already taken up the padding, border and colours, so they can be popped here and
    // do not leak into the widgets inside. The counts must match the pushes above: three
    // variables, two colours.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return open;
}

TEST(Gallery, Window) {
    // Tests only for presence, so any value, even "0", opens the window.
    if (!std::getenv("MOLVAR_UI_GALLERY")) GTEST_SKIP() << "a window for looking at; set MOLVAR_UI_GALLERY";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_Window* window = SDL_CreateWindow("molvar gallery", 0, 0, 1100, 860, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    // Without an ini file, no window layout is read from or written to disk.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 130");
    GalleryHost host;
    ui::set_host(&host);

    set_current_locale(env("MOLVAR_GALLERY_LANG", "tr"));
    GlobalState state = GlobalState::make_default();
    // Counts from 0, so the default 4 is the network page. Text that is not a number gives 0, the
    // welcome page.
    state.current_step = std::strtoul(env("MOLVAR_GALLERY_STEP", "4"), nullptr, 10);
    state.logo_dark_uri = env("MOLVAR_GALLERY_LOGO_DARK", "");
    state.logo_light_uri = env("MOLVAR_GALLERY_LOGO_LIGHT", "");
    // Only the exact text "1" counts as complete; "yes" would give incomplete pages.
    const bool complete = std::string(env("MOLVAR_GALLERY_COMPLETE", "1")) == "1";
    state.dark_mode = std::string(env("MOLVAR_GALLERY_LIGHT", "0")) != "1";
    theme::set_palette(state.dark_mode);
    theme::apply(state.dark_mode);

    ui::StepList steps;
    // The order matters: the navigation rules go by index, with the summary at 9, execution at 10
    // and finish at 11.
    for (const char* key : {"welcome", "location", "license", "keyboard", "network", "partition", "users",
                            "bootloader", "display_manager", "summary", "execution", "finish"})
        steps.push_back(std::make_unique<SheetStep>(key, complete));

    while (!host.quit) {
        SDL_Event e;
        // Sleeps until an event comes, but at most 100 ms, so the window is still redrawn about
        // ten times a second when idle. The inner loop empties the queue before the next frame is
        // drawn.
        if (SDL_WaitEventTimeout(&e, 100)) {
            do {
                ImGui_ImplSDL2_ProcessEvent(&e);
                if (e.type == SDL_QUIT) host.quit = true;
            } while (SDL_PollEvent(&e));
        }
        // Queued work such as a theme change may rebuild the font atlas, which must not happen
        // inside a frame. The GL copy of the atlas is then replaced, or glyphs would be drawn from
        // the old texture.
        if (host.pending) {
            host.run_pending();
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        // Taken once per frame, so that all three panels show the same page even if a click
        // changes current_step midway.
        const std::size_t frame_step = state.current_step;
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        // The panels tile the window: at 1100 by 860 the sidebar is 195 by 860, the bar 905 by 52
        // and the central panel 905 by 808.
        if (begin_panel("##sidebar", ImVec2(0, 0), ImVec2(195, size.y), theme::SIDEBAR, ImVec2(0, 0), 0.0f))
            ui::draw_sidebar(state, steps, frame_step);
        ImGui::End();
        if (begin_panel("##bottom", ImVec2(195, size.y - 52), ImVec2(size.x - 195, 52), theme::BG_PANEL, ImVec2(0, 0),
                        1.0f)) {
            theme::space(10);
            ui::draw_navigation_bar(state, steps, frame_step);
        }
        ImGui::End();
        if (begin_panel("##central", ImVec2(195, 0), ImVec2(size.x - 195, size.y - 52), theme::BG_DARK,
                        ImVec2(20, 20), 0.0f)) {
            // The step from the environment is not limited to the list: with 12 pages, index 12
            // leaves this panel empty.
            if (frame_step < steps.size()) steps[frame_step]->show(state);
        }
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, int(size.x), int(size.y));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
    }
    // Cleared first, since the host is a local of this test. The backends then shut down while the
    // ImGui and GL contexts they use still exist.
    ui::set_host(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
