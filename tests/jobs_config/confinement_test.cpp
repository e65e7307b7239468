// While the configuration jobs run, the live system's /run is bound at the target's run/: a
// link in the copied system that points into /run resolves inside the target and still lands
// on the live system. Here a temporary directory, bound at run/, stands for the live /run
// (the real one is never touched): no job may write, create or remove anything in it, and
// each refuses with a line naming the path. Writing onto a file system of the layout's own,
// mounted below the target, stays allowed.
#include "config_support.h"
#include "jobs/post_jobs.h"
#include "jobs/system_jobs.h"
#include "jobs/user_job.h"
#include "sys/in_root.h"

using namespace cfgtest;

namespace {

const std::string kRefusal = ": hedef sistemin kendi dosya sistemlerinin dışına çıkıyor; dokunulmadı";

struct Case {
    const char* what;
    // The links (and the live side's entries) that make the copied system lead into /run.
    std::function<void(const Target&, const fs::path& live_run)> arrange;
    std::function<std::unique_ptr<Job>(const std::string& root)> job;
    std::string error;  // with "T" for the target root
};

// Every path below `dir`, directories included.
std::set<std::string> everything_below(const fs::path& dir) {
    std::set<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(dir)) r.insert(fs::relative(e.path(), dir).string());
    return r;
}

// The search goes on after the inserted root: a temporary root may itself end in "T".
std::string with_root(std::string text, const std::string& root) {
    for (std::size_t p = 0; (p = text.find("T/", p)) != std::string::npos; p += root.size() + 1)
        text.replace(p, 1, root);
    return text;
}

}  // namespace

TEST(Confinement, NoJobWritesThroughALinkIntoTheBoundLiveRun) {
    const std::vector<Case> cases = {
        {"a dangling link to a file the job would create",
         [](const Target& t, const fs::path&) { fs::create_symlink("/run/hostname", t.path("etc/hostname")); },
         [](const std::string& r) { return std::make_unique<ConfigureHostnameJob>(r, "vorna-pc"); },
         "/etc/hostname yazılamadı: T/etc/hostname (→ /run/hostname)" + kRefusal},
        {"a relative link that climbs above the root",
         [](const Target& t, const fs::path&) {
             fs::create_symlink("../../../../../run/hostname", t.path("etc/hostname"));
         },
         [](const std::string& r) { return std::make_unique<ConfigureHostnameJob>(r, "vorna-pc"); },
         "/etc/hostname yazılamadı: T/etc/hostname (→ /run/hostname)" + kRefusal},
        {"a link to a file the live system has",
         [](const Target& t, const fs::path& live) {
             testsupport::detail::write_file(live / "sddm.conf", "live\n");
             fs::create_symlink("/run/sddm.conf", t.path("etc/sddm.conf"));
         },
         [](const std::string& r) { return std::make_unique<ConfigureDisplayManagerJob>(r, "sddm", "ayse", "plasma", true); },
         "sddm.conf yazılamadı: T/etc/sddm.conf (→ /run/sddm.conf)" + kRefusal},
        {"a file whose failure is otherwise ignored",
         [](const Target& t, const fs::path&) { fs::create_symlink("/run/locale.conf", t.path("etc/locale.conf")); },
         [](const std::string& r) { return std::make_unique<ConfigureLocaleJob>(r, "tr_TR.UTF-8"); },
         "/etc/locale.conf yazılamadı: T/etc/locale.conf (→ /run/locale.conf)" + kRefusal},
        {"a directory to be made below a linked one",
         [](const Target& t, const fs::path& live) {
             fs::create_directory(live / "x11");
             fs::create_directory_symlink("/run/x11", t.path("etc/X11"));
         },
         [](const std::string& r) { return std::make_unique<ConfigureKeyboardJob>(r, "tr", ""); },
         "T/etc/X11/xorg.conf.d" + kRefusal},
        {"a file below a linked directory",
         [](const Target& t, const fs::path& live) {
             fs::create_directory(live / "gdm");
             fs::create_directory_symlink("/run/gdm", t.path("etc/gdm"));
         },
         [](const std::string& r) { return std::make_unique<ConfigureDisplayManagerJob>(r, "gdm", "ayse", "gnome", true); },
         "gdm/custom.conf yazılamadı: T/etc/gdm/custom.conf" + kRefusal},
        {"the sudo rule",
         [](const Target& t, const fs::path& live) {
             fs::create_directory(live / "sudoers.d");
             fs::create_directory_symlink("/run/sudoers.d", t.path("etc/sudoers.d"));
         },
         [](const std::string& r) { return std::make_unique<CreateUserJob>(r, "ayse", "pw", ""); },
         "sudoers yazılamadı: T/etc/sudoers.d/wheel" + kRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Target t;
        TempDir live_run;
        t.mkdir("etc");
        t.mkdir("run");
        c.arrange(t, live_run.path());
        const auto live_before = snapshot(live_run.path());
        const auto entries_before = everything_below(live_run.path());
        auto bind = TestMount::bind(live_run.path(), t.path("run"));
        if (!bind.ok()) GTEST_SKIP() << "bind mount not possible here (" << bind.error() << ")";
        Tools tools;

        auto job = c.job(t.root());
        auto run = run_job(*job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), with_root(c.error, t.root()));
        EXPECT_EQ(snapshot(live_run.path()), live_before);
        EXPECT_EQ(everything_below(live_run.path()), entries_before);
        EXPECT_TRUE(tools.calls_of("mkdir").empty());
        EXPECT_TRUE(tools.calls_of("chmod").empty());
    }
}

// The layout's own file systems below the target are the target's: a separate /etc is written.
TEST(Confinement, AFileSystemOfTheLayoutBelowTheTargetIsWritten) {
    Target t;
    t.mkdir("etc");
    auto etc = TestMount::fresh("tmpfs", t.path("etc"));
    if (!etc.ok()) GTEST_SKIP() << "mount not possible here (" << etc.error() << ")";
    ConfigureHostnameJob job(t.root(), "vorna-pc");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(t.read("etc/hostname"), "vorna-pc\n");
}

// Which mounts below a target count as its own, from a mount table as the kernel lists it
// (children may come before their parents).
TEST(Confinement, TheTargetsOwnMounts) {
    const std::string table = "20 1 254:0 / / rw - ext4 /dev/vda rw\n"
                              "31 20 8:3 / /mnt rw - ext4 /dev/sda3 rw\n"
                              "45 31 8:1 / /mnt/boot/efi rw - vfat /dev/sda1 rw\n"
                              "46 31 253:1 / /mnt/home rw - ext4 /dev/mapper/vg0-home rw\n"
                              "60 46 0:50 / /mnt/home/ayse/ram rw - tmpfs tmpfs rw\n"
                              "47 31 0:24 / /mnt/proc rw - proc proc rw\n"
                              "48 31 0:9 / /mnt/dev rw - devtmpfs devtmpfs rw\n"
                              "49 48 0:28 / /mnt/dev/pts rw - devpts devpts rw\n"
                              "50 31 0:26 / /mnt/run rw - tmpfs tmpfs rw\n"
                              "51 31 0:25 / /mnt/sys rw - sysfs sysfs rw\n"
                              "52 51 0:40 / /mnt/sys/firmware/efi/efivars rw - efivarfs efivarfs rw\n"
                              "53 31 254:0 /srv/share /mnt/srv/share rw - ext4 /dev/vda rw\n"
                              "54 53 8:17 / /mnt/srv/share/disk rw - ext4 /dev/sdb1 rw\n"
                              "55 20 8:5 / /mnt2/var rw - ext4 /dev/sda5 rw\n"
                              "56 20 8:6 / /mnt-other rw - ext4 /dev/sda6 rw\n"
                              "57 31 8:7 / /mnt/var\\040data rw - ext4 /dev/sda7 rw\n";
    const auto mounts = sys::parse_mountinfo(table);
    ASSERT_EQ(mounts.size(), 16u);
    EXPECT_EQ(sys::in_root::own_mounts(mounts, "/mnt", 31), (std::set<std::uint64_t>{31, 45, 46, 57, 60}));
    // A target that is a directory on another mount: that mount is the target's.
    EXPECT_EQ(sys::in_root::own_mounts(mounts, "/mnt2", 20), (std::set<std::uint64_t>{20, 55}));
}
