// The welcome page drawn headless (an ImGui context without a window): what drawing does to
// the state, and that the probe for an installed system is not run once per frame.
#include <gtest/gtest.h>

#include "fixtures/support/headless_draw.h"
#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "pages/welcome/welcome_step.h"

using Headless = testsupport::HeadlessDraw;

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
