// The command helpers against stand-in programs, the disk helpers on fake disk paths, the
// live-root search and the demo switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixtures/support/standins.h"
#include "jobs/helpers.h"
#include "jobs/kernel_view.h"

using namespace std::chrono_literals;
using testsupport::CollectingUi;
using testsupport::DemoModeGuard;
using testsupport::FakeSleeper;
using testsupport::Standins;
using testsupport::TempDir;
using Args = std::vector<std::string>;

namespace {

// PATH holding nothing but the stand-ins, so that a program we did not add cannot start.
class OnlyStandinsOnPath {
public:
    // The old PATH is copied into a string before setenv runs, because the pointer getenv returns
    // need not survive the change. The tests declare this guard after their Standins, so it is
    // destroyed first and PATH goes back to what it held when the guard was built.
    explicit OnlyStandinsOnPath(const Standins& s) : old_(std::getenv("PATH")) {
        ::setenv("PATH", s.dir().c_str(), 1);
    }
    ~OnlyStandinsOnPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Taken from strerror at run time, so that the expected messages carry the C library's own wording
// on the machine running the tests.
const std::string ENOENT_TEXT = std::strerror(ENOENT);

// An empty /sys and /proc of the test's own: the disk has no partitions and nothing on top.
class EmptyKernelView {
public:
    // The two roots are only named here, never created. They are process-wide state, so a test
    // needs this object alive before it calls prepare_disk.
    EmptyKernelView() { jobs::set_machine_roots({(dir_.path() / "sys").string(), (dir_.path() / "proc").string()}); }
    // The empty argument takes the test's roots back. The destructor body runs before dir_ is
    // destroyed, so the roots stop pointing into the directory before it goes.
    ~EmptyKernelView() { jobs::set_machine_roots({}); }

private:
    TempDir dir_;
};

}  // namespace

// ---- run_cmd and run_chroot -----------------------------------------------------------

TEST(RunCmd, ErrorTextIsTrimmedStderrElseTrimmedStdout) {
    // An empty optional means the call must succeed; an optional holding "" means it must fail
    // with an empty text.
    struct Case { std::string out, err; int status; std::optional<std::string> error; };
    // In the row with " \n\t" on stderr, trimming leaves nothing, so stdout is used and
    // "two\nlines\n" becomes "two\nlines": the inner line break stays. The last two rows cover
    // bytes: a lone 0xFF is replaced by U+FFFD, and the no-break space C2 A0 is trimmed like
    // ordinary white space.
    const Case cases[] = {
        {"ignored\n", "", 0, std::nullopt},
        {"", "warnings do not matter on success\n", 0, std::nullopt},
        {"stdout text\n", "  mkfs: device busy \n", 1, "mkfs: device busy"},
        {"only line\n", "", 1, "only line"},
        {"two\nlines\n", " \n\t", 2, "two\nlines"},
        {" \n", "\t\n", 1, ""},
        {"", "", 255, ""},
        {"", "bad byte \xFF here\n", 1, "bad byte \xEF\xBF\xBD here"},
        {"", "T\xC3\xBCrk\xC3\xA7" "e hata\xC2\xA0\n", 1, "T\xC3\xBCrk\xC3\xA7" "e hata"},
    };
    for (const auto& c : cases) {
        Standins s;
        s.add("tool", c.out, c.err, c.status);
        // The argument with a space and the empty one must arrive as they are, which would fail if
        // the command line were joined and split again by a shell.
        JobResult r = run_cmd("tool", {"--flag", "a b", ""});
        ASSERT_EQ(s.calls().size(), 1u);
        EXPECT_EQ(s.calls()[0].args, (Args{"--flag", "a b", ""}));
        if (c.error) {
            ASSERT_FALSE(r) << c.err;
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r) << c.err;
        }
    }
}

TEST(RunCmd, SignalDeathIsAFailureWithTheProgramsWords) {
    Standins s;
    // The script kills its own shell with SIGTERM, so there is no exit status to read. The failure
    // has to come from the signal, and the text from what was written before it.
    s.add_script("dies", "echo 'half done' >&2; kill -TERM $$");
    JobResult r = run_cmd("dies", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "half done");
}

TEST(RunCmd, StartFailuresNameTheProgram) {
    Standins s;
    OnlyStandinsOnPath only(s);
    JobResult r = run_cmd("mkfs.ext4", {"/dev/sda1"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mkfs.ext4 çalıştırılamadı: " + ENOENT_TEXT);

    // The program that cannot start is chroot itself, so the message names chroot and not the
    // ldconfig it was to run.
    r = run_chroot("/mnt", {"ldconfig"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "chroot çalıştırılamadı: " + ENOENT_TEXT);

    r = run_parted({"-s", "/dev/sda", "print"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "parted çalıştırılamadı: " + ENOENT_TEXT);

    auto u = blkid_uuid("/dev/sda1");
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error(), "blkid çalıştırılamadı: " + ENOENT_TEXT);
}

TEST(RunChroot, RunsChrootWithTheTargetFirstAndReportsLikeRunCmd) {
    Standins s;
    s.add_script("chroot", "shift; exec \"$@\"");
    s.add("ldconfig");
    s.add("grub-install", "installing\n", "  grub-install: error: no EFI dir.\n", 1);
    EXPECT_TRUE(run_chroot("/mnt", {"ldconfig"}));
    // A target with a space must stay one argument, and the empty last argument must pass through
    // both programs.
    JobResult r = run_chroot("/mnt target", {"grub-install", "--target=x86_64-efi", ""});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "grub-install: error: no EFI dir.");

    auto chroots = s.calls("chroot");
    ASSERT_EQ(chroots.size(), 2u);
    EXPECT_EQ(chroots[0].args, (Args{"/mnt", "ldconfig"}));
    EXPECT_EQ(chroots[1].args, (Args{"/mnt target", "grub-install", "--target=x86_64-efi", ""}));
    EXPECT_EQ(s.calls("grub-install").at(0).args, (Args{"--target=x86_64-efi", ""}));
}

// ---- run_parted ------------------------------------------------------------------------

TEST(RunParted, FourTextsAboutTheKernelOrABusyPartitionCountAsSuccess) {
    const std::string tolerated[] = {
        "kernel değişiklikten haberdar edilemedi",
        "kernel was not notified",
        "unable to inform the kernel",
        "still in use",
    };
    for (const auto& t : tolerated) {
        // Each text is tried on either stream, with exit status 1 both times: the search covers
        // stdout as well as stderr.
        for (bool on_stderr : {true, false}) {
            Standins s;
            const std::string text = "Warning: Partition /dev/sda1 ... " + t + " of the change.\n";
            s.add("parted", on_stderr ? "" : text, on_stderr ? text : "", 1);
            EXPECT_TRUE(run_parted({"-s", "/dev/sda", "mklabel", "gpt"})) << t << on_stderr;
            EXPECT_EQ(s.calls("parted").at(0).args, (Args{"-s", "/dev/sda", "mklabel", "gpt"}));
        }
    }
    // The texts are matched as written.
    Standins s;
    // Only the capitals differ from the tolerated "still in use", and that is enough to make it an
    // ordinary failure.
    s.add("parted", "", "Error: Partition(s) on /dev/sda are Still In Use.\n", 1);
    JobResult r = run_parted({"-s", "/dev/sda", "mklabel", "gpt"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Error: Partition(s) on /dev/sda are Still In Use.");
}

TEST(RunParted, ErrorTextIsStderrThenStdoutTrimmedAsAWhole) {
    struct Case { std::string out, err, error; };
    // Unlike run_cmd, which picks one stream, this joins both with nothing between them and trims
    // only the ends. "  lead\n" followed by "tail \n" gives "lead\ntail", while "first" followed
    // by "second\n" runs together as "firstsecond".
    const Case cases[] = {
        {"second\n", "first", "firstsecond"},
        {"tail \n", "  lead\n", "lead\ntail"},
        {"", "Error: Can't have overlapping partitions.\n", "Error: Can't have overlapping partitions."},
        {"only out\n", "", "only out"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        Standins s;
        s.add("parted", c.out, c.err, 1);
        JobResult r = run_parted({"-s", "/dev/sda", "mkpart", "primary", "1MB", "100%"});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    Standins s;
    // With exit status 0 the text on stderr does not matter.
    s.add("parted", "", "Warning: informational only\n", 0);
    EXPECT_TRUE(run_parted({"-s", "/dev/sda", "print"}));
}

// ---- blkid_uuid ------------------------------------------------------------------------

TEST(BlkidUuid, AsksForTheValueOnlyUnderTheCLocale) {
    Standins s;
    s.add_script("blkid", "printf '  1234-ABCD-%s \\n' \"$LC_ALL\"");
    auto u = blkid_uuid("/dev/sda2");
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, "1234-ABCD-C");
    EXPECT_EQ(s.calls("blkid").at(0).args, (Args{"-s", "UUID", "-o", "value", "/dev/sda2"}));
}

TEST(BlkidUuid, OnlyTheOutputDecides) {
    struct Case { std::string out; int status; std::expected<std::string, std::string> result; };
    // The exit status varies against the output: a UUID with status 2 is accepted, and blank
    // output with status 0 is an error naming the device. The stderr text never reaches the
    // result.
    const std::vector<Case> cases = {
        {"", 0, std::unexpected("/dev/sda3 için UUID bulunamadı")},
        {" \n", 2, std::unexpected("/dev/sda3 için UUID bulunamadı")},
        {"", 2, std::unexpected("/dev/sda3 için UUID bulunamadı")},
        {"c0ffee00-1111\n", 2, std::string("c0ffee00-1111")},
        {"c0ffee00-2222\n", 0, std::string("c0ffee00-2222")},
    };
    for (const auto& c : cases) {
        Standins s;
        s.add("blkid", c.out, "blkid says something\n", c.status);
        // Comparing two std::expected objects checks which side is held as well as its content.
        EXPECT_EQ(blkid_uuid("/dev/sda3"), c.result) << c.out << c.status;
    }
}

// ---- prepare_disk and sync_partition_table --------------------------------------------

TEST(PrepareDisk, ReleasesSwapAndUnmountsOnlyPartitionsThatExist) {
    // A disk name ending in a digit puts "p" before the partition number (loop0p1), one ending in
    // a letter does not (sdb1). Both forms must give the same sequence of steps.
    for (const std::string disk_name : {"loop0", "sdb"}) {
        TempDir dev;
        const std::string disk = (dev.path() / disk_name).string();
        const std::string sep = disk_name == "loop0" ? "p" : "";
        auto part = [&](int n) { return disk + sep + std::to_string(n); };
        std::ofstream(disk) << "";  // a file system or swap may lie on the whole disk
        // 32 is the highest number expected to be looked at; the file numbered 33 further down
        // must be left alone.
        for (int n : {1, 3, 32}) std::ofstream(part(n)) << "";
        // A directory is enough for partition 4: existence counts, not the kind of file.
        std::filesystem::create_directory(part(4));
        std::filesystem::create_symlink(part(1), part(5));                // followed: exists
        std::filesystem::create_symlink(dev.path() / "gone", part(6));    // dangling: does not
        std::ofstream(disk + sep + "33") << "";                           // beyond 32

        EmptyKernelView kernel;
        Standins s;
        // Only rows whose type is "part" may lead to a swapoff, so the loop and crypt rows must be
        // passed over. The carriage return and the run of spaces test the parsing, and the exit
        // status 1 shows that the output is used even when lsblk fails.
        s.add_script("lsblk",
                     "printf 'loop0 loop\\nloop0p1 part\\r\\nloop0p2   part\\ncryptswap crypt\\n'; "
                     "echo \"LC_ALL=$LC_ALL\" > '" + (dev.path() / "lsblk_env").string() + "'; exit 1");
        // Every one of these fails, yet all later steps must still run, and their console text
        // must not reach the log. pvs is included so that a call to it would show in the list
        // below, where none is expected.
        for (const char* p : {"swapoff", "umount", "pvs", "partprobe", "udevadm"}) s.add(p, "console text\n", "", 1);
        CollectingUi ui;
        prepare_disk(disk, ui.ui());

        std::ifstream env_file(dev.path() / "lsblk_env");
        std::string env_line;
        std::getline(env_file, env_line);
        EXPECT_EQ(env_line, "LC_ALL=C");
        EXPECT_EQ(ui.logs(), (Args{"Swap ayrılıyor: " + disk + "…", "Bağlantılar ayrılıyor: " + disk + "…"}));
        std::vector<std::string> seen;
        for (const auto& c : s.calls()) {
            std::string line = c.program;
            for (const auto& a : c.args) line += " " + a;
            seen.push_back(line);
        }
        // The order matters: swap is released before anything is unmounted, and the table is
        // reread last. Swap partitions carry the names lsblk printed, prefixed with /dev/, whereas
        // the umount paths are built from the disk path. Numbers 2, 6 and 33 are absent: no file,
        // a dangling link, and out of range.
        EXPECT_EQ(seen, (Args{
                            "lsblk -o NAME,TYPE -l --noheadings " + disk,
                            "swapoff " + disk,
                            "swapoff /dev/loop0p1",
                            "swapoff /dev/loop0p2",
                            "umount -lf " + disk,
                            "umount -lf " + part(1),
                            "umount -lf " + part(3),
                            "umount -lf " + part(4),
                            "umount -lf " + part(5),
                            "umount -lf " + part(32),
                            "partprobe " + disk,
                            "udevadm settle --timeout=10",
                        }));
    }
}

TEST(PrepareDisk, GoesOnWhenItsProgramsCannotStart) {
    TempDir dev;
    const std::string disk = (dev.path() / "nvme0n1").string();
    // Only partition 2 is created, not the disk file itself, so a single umount is expected and
    // none for the whole disk.
    std::ofstream(disk + "p2") << "";
    EmptyKernelView kernel;
    Standins s;
    s.add("umount");
    OnlyStandinsOnPath only(s);  // no lsblk, swapoff, pvs, partprobe or udevadm
    CollectingUi ui;
    prepare_disk(disk, ui.ui());
    // Both progress lines are still logged although most programs could not start.
    EXPECT_EQ(ui.logs().size(), 2u);
    ASSERT_EQ(s.calls().size(), 1u);
    EXPECT_EQ(s.calls()[0].args, (Args{"-lf", disk + "p2"}));
}

TEST(SyncPartitionTable, RereadsThenWaitsTwoSeconds) {
    Standins s;
    // Status 3 from each program must not stop the next one or the wait that follows.
    for (const char* p : {"partprobe", "blockdev", "udevadm"}) s.add(p, "", "failure is ignored\n", 3);
    FakeSleeper sleeper;
    sync_partition_table("/dev/sdz");
    auto calls = s.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].program, "partprobe");
    EXPECT_EQ(calls[0].args, Args{"/dev/sdz"});
    EXPECT_EQ(calls[1].program, "blockdev");
    EXPECT_EQ(calls[1].args, (Args{"--rereadpt", "/dev/sdz"}));
    EXPECT_EQ(calls[2].program, "udevadm");
    EXPECT_EQ(calls[2].args, (Args{"settle", "--timeout=10"}));
    EXPECT_EQ(sleeper.waits(), std::vector<std::chrono::milliseconds>{2000ms});
}

// ---- demo mode ---------------------------------------------------------------------------

TEST(DemoMode, StartsNothingAndOnlyWaits) {
    Standins s;
    for (const char* p : {"tool", "chroot", "parted", "blkid", "lsblk", "swapoff", "umount", "partprobe",
                          "blockdev", "udevadm"})
        s.add(p, "", "must not run\n", 1);
    DemoModeGuard demo(true);
    FakeSleeper sleeper;
    CollectingUi ui;
    const auto t0 = std::chrono::steady_clock::now();

    EXPECT_TRUE(run_cmd("tool", {"x"}));
    // This program does not exist; success proves that demo mode answers before trying to start
    // anything.
    EXPECT_TRUE(run_cmd("molvar-no-such-program", {}));
    EXPECT_TRUE(run_chroot("/mnt", {"ldconfig"}));
    EXPECT_TRUE(run_parted({"-s", "/dev/sda", "mklabel", "gpt"}));
    // The made-up UUID is "demo-uuid-" plus the device path with each slash turned into a dash:
    // "/dev/sda2" becomes "-dev-sda2", hence the double dash.
    EXPECT_EQ(blkid_uuid("/dev/sda2"), std::string("demo-uuid--dev-sda2"));
    EXPECT_EQ(blkid_uuid("/dev/mapper/cryptroot"), std::string("demo-uuid--dev-mapper-cryptroot"));
    prepare_disk("/dev/sda", ui.ui());
    sync_partition_table("/dev/sda");

    // The waits listed below add up to 11.5 seconds, so a short real time shows that they all went
    // through the fake sleeper.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_TRUE(s.calls().empty());
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(sleeper.waits(),
              (std::vector<std::chrono::milliseconds>{3000ms, 3000ms, 2000ms, 500ms, 1500ms, 1500ms}));
}

TEST(DemoMode, RealSleeperWaitsTheStatedTime) {
    Standins s;
    s.add("parted", "", "must not run\n", 1);
    // No FakeSleeper here, so the 500 ms of run_parted really pass. The upper bound leaves a
    // second for a slow machine.
    DemoModeGuard demo(true);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(run_parted({"-s", "/dev/sda", "print"}));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_TRUE(s.calls().empty());
}

TEST(DemoMode, SwitchingItOffRunsProgramsAgain) {
    Standins s;
    s.add("tool");
    {
        // The inner scope ends demo mode and removes the fake sleeper before the second call, and
        // only that second call may be recorded.
        DemoModeGuard demo(true);
        FakeSleeper sleeper;
        EXPECT_TRUE(run_cmd("tool", {}));
    }
    DemoModeGuard off(false);
    EXPECT_TRUE(run_cmd("tool", {}));
    EXPECT_EQ(s.calls("tool").size(), 1u);
}

// ---- detect_source_dir -------------------------------------------------------------------

TEST(DetectSourceDir, FirstExistingCandidateWithASlash) {
    struct Case { std::vector<std::string> present; std::string answer; };
    // The order of preference belongs to the function, not to the lists: "bootmnt" wins although
    // "mnt/livecd" is named before it. With nothing present the answer falls back to
    // /run/livecd/squashfs-root/, the same as when that directory exists. Answers never include
    // the temporary root.
    const Case cases[] = {
        {{}, "/run/livecd/squashfs-root/"},
        {{"run/live/medium"}, "/run/live/medium/"},
        {{"mnt/livecd", "bootmnt"}, "/bootmnt/"},
        {{"mnt/livecd", "lib/live/mount/rootfs"}, "/lib/live/mount/rootfs/"},
        {{"mnt/sqfs", "mnt/cdrom"}, "/mnt/cdrom/"},
        {{"run/livecd/squashfs-root"}, "/run/livecd/squashfs-root/"},
    };
    for (const auto& c : cases) {
        TempDir root;
        for (const auto& p : c.present) std::filesystem::create_directories(root.path() / p);
        EXPECT_EQ(jobs::detect_source_dir_under(root.path().string()), c.answer);
        // A trailing slash on the root must not change the answer.
        EXPECT_EQ(jobs::detect_source_dir_under(root.path().string() + "/"), c.answer);
    }
}

TEST(DetectSourceDir, AnyObjectCountsAndLinksAreFollowed) {
    TempDir root;
    std::filesystem::create_directories(root.path() / "mnt");
    std::filesystem::create_symlink(root.path() / "nowhere", root.path() / "bootmnt");  // dangling
    std::ofstream(root.path() / "mnt/cdrom") << "a plain file";
    EXPECT_EQ(jobs::detect_source_dir_under(root.path().string()), "/mnt/cdrom/");

    // Creating the missing directory brings the bootmnt link to life, and it now wins over
    // mnt/cdrom, which was chosen a moment ago only because the link led nowhere.
    std::filesystem::create_directory(root.path() / "nowhere");
    EXPECT_EQ(jobs::detect_source_dir_under(root.path().string()), "/bootmnt/");
}

TEST(DetectSourceDir, OnThisMachineAnswersOneOfTheCandidates) {
    const std::string d = detect_source_dir();
    // What this machine has mounted is unknown, so the answer is compared with a search under the
    // real root instead of a fixed path.
    EXPECT_EQ(d, jobs::detect_source_dir_under("/"));
    EXPECT_EQ(d.back(), '/');
}
