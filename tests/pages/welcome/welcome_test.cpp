// The welcome page's rules: when the checks run, when Next is enabled, and the probe for an
// installed system (fstab, then a stand-in blkid), which reuses its answer for a second.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "pages/welcome/install_probe.h"
#include "pages/welcome/welcome_step.h"

namespace fs = std::filesystem;
using checker::CheckResult;
using checker::CheckStatus;

namespace {

std::vector<CheckResult> results_of(std::initializer_list<CheckStatus> statuses) {
    std::vector<CheckResult> r;
    for (auto s : statuses) r.push_back(CheckResult{"name", "message", s});
    return r;
}

// A page whose checks are counted and report the language they ran in.
struct CountingPage {
    CountingPage() {
        page.run_checks = [this] {
            ++runs;
            languages.push_back(current_locale());
            return results_of({CheckStatus::Pass, CheckStatus::Warn});
        };
    }
    WelcomeStep page;
    int runs = 0;
    std::vector<std::string> languages;
};

}  // namespace

TEST(WelcomePage, NextFollowsFailuresUnlessInDemo) {
    WelcomeStep page;
    GlobalState s;
    struct Case {
        std::vector<CheckResult> results;
        bool demo;
        bool complete;
    } cases[] = {
        {{}, false, false},
        {{}, true, true},
        {results_of({CheckStatus::Pass, CheckStatus::Pass}), false, true},
        {results_of({CheckStatus::Pass, CheckStatus::Warn, CheckStatus::Warn}), false, true},
        {results_of({CheckStatus::Pass, CheckStatus::Fail, CheckStatus::Warn}), false, false},
        {results_of({CheckStatus::Fail}), true, true},
    };
    for (const auto& c : cases) {
        page.results = c.results;
        s.demo_mode = c.demo;
        EXPECT_EQ(page.is_complete(s), c.complete) << c.results.size() << " demo=" << c.demo;
    }
}

TEST(WelcomePage, NextOverTheRealChecksOfThisMachine) {
    // This machine is no live medium, so the live-system check fails: only demo mode passes.
    testsupport::Standins standins;
    standins.add("lsblk", "sda 64424509440\n");
    WelcomeStep page;
    GlobalState s;
    s.language = "en";
    page.on_enter(s);
    ASSERT_EQ(page.results.size(), 7u);
    EXPECT_EQ(page.results[5].status, CheckStatus::Fail);
    EXPECT_FALSE(page.is_complete(s));
    s.demo_mode = true;
    EXPECT_TRUE(page.is_complete(s));
}

TEST(WelcomePage, ChecksRunOnFirstEntryOnLanguageChangeAndOnRecheck) {
    CountingPage p;
    GlobalState s;
    s.language = "tr";
    EXPECT_FALSE(p.page.results_ready);
    p.page.on_enter(s);
    EXPECT_EQ(p.runs, 1);
    EXPECT_TRUE(p.page.results_ready);
    EXPECT_EQ(p.page.results_language, "tr");
    EXPECT_EQ(p.page.results.size(), 2u);

    p.page.on_enter(s);  // back on the page, same language
    EXPECT_EQ(p.runs, 1);

    s.language = "en";
    p.page.on_enter(s);
    EXPECT_EQ(p.runs, 2);
    EXPECT_EQ(p.page.results_language, "en");

    p.page.results_ready = false;  // what Recheck does before entering again
    p.page.on_enter(s);
    EXPECT_EQ(p.runs, 3);

    // A language the location page set, with no texts of its own, runs them again too.
    s.language = "de";
    p.page.on_enter(s);
    EXPECT_EQ(p.runs, 4);
    // Each run happened with the interface language set to the page's language.
    EXPECT_EQ(p.languages, (std::vector<std::string>{"tr", "en", "en", "de"}));
    set_current_locale("en");
}

TEST(WelcomePage, NameAndLanguageEntries) {
    set_current_locale("tr");
    WelcomeStep page;
    EXPECT_EQ(page.name(), "Hoş Geldiniz");
    set_current_locale("en");
    EXPECT_EQ(page.name(), "Welcome");
    ASSERT_EQ(welcome_languages().size(), 2u);
    EXPECT_STREQ(welcome_languages()[0].value, "tr");
    EXPECT_STREQ(welcome_languages()[0].label, "\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7  T\xC3\xBCrk\xC3\xA7" "e");
    EXPECT_STREQ(welcome_languages()[1].value, "en");
    EXPECT_STREQ(welcome_languages()[1].label, "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8  English");
    EXPECT_STREQ(welcome_language_label("tr"), welcome_languages()[0].label);
    EXPECT_STREQ(welcome_language_label("en"), welcome_languages()[1].label);
    EXPECT_STREQ(welcome_language_label("de"), welcome_languages()[1].label);
}

// ---- the probe for an installed system --------------------------------------------------------

TEST(InstallProbe, ListingsTable) {
    struct Case {
        const char* listing;
        bool found;
    } cases[] = {
        {"device     fs_type label    mount point    UUID\n"
         "---------------------------------------------\n"
         "/dev/sda1  vfat             (not mounted)  1234-ABCD\n"
         "/dev/sda2  swap             (not mounted)  5c1e...\n",
         false},
        {"/dev/sda3  ext4   root   (not mounted)  0a1b\n", true},
        {"/dev/vdb1  btrfs  data   /srv  77aa\r\n", true},
        {"/dev/vdc1  xfs  (not mounted)\n", true},
        {"/dev/sdd1  EXT4\n", false},  // the match is case-sensitive
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(install_probe::lists_linux_file_system(c.listing), c.found) << c.listing;
}

TEST(InstallProbe, FstabFirstThenBlkid) {
    testsupport::TempDir tmp;
    testsupport::Standins standins;
    const fs::path fstab = tmp.path() / "mnt/etc/fstab";

    standins.add("blkid", "/dev/sda1  vfat  (not mounted)\n/dev/sda2  swap  (not mounted)\n");
    EXPECT_FALSE(install_probe::find_installation(fstab, install_probe::run_blkid));
    ASSERT_EQ(standins.calls("blkid").size(), 1u);
    EXPECT_EQ(standins.calls("blkid")[0].args, (std::vector<std::string>{"-o", "list"}));

    // Its exit status is not looked at.
    standins.add("blkid", "/dev/sda3  ext4  (not mounted)\n", "", 2);
    EXPECT_TRUE(install_probe::find_installation(fstab, install_probe::run_blkid));

    // With the fstab present blkid is not started at all.
    fs::create_directories(fstab.parent_path());
    std::ofstream(fstab) << "# fstab\n";
    const auto calls = standins.calls("blkid").size();
    EXPECT_TRUE(install_probe::find_installation(fstab, install_probe::run_blkid));
    EXPECT_EQ(standins.calls("blkid").size(), calls);

    // A blkid that cannot be started finds nothing.
    EXPECT_FALSE(install_probe::find_installation(tmp.path() / "none", [] { return sys::ProcessResult{}; }));
}

TEST(InstallProbe, AnswerIsReusedForOneSecond) {
    testsupport::TempDir tmp;
    testsupport::Standins standins;
    standins.add("blkid", "/dev/sda1  vfat\n");
    install_probe::CachedProbe probe(tmp.path() / "fstab", install_probe::run_blkid);
    const auto t0 = install_probe::CachedProbe::Clock::now();

    EXPECT_FALSE(probe.installed(t0));
    EXPECT_FALSE(probe.installed(t0 + std::chrono::milliseconds(16)));  // the next frames
    EXPECT_FALSE(probe.installed(t0 + std::chrono::milliseconds(999)));
    EXPECT_EQ(standins.calls("blkid").size(), 1u);

    standins.add("blkid", "/dev/sdb1  ext4\n");  // a disk was plugged in
    EXPECT_TRUE(probe.installed(t0 + std::chrono::seconds(1)));
    EXPECT_EQ(standins.calls("blkid").size(), 2u);

    probe.reset();
    EXPECT_TRUE(probe.installed(t0 + std::chrono::milliseconds(1001)));
    EXPECT_EQ(standins.calls("blkid").size(), 3u);
}
