// The application object and its frame loop, headless: an ImGui context without a backend.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app.h"
#include "fixtures/support/headless_frame.h"
#include "i18n/i18n.h"
#include "ui/host.h"

namespace fs = std::filesystem;

namespace {

struct SpyStep : InstallerStep {
    explicit SpyStep(std::vector<int>* entered, int index) : entered_(entered), index_(index) {}
    std::string name() const override { return "spy"; }
    void on_enter(GlobalState&) override { entered_->push_back(index_); }
    void show(GlobalState&) override { ++shows; }
    bool is_complete(const GlobalState&) const override { return true; }
    int shows = 0;
    std::vector<int>* entered_;
    int index_;
};

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/molvar-app-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = fs::current_path();
        fs::current_path(dir_);  // branding files of the test, if any, are found here
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void frame(MolvarApp& app) { window_.frame(app); }
    // Swaps the app's pages for spies that record every entry.
    void spy_on(MolvarApp& app) {
        for (int i = 0; i < 12; ++i) app.steps[i] = std::make_unique<SpyStep>(&entered_, i);
        app.rescue_step = std::make_unique<SpyStep>(&entered_, -1);
    }
    apptest::HeadlessWindow window_;
    ui::RecordingHost& host_ = window_.host;
    std::vector<int> entered_;
    fs::path dir_, old_;
};

TEST_F(FrameLoop, CreatorAndFirstFrame) {
    MolvarApp app(true);
    EXPECT_EQ(app.steps.size(), 12u);
    EXPECT_TRUE(app.rescue_step);
    EXPECT_EQ(app.entered_step, 0u);
    EXPECT_TRUE(app.state.demo_mode);
    EXPECT_EQ(app.loaded_language, "");
    EXPECT_TRUE(app.state.logo_dark_uri.rfind("file://", 0) == 0);
    EXPECT_TRUE(app.state.logo_dark_uri.ends_with("assets/vorna-logo-dark.png"));
    frame(app);
    EXPECT_EQ(app.loaded_language, "tr");
    EXPECT_EQ(host_.title, "MOLVAR Installation Tool");
    EXPECT_EQ(current_locale(), "tr");
}

TEST_F(FrameLoop, PageEntryOnEveryArrival) {
    MolvarApp app(false);
    spy_on(app);
    frame(app);
    EXPECT_TRUE(entered_.empty());  // page 0 was entered by the creator
    app.state.current_step = 4;
    frame(app);
    app.state.current_step = 5;
    frame(app);
    app.state.current_step = 4;
    frame(app);
    app.state.current_step = 5;
    frame(app);
    frame(app);
    EXPECT_EQ(entered_, (std::vector<int>{4, 5, 4, 5}));
    EXPECT_EQ(static_cast<SpyStep&>(*app.steps[5]).shows, 3);
}

TEST_F(FrameLoop, RescueModeFreezesThePageEntry) {
    MolvarApp app(false);
    spy_on(app);
    frame(app);
    app.state.rescue_mode = true;
    app.state.current_step = 3;  // changed while in rescue mode: not entered until it ends
    frame(app);
    EXPECT_EQ(app.entered_step, 0u);
    EXPECT_EQ(static_cast<SpyStep&>(*app.rescue_step).shows, 1);
    EXPECT_TRUE(entered_.empty());
    app.state.rescue_mode = false;
    frame(app);
    EXPECT_EQ(entered_, std::vector<int>{3});
}

TEST_F(FrameLoop, LanguageChangeReloadsBranding) {
    std::ofstream("branding_en.toml") << "[general]\ntitle = \"English title\"\nlogo_dark = \"/en.png\"\n";
    std::ofstream("branding.toml") << "[general]\ntitle = \"General\"\n"
                                      "[oem]\nenabled = true\ndefault_username = \"oem\"\n";
    MolvarApp app(false);
    EXPECT_EQ(app.state.username, "oem");
    EXPECT_EQ(app.state.hostname, "vorna-oem");
    frame(app);
    EXPECT_EQ(host_.title, "General");
    app.state.language = "en";
    frame(app);
    EXPECT_EQ(host_.title, "English title");
    EXPECT_EQ(app.state.logo_dark_uri, "file:///en.png");
    EXPECT_EQ(app.state.username, "oem");  // the preset is not applied again
}

TEST_F(FrameLoop, OemPresets) {
    std::ofstream("branding_tr.toml") << "[oem]\nenabled = true\ndefault_username = \"\"\ndefault_hostname = \"box\"\n"
                                         "default_password = \"pw\"\n";
    MolvarApp app(false);
    EXPECT_EQ(app.state.username, "");
    EXPECT_EQ(app.state.hostname, "");  // a host name only comes with a user name
    EXPECT_EQ(app.state.user_password, "pw");
    EXPECT_EQ(app.state.user_password_confirm, "pw");
}

// The navigation row stands 10 below the bottom bar's top edge (and keeps 10 below it), and the
// rescue page's return button stays inside the panel's 20-unit margin.
TEST_F(FrameLoop, PanelSpacing) {
    MolvarApp app(false);
    spy_on(app);
    frame(app);
    ImGuiWindow* bar = ImGui::FindWindowByName("##bottom_bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->Size.y, 52.0f);
    EXPECT_FLOAT_EQ(bar->DC.CursorMaxPos.y - bar->Pos.y, 10.0f + 32.0f);

    app.state.rescue_mode = true;
    frame(app);
    ImGuiWindow* rescue = ImGui::FindWindowByName("##rescue_panel");
    ASSERT_NE(rescue, nullptr);
    EXPECT_LE(rescue->DC.CursorMaxPos.y, rescue->Pos.y + rescue->Size.y - 20.0f + 0.5f);
    // 12 units below the scroll area, after the item spacing that follows it.
    ImGuiWindow* scroll = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow == rescue && (w->Flags & ImGuiWindowFlags_ChildWindow)) scroll = w;
    ASSERT_NE(scroll, nullptr);
    const float button_top = rescue->DC.CursorMaxPos.y - ImGui::GetFrameHeight();
    EXPECT_FLOAT_EQ(button_top - (scroll->Pos.y + scroll->Size.y), ImGui::GetStyle().ItemSpacing.y + 12.0f);
}

TEST_F(FrameLoop, IndexOutsideTheListDrawsNothing) {
    MolvarApp app(false);
    spy_on(app);
    app.state.current_step = 12;
    frame(app);
    EXPECT_TRUE(entered_.empty());
    EXPECT_EQ(app.entered_step, 12u);
}

}  // namespace
