// Host name, locale, time zone, date and keyboard: the files they leave in the target, the
// commands they run inside it, and what they do when something is missing.
#include "jobs/system_jobs.h"

#include "config_support.h"
#include "privilege.h"

using namespace cfgtest;
using testsupport::DemoModeGuard;
using testsupport::FakeSleeper;

// ---- host name ---------------------------------------------------------------------------

TEST(Hostname, WritesBothFilesAndLogsEachPath) {
    Target t;
    t.mkdir("etc");
    Tools tools;
    // The target gets only etc, so both files are new. The logged paths include the target root,
    // which shows that the target's files are meant and not those of the running system.
    ConfigureHostnameJob job(t.root(), "vorna-pc");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    expect_tree_matches(t, "hostname");
    EXPECT_EQ(run.logs, (std::vector<std::string>{"Yazılıyor: " + t.root() + "/etc/hostname",
                                                  "Yazılıyor: " + t.root() + "/etc/hosts"}));
    EXPECT_TRUE(tools.s.calls().empty());
}

TEST(Hostname, MissingEtcFailsWithTheHostnameText) {
    Target t;
    // etc is not created by the job. /etc/hostname is written before /etc/hosts, so the error
    // names the former.
    ConfigureHostnameJob job(t.root(), "vorna-pc");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "/etc/hostname yazılamadı: No such file or directory");
}

// An absolute link in the copied tree points into the installed system, never onto the
// live system that runs the installer.
TEST(Hostname, AnAbsoluteLinkInTheTargetResolvesInsideIt) {
    Target t;
    TempDir outside;
    // For a temporary directory /tmp/x, the link in the target points to /tmp/x/hostname. Resolved
    // inside the target, it means T/tmp/x/hostname, where T is the target root.
    const fs::path live_file = outside.path() / "hostname";
    testsupport::detail::write_file(live_file, "live-machine\n");
    t.mkdir("etc");
    fs::create_symlink(live_file, t.path("etc/hostname"));
    // substr(1) drops the leading slash to make the path relative to the target. The directory has
    // to exist there, because the job creates the file a link leads to but not the directories
    // above it.
    t.mkdir(outside.path().string().substr(1));  // the same path inside the target

    ConfigureHostnameJob job(t.root(), "vorna-pc");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    // Both sides are checked: the outside file keeps its text and the new name appears at the same
    // path inside the target. Either check alone would miss a write to the wrong place.
    EXPECT_EQ(read_file(live_file), "live-machine\n");
    EXPECT_EQ(t.read(live_file.string().substr(1)), "vorna-pc\n");
}

// ---- locale ------------------------------------------------------------------------------

TEST(Locale, ActivatesEveryMatchingEntryAndRunsLocaleGen) {
    Target t;
    t.seed("locale_tr");
    // 03locale is written only into an env.d directory that already exists; the next test leaves
    // the directory out.
    t.mkdir("etc/env.d");
    Tools tools;
    ConfigureLocaleJob job(t.root(), "tr_TR.UTF-8");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    expect_tree_matches(t, "locale_tr");
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{{"locale-gen"}}));
    // The order matters: locale.gen has to be updated before locale-gen runs, since that program
    // builds the locales listed in it.
    EXPECT_EQ(run.logs, (std::vector<std::string>{
                            "Yazılıyor: " + t.root() + "/etc/locale.conf",
                            "Yazılıyor: " + t.root() + "/etc/env.d/03locale",
                            "Güncelleniyor: " + t.root() + "/etc/locale.gen",
                            "locale-gen çalıştırılıyor…",
                        }));
}

TEST(Locale, MissingListAndEnvDirectoryStillGiveALocaleGenRun) {
    Target t;
    // Only etc exists, so there is neither a locale.gen to edit nor an env.d to write into.
    // Neither absence is an error, and locale-gen still runs once.
    t.mkdir("etc");
    Tools tools;
    ConfigureLocaleJob job(t.root(), "en_US.UTF-8");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    expect_tree_matches(t, "locale_missing");
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{{"locale-gen"}}));
}

TEST(Locale, LineEditsCoverPrefixesWhiteSpaceAndStrayBytes) {
    struct Case {
        std::string in, locale, out;
    };
    // The text is rebuilt line by line and always ends in a newline. "#a\r\n#b" with the locale
    // "x" loses its carriage return and gains a final newline, but both hashes stay because
    // neither entry starts with "x".
    const std::vector<Case> cases = {
        {"", "tr_TR.UTF-8", "\n"},
        {"\n", "tr_TR.UTF-8", "\n"},
        {"#a\r\n#b", "x", "#a\n#b\n"},
        // a locale without encoding is a prefix of several entries: all become active
        {"#tr_TR.UTF-8 UTF-8\n#tr_TR ISO-8859-9\n#en_US UTF-8\n", "tr_TR",
         "tr_TR.UTF-8 UTF-8\ntr_TR ISO-8859-9\n#en_US UTF-8\n"},
        // Unicode white space after the hashes (a no-break space) is white space too
        {"#\xC2\xA0tr_TR.UTF-8 UTF-8\n", "tr_TR.UTF-8", "tr_TR.UTF-8 UTF-8\n"},
        // bytes that are not UTF-8 survive untouched
        {"#\xFF tr_TR.UTF-8 UTF-8\n# caf\xE9\n", "tr_TR.UTF-8", "#\xFF tr_TR.UTF-8 UTF-8\n# caf\xE9\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(activate_locale_lines(c.in, c.locale), c.out) << c.in;
}

TEST(Locale, LocaleGenFailureEndsTheJobWithItsText) {
    Target t;
    t.mkdir("etc");
    Tools tools;
    // The spaces in front and the newline at the end are cut from the reported error. Unlike a
    // failing hwclock, a failing locale-gen ends the job, because the chosen locale would not be
    // available.
    tools.add("locale-gen", "", "  locale-gen: no such locale\n", 1);
    ConfigureLocaleJob job(t.root(), "xx_XX.UTF-8");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "locale-gen: no such locale");
}

TEST(Locale, AnExistingListThatCannotBeReadIsNeitherReplacedNorPassedOver) {
    Target t;
    t.mkdir("etc/env.d");
    t.write("etc/locale.gen", "#tr_TR.UTF-8 UTF-8\nde_DE.UTF-8 UTF-8\n");
    Tools tools;
    JobRun run;
    {
        // As root, the guard acts as an ordinary user in this block only, so the checks after it
        // run as root again.
        Unreadable guard(t, "etc/locale.gen");
        ConfigureLocaleJob job(t.root(), "tr_TR.UTF-8");
        run = run_job(job);
    }
    ASSERT_FALSE(run.result);
    // The read fails, but the error has the same wording as a failed write of that file. The job
    // stops there, so locale-gen must not run on a list that was not updated.
    EXPECT_EQ(run.result.error(), "/etc/locale.gen yazılamadı: Permission denied");
    EXPECT_EQ(t.read("etc/locale.gen"), "#tr_TR.UTF-8 UTF-8\nde_DE.UTF-8 UTF-8\n");
    EXPECT_TRUE(tools.chroot_calls(t.root()).empty());
}

TEST(Locale, DemoModeWritesTheFilesAndOnlyPretendsToRunLocaleGen) {
    // Both objects act until the end of the test. The sleeper adds up the requested waiting time
    // instead of spending it.
    DemoModeGuard demo(true);
    FakeSleeper sleeper;
    Target t;
    t.seed("locale_tr");
    t.mkdir("etc/env.d");
    Tools tools;
    ConfigureLocaleJob job(t.root(), "tr_TR.UTF-8");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    expect_tree_matches(t, "locale_tr");
    EXPECT_TRUE(tools.s.calls().empty());
    // The 2000 milliseconds are the waiting time asked for in place of the one locale-gen run. The
    // files are still written, so the same golden tree applies as in the real run.
    EXPECT_EQ(sleeper.total(), std::chrono::milliseconds(2000));
}

// ---- time zone ---------------------------------------------------------------------------

TEST(Timezone, ReplacesWhateverIsThereWithTheZoneLink) {
    // The starting states are no entry, a plain file and a link to another zone. In the last case
    // the link itself has to be replaced: writing through it would change the zone file it points
    // to.
    for (const std::string existing : {"none", "file", "link"}) {
        Target t;
        t.mkdir("etc");
        if (existing == "file") t.write("etc/localtime", "TZif old");
        if (existing == "link") fs::create_symlink("/usr/share/zoneinfo/UTC", t.path("etc/localtime"));
        Tools tools;
        ConfigureTimezoneJob job(t.root(), "Europe/Istanbul");
        auto run = run_job(job);
        ASSERT_TRUE(run.result) << existing << ": " << run.result.error();
        // The zone file need not exist on this machine: the link is made all the same.
        EXPECT_EQ(fs::read_symlink(t.path("etc/localtime")), "/usr/share/zoneinfo/Europe/Istanbul") << existing;
        // hwclock runs inside the target, after the link is in place.
        EXPECT_EQ(tools.chroot_calls(t.root()), (Args{{"hwclock", "--systohc"}}));
        EXPECT_EQ(run.logs, (std::vector<std::string>{
                                "ln -sf /usr/share/zoneinfo/Europe/Istanbul " + t.root() + "/etc/localtime",
                                "hwclock --systohc çalıştırılıyor…",
                                "hwclock senkronize edildi.",
                            }));
    }
}

TEST(Timezone, FailingHwclockIsOnlyAWarning) {
    Target t;
    t.mkdir("etc");
    Tools tools;
    tools.add("hwclock", "", "hwclock: cannot access the RTC\n", 1);
    ConfigureTimezoneJob job(t.root(), "UTC");
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    // The count is asserted first because the next line reads the third entry directly.
    ASSERT_EQ(run.logs.size(), 3u);
    EXPECT_EQ(run.logs[2], "⚠ hwclock uyarısı (kritik değil): hwclock: cannot access the RTC");
}

TEST(Timezone, NoEtcFailsWithTheLinkText) {
    Target t;
    Tools tools;
    ConfigureTimezoneJob job(t.root(), "UTC");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    // The link comes first and its failure ends the job, so hwclock is not run. A clock failure,
    // in contrast, is only a warning.
    EXPECT_EQ(run.result.error(), "localtime symlink: No such file or directory");
    EXPECT_TRUE(tools.s.calls().empty());
}

// ---- date and time -----------------------------------------------------------------------

TEST(DateTime, NetworkTimeRunsOnlyTheTwoSystemctlCommands) {
    Target t;
    Tools tools;
    // The answer applies to each systemctl call. enable fails, but start is still tried, and
    // neither failure is logged or ends the job.
    tools.add("systemctl", "", "System has not been booted with systemd\n", 1);
    ConfigureDateTimeJob job(t.root(), 2026, 5, 26, 12, 0, true);
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{{"systemctl", "enable", "systemd-timesyncd"},
                                                  {"systemctl", "start", "systemd-timesyncd"}}));
    EXPECT_EQ(run.logs, (std::vector<std::string>{"NTP etkinleştiriliyor…"}));
}

TEST(DateTime, ManualDateIsOneArgumentAndFailuresAreSilent) {
    Target t;
    Tools tools;
    tools.add("date", "", "date: cannot set date\n", 1);
    tools.add("hwclock", "", "no rtc\n", 1);
    // The final argument chooses between network time (true) and the given date (false). In the
    // test above the date values are passed too, but no date command runs.
    ConfigureDateTimeJob job(t.root(), 2026, 5, 26, 12, 0, false);
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    // The date and time contain a space but stay a single argument, as date -s expects. hwclock
    // follows even though date failed.
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{{"date", "-s", "2026-05-26 12:00:00"}, {"hwclock", "--systohc"}}));
    EXPECT_EQ(run.logs, (std::vector<std::string>{"Manuel tarih/saat ayarlanıyor…"}));
}

TEST(DateTime, DateTextPadsToAtLeastFourAndTwoDigits) {
    // The numbers are padded but not checked or cut. The minus sign counts towards the width of
    // four, so -5 becomes "-005", while 12345 and the month 100 keep all their digits. The seconds
    // are always 00.
    EXPECT_EQ(format_date_argument(2026, 5, 26, 12, 0), "2026-05-26 12:00:00");
    EXPECT_EQ(format_date_argument(999, 1, 2, 3, 4), "0999-01-02 03:04:00");
    EXPECT_EQ(format_date_argument(12345, 12, 31, 23, 59), "12345-12-31 23:59:00");
    EXPECT_EQ(format_date_argument(-5, 100, 7, 8, 9), "-005-100-07 08:09:00");
}

// ---- keyboard ----------------------------------------------------------------------------

TEST(Keyboard, LayoutWithVariantWritesAllThreeFiles) {
    Target t;
    // The file in conf.d is written only when that directory exists. X11/xorg.conf.d is different:
    // the job makes it itself, so the test does not prepare it.
    t.mkdir("etc/conf.d");
    Tools tools;
    ConfigureKeyboardJob job(t.root(), "tr", "f");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    expect_tree_matches(t, "keyboard_variant");
    EXPECT_TRUE(tools.calls_of("mkdir").empty());  // made in the target, not by a command
    EXPECT_TRUE(tools.chroot_calls(t.root()).empty());
    EXPECT_EQ(run.logs, (std::vector<std::string>{
                            "Yazılıyor: " + t.root() + "/etc/vconsole.conf",
                            "Yazılıyor: " + t.root() + "/etc/conf.d/tarsel",
                            "Yazılıyor: " + t.root() + "/etc/X11/xorg.conf.d/00-keyboard.conf",
                        }));
}

// An empty variant leaves its line out of the keyboard file instead of writing an empty value.
// With no conf.d the second file is skipped without an error.
TEST(Keyboard, NoVariantGivesFiveLinesAndAMissingConfDIsSkipped) {
    Target t;
    t.mkdir("etc");
    Tools tools;
    ConfigureKeyboardJob job(t.root(), "us", "");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    expect_tree_matches(t, "keyboard_plain");
}

TEST(Keyboard, FailingDirectoryCreationEndsTheJobWithItsText) {
    Target t;
    // This write makes etc as well, so the earlier files have their directory and the failure
    // comes from X11 alone. The last check shows that the file in the way is not removed to make
    // room.
    t.write("etc/X11", "a file where the directory goes");
    Tools tools;
    ConfigureKeyboardJob job(t.root(), "tr", "");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), t.root() + "/etc/X11/xorg.conf.d oluşturulamadı: Not a directory");
    EXPECT_EQ(t.read("etc/X11"), "a file where the directory goes");
}

// In demo mode the job does not make xorg.conf.d but still tries to write the file in it. Without
// the directory the job therefore fails at the write, not at the creation.
TEST(Keyboard, DemoModeNeedsTheX11DirectoryToExistAlready) {
    DemoModeGuard demo(true);
    FakeSleeper sleeper;
    {
        Target t;
        t.mkdir("etc");
        Tools tools;
        ConfigureKeyboardJob job(t.root(), "tr", "");
        auto run = run_job(job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), "xorg keyboard conf yazılamadı: No such file or directory");
        // Files written before the failure stay in place; the job does not undo them.
        EXPECT_EQ(t.read("etc/vconsole.conf"), "KEYMAP=tr\nFONT=ter-v16n\n");
        EXPECT_TRUE(tools.s.calls().empty());
    }
    {
        Target t;
        // With the directory made beforehand, the same job succeeds in demo mode and writes the
        // real file.
        t.mkdir("etc/X11/xorg.conf.d");
        Tools tools;
        ConfigureKeyboardJob job(t.root(), "tr", "");
        auto run = run_job(job);
        ASSERT_TRUE(run.result) << run.result.error();
        EXPECT_TRUE(t.exists("etc/X11/xorg.conf.d/00-keyboard.conf"));
    }
}
