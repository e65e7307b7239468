// The navigation bar's rules, and the theme button's round trip.
#include <gtest/gtest.h>

#include <imgui.h>

#include "installer/global_state.h"
#include "ui/host.h"
#include "ui/sidebar.h"
#include "ui/theme.h"

namespace {

TEST(Navigation, ButtonsByPageAndCompleteness) {
    // `complete` is the page's is_complete; on the execution page (10) that is "the run
    // finished without error".
    struct Row {
        std::size_t page;
        bool complete;
        bool cancel, back, next, next_enabled;
        std::string next_key;
    };
    const Row rows[] = {
        {0, true, true, false, true, true, "next"},
        {0, false, true, false, true, false, "next"},
        {1, true, true, true, true, true, "next"},
        {1, false, true, true, true, false, "next"},
        {5, false, true, true, true, false, "next"},
        {9, true, true, true, true, true, "next"},  // summary: Next starts the installation
        {9, false, true, true, true, false, "next"},
        {10, false, false, false, false, false, "finish_next"},
        {10, true, false, false, true, true, "finish_next"},
        {11, true, false, false, false, false, "next"},
        {11, false, false, false, false, false, "next"},
        // An index outside the list: the caller passes complete = false.
        {12, false, true, true, true, false, "next"},
    };
    for (const Row& r : rows) {
        const ui::NavigationButtons b = ui::navigation_buttons(r.page, kPageCount, r.complete);
        const std::string where = "page " + std::to_string(r.page) + (r.complete ? " complete" : " incomplete");
        EXPECT_EQ(b.cancel, r.cancel) << where;
        EXPECT_EQ(b.back, r.back) << where;
        EXPECT_EQ(b.next, r.next) << where;
        if (b.next) {
            EXPECT_EQ(b.next_enabled, r.next_enabled) << where;
            EXPECT_EQ(std::string(b.next_key), r.next_key) << where;
        }
    }
}

// A headless ImGui context with the fonts built on the CPU only.
class ThemeSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        ui::set_host(&host_);
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(1100, 860);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        ui::set_host(nullptr);
        theme::set_palette(true);
    }
    static std::uint32_t rgb(ImGuiCol c) {
        const ImVec4 v = ImGui::GetStyle().Colors[c];
        const auto ch = [](float f) { return static_cast<std::uint32_t>(f * 255.0f + 0.5f); };
        return ch(v.x) << 16 | ch(v.y) << 8 | ch(v.z);
    }
    void frame(const std::function<void()>& body) {
        host_.run_pending();  // what a click queued runs between frames, as in the window
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    ui::RecordingHost host_;
};

TEST_F(ThemeSwitch, TwoThemeTogglesRestoreTheDarkPalette) {
    GlobalState state = GlobalState::make_default();
    theme::set_palette(true);
    theme::apply(true);
    ASSERT_TRUE(state.dark_mode);
    const std::uint32_t dark[] = {theme::TEXT,     theme::TEXT_DIM,  theme::BORDER, theme::BG_DARK,
                                  theme::BG_PANEL, theme::BG_WIDGET, theme::SIDEBAR};
    EXPECT_EQ(rgb(ImGuiCol_FrameBg), 0x0B0B0Du);
    EXPECT_EQ(rgb(ImGuiCol_ButtonHovered), 0x353555u);

    // The click happens inside a frame: the style follows before the next one.
    frame([&] { ui::toggle_theme(state); });
    EXPECT_FALSE(state.dark_mode);
    EXPECT_EQ(theme::TEXT, 0x20202Au);
    EXPECT_EQ(theme::SIDEBAR, 0xE4E4EAu);
    frame([] {});
    EXPECT_FALSE(theme::is_dark());
    EXPECT_EQ(rgb(ImGuiCol_ButtonHovered), 0xD5D5E5u);
    EXPECT_EQ(rgb(ImGuiCol_FrameBg), 0xE4E4EAu);
    EXPECT_EQ(rgb(ImGuiCol_Text), 0x20202Au);

    frame([&] { ui::toggle_theme(state); });
    frame([] {});
    EXPECT_TRUE(state.dark_mode);
    EXPECT_TRUE(theme::is_dark());
    const std::uint32_t after[] = {theme::TEXT,     theme::TEXT_DIM,  theme::BORDER, theme::BG_DARK,
                                   theme::BG_PANEL, theme::BG_WIDGET, theme::SIDEBAR};
    for (std::size_t i = 0; i < std::size(dark); ++i) EXPECT_EQ(after[i], dark[i]) << "colour " << i;
    EXPECT_EQ(rgb(ImGuiCol_ButtonHovered), 0x353555u);
    EXPECT_EQ(rgb(ImGuiCol_FrameBg), 0x0B0B0Du);
    EXPECT_EQ(rgb(ImGuiCol_WindowBg), 0x121214u);
    // The fonts were rebuilt between frames and are there for the next one.
    EXPECT_NE(theme::font(14.0f), nullptr);
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
}

}  // namespace
