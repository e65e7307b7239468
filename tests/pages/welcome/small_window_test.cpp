// The whole window drawn headless at its smallest size, 900 x 650, in both languages: no text
// of the welcome page is cut off at the edge of its area (long check messages wrap at word
// boundaries instead), and everything of the sidebar stands inside the window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app.h"
#include "fixtures/support/headless_frame.h"
#include "i18n/i18n.h"
#include "pages/welcome/welcome_step.h"
#include "ui/theme.h"

namespace {

constexpr float kWidth = 900.0f, kHeight = 650.0f;

// A host that has a square logo, as the branding gives one.
class LogoHost : public ui::RecordingHost {
public:
    ui::Texture texture(const std::string&) override {
        return {reinterpret_cast<ImTextureID>(std::intptr_t{1}), 512.0f, 512.0f};
    }
};

class SmallWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.IniFilename = nullptr;
        ui::set_host(&host_);
    }
    void TearDown() override {
        ui::set_host(nullptr);
        ImGui::DestroyContext();
    }
    void frames(MolvarApp& app, int n = 3) {
        for (int i = 0; i < n; ++i) {
            // Thick lines drawn from the atlas would look like glyphs below.
            ImGui::GetStyle().AntiAliasedLinesUseTex = false;
            apptest::frame(app, host_);
        }
    }
    static ImGuiWindow* window_named(const char* part) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, part)) return w;
        return nullptr;
    }
    LogoHost host_;
};

// Glyph quads of a window's draw list that stick out past the right edge of their clip
// rectangle: text the window cuts off.
int cut_glyphs(const ImDrawList& list) {
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int cut = 0;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback || cmd.TextureId != atlas) continue;
        for (unsigned int i = 0; i < cmd.ElemCount; ++i) {
            const ImDrawVert& v = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i]];
            const bool glyph = v.uv.x != white.x || v.uv.y != white.y;
            if (glyph && v.pos.x > cmd.ClipRect.z + 0.5f) ++cut;
        }
    }
    return cut;
}

TEST_F(SmallWindow, WelcomeTextsWrapAndTheSidebarFitsInBothLanguages) {
    MolvarApp app(false);
    auto* welcome = static_cast<WelcomeStep*>(app.steps[0].get());
    // The longest messages the checks give, in the language the page runs them in.
    welcome->run_checks = [] {
        using checker::CheckStatus;
        return std::vector<checker::CheckResult>{
            {translate("check_internet"), translate("check_net_warn"), CheckStatus::Warn},
            {translate("check_live_sys"), translate("check_live_fail"), CheckStatus::Fail},
            {translate("check_cpu"), translate("check_cpu_warn"), CheckStatus::Warn},
        };
    };
    welcome->results_ready = false;
    welcome->on_enter(app.state);

    for (const char* language : {"tr", "en"}) {
        SCOPED_TRACE(language);
        app.state.language = language;
        frames(app);
        ASSERT_EQ(welcome->results_language, language);
        ASSERT_EQ(welcome->results.size(), 3u);

        ImGuiWindow* page = window_named("##page_scroll");
        ASSERT_TRUE(page);
        EXPECT_EQ(cut_glyphs(*page->DrawList), 0);

        // Every vertex of the sidebar, logo, theme button and version label included, is
        // inside the window; the version label is drawn.
        ImGuiWindow* sidebar = ImGui::FindWindowByName("##sidebar");
        ASSERT_TRUE(sidebar);
        float lowest = 0.0f;
        int version_vertices = 0;
        const ImU32 version = theme::color_u32(0x3C3C5A);
        for (const ImDrawVert& v : sidebar->DrawList->VtxBuffer) {
            lowest = std::max(lowest, v.pos.y);
            version_vertices += v.col == version;
        }
        EXPECT_LE(lowest, kHeight + 1.0f);  // the fringe of the panel's edge line
        EXPECT_GT(version_vertices, 0);
        EXPECT_EQ(cut_glyphs(*sidebar->DrawList), 0);
    }
}

}  // namespace
