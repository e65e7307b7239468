// Display manager configuration, the post-install tools and the extra packages.
#include "jobs/post_jobs.h"

#include "config_support.h"
#include "privilege.h"

using namespace cfgtest;

// ---- display manager ---------------------------------------------------------------------

TEST(DisplayManager, EachManagerWithAndWithoutAutologinWritesItsGoldenFile) {
    // golden names one tree used twice: t.seed lays its starting files into the target and
    // expect_tree_matches compares the target with the expected result. dirs lists directories
    // made by hand after seeding, because the sddm and lightdm paths need their parent directory
    // to exist already.
    struct Case {
        std::string golden, dm, desktop;
        bool autologin;
        std::vector<std::string> dirs;
    };
    // The missing cases differ from their neighbours only in the absent lightdm.conf.
    // lightdm_plain_missing shows that the file is written even when autologin is off and there is
    // nothing to put in it.
    const std::vector<Case> cases = {
        {"sddm_autologin", "sddm", "plasma", true, {"etc"}},
        {"sddm_plain", "sddm", "plasma", false, {}},  // an existing file is replaced whole
        {"lightdm_autologin", "lightdm", "xfce", true, {}},  // a second [Seat:*] on a line of its own
        {"lightdm_autologin_missing", "lightdm", "xfce", true, {"etc/lightdm"}},
        {"lightdm_plain", "lightdm", "xfce", false, {}},  // written back unchanged
        {"lightdm_plain_missing", "lightdm", "xfce", false, {"etc/lightdm"}},  // an empty file
        {"gdm_autologin", "gdm", "gnome", true, {"etc"}},  // etc/gdm is created
        {"gdm_plain", "gdm", "gnome", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        Target t;
        t.seed(c.golden);
        for (const auto& d : c.dirs) t.mkdir(d);
        Tools tools;
        ConfigureDisplayManagerJob job(t.root(), c.dm, "ayse", c.desktop, c.autologin);
        auto run = run_job(job);
        ASSERT_TRUE(run.result) << run.result.error();
        expect_tree_matches(t, c.golden);
        EXPECT_EQ(run.logs, (std::vector<std::string>{"Ekran yöneticisi yapılandırılıyor: " + c.dm,
                                                      "✓ Ekran yöneticisi yapılandırması tamamlandı"}));
        EXPECT_TRUE(tools.s.calls().empty());
    }
}

// Names are matched in their exact letter case, so "SDDM" and "LightDM" count as unknown, just
// like "xdm" and the empty string. The job still succeeds, because a wrong name here must not end
// the installation.
TEST(DisplayManager, UnknownNamesOnlyWarnAndTouchNothing) {
    for (const std::string dm : {"SDDM", "LightDM", "xdm", ""}) {
        Target t;
        t.mkdir("etc/lightdm");
        ConfigureDisplayManagerJob job(t.root(), dm, "ayse", "plasma", true);
        auto run = run_job(job);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(run.logs, (std::vector<std::string>{"Ekran yöneticisi yapılandırılıyor: " + dm,
                                                      "⚠ Bilinmeyen ekran yöneticisi: " + dm,
                                                      "✓ Ekran yöneticisi yapılandırması tamamlandı"}));
        // etc/lightdm was made above and yet the snapshot is empty: it holds files only, not
        // directories. The check therefore means that no file was written.
        EXPECT_TRUE(snapshot(t.path("")).empty()) << dm;
    }
}

TEST(DisplayManager, WriteFailuresNameTheirFile) {
    struct Case {
        std::string dm, expected;
    };
    const std::vector<Case> cases = {
        {"sddm", "sddm.conf yazılamadı: Not a directory"},
        {"lightdm", "lightdm.conf yazılamadı: Not a directory"},
        {"gdm", "gdm/custom.conf yazılamadı: Not a directory"},
    };
    for (const auto& c : cases) {
        Target t;
        // A plain file in the place of etc makes every path below it fail with "Not a directory".
        // Unlike permission bits, this also stops root, so the test gives the same result for any
        // user.
        t.write("etc", "a file where the directory should be");
        ConfigureDisplayManagerJob job(t.root(), c.dm, "ayse", "plasma", true);
        auto run = run_job(job);
        ASSERT_FALSE(run.result) << c.dm;
        EXPECT_EQ(run.result.error(), c.expected);
        EXPECT_EQ(run.logs.size(), 1u);  // no done line after a failure
    }
    // This job has autologin off and so has nothing to add, but it writes lightdm.conf anyway and
    // fails on the absent directory. gdm behaves differently: its directory is made when it is
    // missing.
    Target t;
    t.mkdir("etc");  // no /etc/lightdm: it is not created
    ConfigureDisplayManagerJob job(t.root(), "lightdm", "ayse", "xfce", false);
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "lightdm.conf yazılamadı: No such file or directory");
}

// A failed read must not be taken for a missing file. If it were, the job would start from empty
// text, as it does for lightdm_plain_missing, and the existing settings would be lost.
TEST(DisplayManager, AnExistingLightdmConfThatCannotBeReadIsNotReplaced) {
    Target t;
    t.seed("lightdm_autologin");
    const std::string before = t.read("etc/lightdm/lightdm.conf");
    // The result is declared outside the block so that it outlives the guard. When the test runs
    // as root, the guard gives up root only inside the block, and its destructor takes root back
    // before the file is read again below.
    JobRun run;
    {
        Unreadable guard(t, "etc/lightdm/lightdm.conf");
        ConfigureDisplayManagerJob job(t.root(), "lightdm", "ayse", "xfce", true);
        run = run_job(job);
    }
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "lightdm.conf yazılamadı: Permission denied");
    EXPECT_EQ(t.read("etc/lightdm/lightdm.conf"), before);
}

// ---- post-install tools ------------------------------------------------------------------

TEST(PostInstall, ToolsSucceedWithTheirDoneLines) {
    Target t;
    Tools tools;
    RunNuvekJob nuvek(t.root());
    RunLdconfigJob ldconfig(t.root());
    UpdateEnvironmentJob env(t.root());
    EXPECT_EQ(run_job(nuvek).logs, (std::vector<std::string>{"vorna configure-pending çalıştırılıyor (NUVEK)…",
                                                              "✓ vorna configure-pending tamamlandı"}));
    EXPECT_EQ(run_job(ldconfig).logs,
              (std::vector<std::string>{"ldconfig çalıştırılıyor…", "✓ ldconfig tamamlandı"}));
    EXPECT_EQ(run_job(env).logs, (std::vector<std::string>{"update-environment çalıştırılıyor…",
                                                           "✓ update-environment tamamlandı"}));
    // chroot_calls leaves out chroot and the root path and gives the inner commands in the order
    // they ran. One Tools object records all three jobs, so this single comparison covers the
    // commands and their order.
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{{"vorna", "configure-pending"}, {"ldconfig"}, {"update-environment"}}));
}

TEST(PostInstall, FailuresAreWarningsAndNeverStopTheQueue) {
    struct Case {
        std::string err;
        std::vector<std::string> lines;  // after the first line
    };
    // "Nothing to do" and "no packages to configure" lead to the single skip line. Other error
    // text gives two lines: the warning with that text, its final newline cut off, and the note
    // that the installation goes on.
    const std::vector<Case> nuvek_cases = {
        {"error: Nothing to do.\n", {"⚠ configure-pending: yapılandırılacak paket yok, atlanıyor"}},
        {"there are no packages to configure\n", {"⚠ configure-pending: yapılandırılacak paket yok, atlanıyor"}},
        {"nothing to do\n",  // the texts are matched in their own letter case only
         {"⚠ vorna configure-pending uyarısı: nothing to do", "⚠ Bu uyarı kritik değilse kurulum devam edecek."}},
        {"database locked\n",
         {"⚠ vorna configure-pending uyarısı: database locked", "⚠ Bu uyarı kritik değilse kurulum devam edecek."}},
    };
    for (const auto& c : nuvek_cases) {
        Target t;
        Tools tools;
        // The arguments after the name are standard output, standard error and the exit code. Here
        // the text goes to standard error and the exit code is 1.
        tools.add("vorna", "", c.err, 1);
        RunNuvekJob job(t.root());
        auto run = run_job(job);
        ASSERT_TRUE(run.result);
        // The comparison below starts at begin() + 1, which is only valid when at least one line
        // was logged.
        ASSERT_FALSE(run.logs.empty());
        EXPECT_EQ(std::vector<std::string>(run.logs.begin() + 1, run.logs.end()), c.lines) << c.err;
    }

    Target t;
    Tools tools;
    tools.add("ldconfig", "", "ldconfig: cannot open /etc/ld.so.cache~\n", 1);
    // Nothing goes to standard error here, so the warning has to fall back on standard output. The
    // ldconfig answer above covers the usual case, where the error text is used.
    tools.add("update-environment", "only on stdout\n", "", 1);
    RunLdconfigJob ldconfig(t.root());
    UpdateEnvironmentJob env(t.root());
    auto r1 = run_job(ldconfig), r2 = run_job(env);
    ASSERT_TRUE(r1.result);
    ASSERT_TRUE(r2.result);
    EXPECT_EQ(r1.logs.back(), "⚠ ldconfig uyarısı: ldconfig: cannot open /etc/ld.so.cache~");
    EXPECT_EQ(r2.logs.back(), "⚠ update-environment uyarısı: only on stdout");
}

TEST(PostInstall, AChrootThatCannotStartIsAWarningToo) {
    Target t;
    const char* old = std::getenv("PATH");
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes. getenv returns null for an unset variable, and a
    // std::string must not be built from null.
    const std::string saved = old ? old : "";
    ::setenv("PATH", "/nonexistent-molvar", 1);
    // There is no Tools object in this test: the search for chroot itself has to fail, so that the
    // error comes from starting the process and not from an exit code.
    RunLdconfigJob job(t.root());
    auto run = run_job(job);
    ::setenv("PATH", saved.c_str(), 1);
    // PATH is restored before this check because a failing ASSERT leaves the test at once, and
    // later tests would then run with the unusable path.
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.logs.back(), "⚠ ldconfig uyarısı: chroot çalıştırılamadı: No such file or directory");
}

// ---- extra packages ----------------------------------------------------------------------

TEST(ExtraPackages, ChosenGroupsInTheirFixedOrderEachPackageOneArgument) {
    Target t;
    Tools tools;
    // The request names games twice and before office, with an unknown name between them. The
    // result has office first, games once and nothing for "nonsense", so the order comes from the
    // job's own table and not from the caller.
    InstallExtraPackagesJob job(t.root(), {"games", "nonsense", "office", "games"});
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(tools.chroot_calls(t.root()),
              (Args{{"vorna", "install", "libreoffice", "calligra", "steam", "lutris", "supertuxkart"}}));
    EXPECT_EQ(run.logs, (std::vector<std::string>{"Ek paketler kuruluyor: libreoffice calligra steam lutris supertuxkart",
                                                  "✓ Ek paketler kuruldu"}));
}

TEST(ExtraPackages, TheWholeTableAndUnknownNames) {
    // The groups are given roughly in reverse, but the list runs from office to server. games is
    // not asked for, so steam, lutris and supertuxkart are absent.
    EXPECT_EQ(extra_package_list({"server", "vm", "graphics", "network", "development", "multimedia", "office"}),
              (std::vector<std::string>{"libreoffice", "calligra", "vlc", "audacity", "gimp", "inkscape", "gcc",
                                        "make", "cmake", "git", "python3", "rust", "firefox", "chromium",
                                        "thunderbird", "filezilla", "blender", "krita", "darktable", "virtualbox",
                                        "qemu", "docker", "nginx", "apache", "mariadb", "postgresql"}));
    EXPECT_TRUE(extra_package_list({"Office", "GAMES", ""}).empty());

    Target t;
    Tools tools;
    InstallExtraPackagesJob job(t.root(), {"Office"});
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.logs, (std::vector<std::string>{"Ek paket seçilmedi, atlanıyor."}));
    // With no known group left, the package manager must not be started at all, not even with an
    // empty package list.
    EXPECT_TRUE(tools.s.calls().empty());
}

TEST(ExtraPackages, AFailedInstallGivesTwoWarningsAndSuccess) {
    Target t;
    Tools tools;
    tools.add("vorna", "", "vorna: package steam not found\n", 1);
    InstallExtraPackagesJob job(t.root(), {"games"});
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    // The first line only announces the packages, so the comparison skips it. Both remaining lines
    // are warnings and the job still reports success, so a missing extra package cannot stop the
    // queue.
    EXPECT_EQ(std::vector<std::string>(run.logs.begin() + 1, run.logs.end()),
              (std::vector<std::string>{"⚠ vorna install uyarısı: vorna: package steam not found",
                                        "⚠ Bu hata kritik değilse kurulum devam edecek."}));
}
