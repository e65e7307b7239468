// Both pages drawn headless (an ImGui context without a window): what drawing does to the
// state, and that the probe for an installed system is not run once per frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/location/location_step.h"
#include "pages/welcome/welcome_step.h"
#include "ui/theme.h"
#include "../fixtures/support/standins.h"

namespace {

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1100, 860);
        io.IniFilename = nullptr;
        theme::apply(true);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    template <typename Draw>
    void frame(Draw&& draw) {
        ImGuiIO& io = ImGui::GetIO();
        if (!io.Fonts->IsBuilt()) {
            unsigned char* px;
            int w, h;
            io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        }
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page");
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

}  // namespace

TEST_F(Headless, WelcomeReRunsChecksWhenTheLanguageChangesAndProbesAtMostOncePerSecond) {
    testsupport::TempDir tmp;
    testsupport::Standins standins;
    standins.add("blkid", "/dev/sda1  vfat\n");
    WelcomeStep page;
    int runs = 0;
    page.run_checks = [&] {
        ++runs;
        return std::vector<checker::CheckResult>{{"RAM", "4096 MB", checker::CheckStatus::Pass},
                                                 {"Internet", "none", checker::CheckStatus::Warn},
                                                 {"Live System", "missing", checker::CheckStatus::Fail}};
    };
    page.installation_probe = install_probe::CachedProbe(tmp.path() / "fstab", install_probe::run_blkid);
    GlobalState s;
    s.language = "tr";
    page.on_enter(s);
    EXPECT_EQ(runs, 1);

    for (int i = 0; i < 5; ++i) frame([&] { page.show(s); });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(standins.calls("blkid").size(), 1u);  // five frames, one blkid

    // What choosing English in the list does: the next frame runs the checks in English.
    s.language = "en";
    page.results_ready = true;
    frame([&] { page.show(s); });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(page.results_language, "en");
    EXPECT_TRUE(page.results_ready);
    EXPECT_EQ(current_locale(), "en");
    EXPECT_FALSE(s.rescue_mode);
}

TEST_F(Headless, LocationShowsAndTakesTheFallbackZoneAndDrawsBothDateModes) {
    LocationStep page;
    GlobalState s;
    s.timezone = "";
    frame([&] { page.show(s); });
    EXPECT_EQ(s.timezone, "Europe/Istanbul");
    EXPECT_TRUE(page.is_complete(s));
    s.use_ntp = false;
    s.year = 2030;
    frame([&] { page.show(s); });
    EXPECT_EQ(s.year, 2030);  // drawing alone changes no field
    EXPECT_FALSE(s.use_ntp);
    EXPECT_FALSE(page.geo_checked);  // drawing never asks the service
}
