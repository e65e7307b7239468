// Every page, drawn in Turkish and in English, finds a text for every key it looks up:
// no page, button or console line shows a raw key, except the Turkish-only job names in English.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app.h"
#include "fixtures/support/headless_frame.h"
#include "i18n/i18n.h"
#include "ui/host.h"

namespace {

std::set<std::string>* g_misses = nullptr;
void record_miss(std::string_view key) {
    if (g_misses) g_misses->insert(std::string(key));
}

class RawKeys : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::setenv("MOLVAR_DNS_PROBE", "127.0.0.1:9", 1);
        ::setenv("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json", 1);
        g_misses = &misses_;
        i18n::set_miss_observer(record_miss);
    }
    void TearDown() override {
        i18n::set_miss_observer(nullptr);
        g_misses = nullptr;
    }
    void frame(MolvarApp& app) { window_.frame(app); }
    apptest::HeadlessWindow window_;
    std::set<std::string> misses_;
};

TEST_P(RawKeys, EveryPageHasItsTexts) {
    const std::string lang = GetParam();
    MolvarApp app(true);
    app.state.language = lang;
    for (std::size_t i = 0; i < app.steps.size(); ++i) {
        if (i == app.steps.size() - 2) continue;  // the execution page starts a run: below
        app.state.current_step = i;
        frame(app);
        frame(app);
    }
    app.state.rescue_mode = true;
    frame(app);
    frame(app);
    app.state.rescue_mode = false;
    // The execution page without a plan shows its error screen.
    app.state.current_step = app.steps.size() - 2;
    frame(app);
    frame(app);
    usleep(200 * 1000);
    frame(app);
    std::set<std::string> allowed;
    if (lang == "en") allowed = {"job_setup_lvm", "job_display_manager", "job_netinstall"};
    for (const auto& key : misses_) EXPECT_TRUE(allowed.count(key)) << "raw key on screen in " << lang << ": " << key;
}

INSTANTIATE_TEST_SUITE_P(Languages, RawKeys, ::testing::Values("tr", "en"));

}  // namespace
