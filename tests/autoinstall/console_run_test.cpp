// The unattended run as a user starts it from a shell: molvar --auto-install FILE [--demo].
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "fixtures/support/standins.h"
#include "sys/process.h"

namespace fs = std::filesystem;

namespace {

// The answer files use this text solely as the password, so one occurrence in the output is a
// leak.
constexpr const char* kSentinel = "Sentinel-Pa55word";

class ConsoleRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The checks never reach past this machine.
        ::setenv("MOLVAR_DNS_PROBE", "127.0.0.1:9", 1);
        ::setenv("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json", 1);
        // Both the checks' listing and the disk probe get one 30 GiB disk; any other
        // disk named on the command line is unknown.
        // A partition of it, named as a disk, is listed on its own line as lsblk -d does.
        standins_.add_script("lsblk",
                             "last=\"\"; for a in \"$@\"; do last=\"$a\"; done\n"
                             "case \"$last\" in /dev/sdz|--noheadings) echo 'sdz 32212254720 Stand In Disk';;\n"
                             "/dev/sdz1) echo 'sdz1 32211206144';;\n"
                             "/dev/sdy) echo 'sdy 3298534883328 Three TiB';;\n"
                             "*) echo \"lsblk: $last: not a block device\" >&2; exit 32;; esac");
        standins_.add("umount");
        target_ = tmp_.path() / "target";
        std::filesystem::create_directories(target_);
        std::filesystem::create_directories(tmp_.path() / "live");
    }

    // install_extra is placed before the [user] header, so it must consist of complete lines, each
    // with its newline. The values go between the quotes as they are, which lets a caller pass
    // TOML escapes for the loader to decode.
    void write_answers(const std::string& install_extra = "", const std::string& disk = "/dev/sdz",
                       std::string source = "", const std::string& username = "ayse") {
        // Empty stands for the default live directory, so this helper cannot write an empty
        // source.
        if (source.empty()) source = (tmp_.path() / "live").string() + "/";
        std::ofstream(tmp_.path() / "answers.toml")
            << "[install]\ndisk = \"" << disk << "\"\nmount = \"" << target_.string() << "\"\nsource = \"" << source
            << "\"\n" << install_extra << "[user]\nusername = \"" << username << "\"\npassword = \"" << kSentinel
            << "\"\nhostname = \"ayse-pc\"\n";
    }

    // Runs molvar; with `live_medium` inside a private mount namespace whose /mnt is a tmpfs
    // holding the live image the checks look for and whose /sys/block lists the stand-in disk
    // with its size (this machine's /mnt and /sys are never touched). With `head_lines`, its standard output
    // goes into a reader that leaves after that many lines; the status is still molvar's.
    sys::ProcessResult run(std::vector<std::string> args, bool live_medium, int head_lines = 0) {
        std::vector<std::string> full = {MOLVAR_BINARY};
        full.insert(full.end(), args.begin(), args.end());
        if (!live_medium) {
            std::vector<std::string> rest(full.begin() + 1, full.end());
            return sys::run_process(full[0], rest);
        }
        fs::path script = tmp_.path() / "in-namespace.sh";
        std::ofstream(script) << "set -e\nmount -t tmpfs molvar-test /mnt\nmkdir -p /mnt/cdrom/vorna\n"
                                 ": > /mnt/cdrom/vorna/vorna.sqfs\n"
                                 "mount -t tmpfs molvar-test /sys/block\nmkdir /sys/block/sdz\n"
                                 "echo 62914560 > /sys/block/sdz/size\n"
                              << (head_lines ? "\"$@\" | head -n " + std::to_string(head_lines) +
                                                   " >/dev/null\nexit ${PIPESTATUS[0]}\n"
                                             : "exec \"$@\"\n");
        std::vector<std::string> u = {"-m", "--propagation", "private", "bash", script.string()};
        u.insert(u.end(), full.begin(), full.end());
        return sys::run_process("unshare", u);
    }

    bool can_fake_live_medium() {
        if (::geteuid() != 0) return false;
        // Being root is not enough, since a container may still forbid new namespaces. Running
        // true in one finds out without touching anything.
        auto r = sys::run_process("unshare", {"-m", "--propagation", "private", "true"});
        return r.success();
    }

    // Checks both streams, as an error text and a log line can each carry an answer.
    void expect_no_secret(const sys::ProcessResult& r) {
        EXPECT_EQ(r.out.find(kSentinel), std::string::npos);
        EXPECT_EQ(r.err.find(kSentinel), std::string::npos);
    }

    testsupport::TempDir tmp_;
    testsupport::Standins standins_;
    fs::path target_;
};

TEST_F(ConsoleRun, DemoRunToTheEnd) {
    // Without the live medium the run would end at the system checks with status 2 and show
    // nothing about the jobs.
    if (!can_fake_live_medium()) GTEST_SKIP() << "needs root and mount namespaces to give the checks a live medium";
    write_answers();
    auto r = run({"--auto-install", (tmp_.path() / "answers.toml").string(), "--demo"}, true);
    // A program that could not be started has no meaningful exit status, so this comes before the
    // status is compared.
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string& out = r.out;
    EXPECT_EQ(out.rfind("=== Molvar Otomatik Kurulum ===\nAnswer file: ", 0), 0u) << out;
    // The time zone is not in the answer file; it is the loader's default, shown in the summary
    // like an answer.
    EXPECT_NE(out.find("\nDisk: /dev/sdz\nTimezone: Europe/Istanbul\nUsername: ayse\nHostname: ayse-pc\n"),
              std::string::npos);
    EXPECT_NE(out.find("\n--- System Checks ---\n[✓] RAM: "), std::string::npos) << out;
    // SetUp points the probe at a local port, so a warning is expected here. A warning does not
    // stop the run, as the status 0 above shows.
    EXPECT_NE(out.find("[⚠] Internet: "), std::string::npos);
    EXPECT_NE(out.find("\n--- Installation started ---\n"), std::string::npos);
    EXPECT_NE(out.find("  ▶ Partitioning"), std::string::npos) << out;
    EXPECT_NE(out.find("  ▶ job_display_manager başlatıldı…"), std::string::npos);  // English lacks this key
    EXPECT_NE(out.find("] 100%"), std::string::npos);
    // ends_with also demands that nothing is printed after the final message.
    EXPECT_TRUE(out.ends_with("\n\nInstallation complete: You may now restart the system.\n")) << out;
    // A demo run still writes its configuration files below the target, which is why the target
    // lies in the temporary directory.
    EXPECT_TRUE(fs::exists(target_ / "etc/fstab"));
    EXPECT_TRUE(fs::exists(target_ / "etc/hostname"));
    expect_no_secret(r);
}

TEST_F(ConsoleRun, FailureStatuses) {
    const bool live = can_fake_live_medium();
    struct Row {
        const char* what;
        std::function<std::vector<std::string>()> args;
        bool needs_live;
        int status;
        std::string err_start;
    };
    const fs::path answers = tmp_.path() / "answers.toml";
    const Row rows[] = {
        {"missing answer file", [&] { return std::vector<std::string>{"--auto-install", "/nonexistent.toml", "--demo"}; },
         false, 1, "Error: Answer file okunamadı '/nonexistent.toml': "},
        {"a device as answer file", [&] { return std::vector<std::string>{"--auto-install", "/dev/zero", "--demo"}; },
         false, 1, "Error: Answer file okunamadı '/dev/zero': "},
        {"option-like disk", [&] { write_answers("", "--all"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 1, "Error: install.disk"},
        {"bad time zone", [&] { write_answers("timezone = \"../../etc/shadow\"\n"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 1, "Error: "},
        {"failed check (no live medium)", [&] { write_answers(); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 2, "Error: Critical check error. Installation stopped.\n"},
        {"unknown disk", [&] { write_answers("", "/dev/nope"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         true, 3, "Error: Could not create partition plan for disk: /dev/nope\n"},
        // On a BIOS machine the disk gets an MBR table, which ends at 2 TiB.
        {"a disk past the MBR table's end", [&] { write_answers("", "/dev/sdy"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         true, 3, "Error: Could not create partition plan for disk: /dev/sdy\n/dev/sdy is larger than the 2048 GB an MBR "
                  "partition table reaches, and on a BIOS machine the disk gets such a table.\n"},
        {"a partition as the disk", [&] { write_answers("", "/dev/sdz1"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         true, 1, "Error: Invalid value for disk: \"/dev/sdz1\" is not a whole disk"},
        {"source holding the target", [&] { write_answers("", "/dev/sdz", "/"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 1, "Error: Invalid value for source_dir: \"/\""},
        {"target /.", [&] { target_ = "/."; write_answers(); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 1, "Error: Invalid value for target_root: \"/.\""},
        {"missing target", [&] { target_ = tmp_.path() / "gone"; write_answers(); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 1, "Error: Invalid value for target_root: \""},
        {"user root", [&] { write_answers("", "/dev/sdz", "", "root"); return std::vector<std::string>{"--auto-install", answers.string(), "--demo"}; },
         false, 1, "Error: Invalid value for username: \"root\""},
    };
    for (const auto& row : rows) {
        if (row.needs_live && !live) continue;
        if (std::string(row.what).find("MBR") != std::string::npos && fs::exists("/sys/firmware/efi"))
            continue;  // this machine starts through UEFI

        if (!row.needs_live && std::string(row.what).starts_with("failed check") && fs::exists("/mnt/cdrom/vorna/vorna.sqfs"))
            continue;  // this machine has a live medium
        auto r = run(row.args(), row.needs_live);
        ASSERT_TRUE(r.started) << r.start_error;
        EXPECT_EQ(r.exit_code, row.status) << row.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.rfind(row.err_start, 0), 0u) << row.what << ": " << r.err;
        expect_no_secret(r);
        target_ = tmp_.path() / "target";
    }
    if (!live) GTEST_SKIP() << "status 3 needs root and mount namespaces (a faked live medium)";
}

// What the run prints of the answer file (and of its path) cannot steer the terminal.
TEST_F(ConsoleRun, AnswersArePrintedWithControlCharactersWrittenOut) {
    if (!can_fake_live_medium()) GTEST_SKIP() << "needs root and mount namespaces to give the checks a live medium";
    write_answers("", "/dev/sdz\\u001b]0;owned\\u0007\\r");
    const fs::path odd = tmp_.path() / "answers\x1b[2J.toml";
    // write_answers has a fixed file name, so the file is renamed afterwards. Here the escape
    // character is really part of the name.
    fs::rename(tmp_.path() / "answers.toml", odd);
    auto r = run({"--auto-install", odd.string(), "--demo"}, true);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;  // no such disk
    EXPECT_NE(r.out.find("answers\\x1b[2J.toml\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDisk: /dev/sdz\\x1b]0;owned\\x07\\x0d\n"), std::string::npos) << r.out;
    // The error goes to the other stream and needs the same treatment as the summary above.
    EXPECT_NE(r.err.find(": /dev/sdz\\x1b]0;owned\\x07\\x0d\n"), std::string::npos) << r.err;
    // Finding the written out form does not exclude a raw copy somewhere else, so both streams are
    // searched for the bytes themselves.
    for (const std::string* text : {&r.out, &r.err}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos);
        EXPECT_EQ(text->find('\x07'), std::string::npos);
    }
}

// A reader that leaves early takes nothing with it: the installation runs to its end.
TEST_F(ConsoleRun, BrokenPipeDoesNotStopTheInstallation) {
    if (!can_fake_live_medium()) GTEST_SKIP() << "needs root and mount namespaces to give the checks a live medium";
    write_answers();
    // head leaves after three lines, so later writes of molvar meet a closed pipe. The output is
    // discarded in this mode, and the files below the target have to show how far the run came.
    auto r = run({"--auto-install", (tmp_.path() / "answers.toml").string(), "--demo"}, true, 3);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(target_ / "etc/fstab"));
    EXPECT_TRUE(fs::exists(target_ / "etc/hostname"));
    EXPECT_TRUE(fs::exists(target_ / "etc/sddm.conf"));  // the display manager, one of the last jobs
    expect_no_secret(r);
}

// A refusal of the check before the first job comes after the walk of the source, whose lines
// are shown before it. The run is no demo, since a demo copies nothing and walks nothing; the
// stand-in disk has no device node, and what a job would run is a stand-in that is never called.
TEST_F(ConsoleRun, ARefusalBeforeTheFirstJobShowsTheWalk) {
    if (!can_fake_live_medium()) GTEST_SKIP() << "needs root and mount namespaces to give the checks a live medium";
    ASSERT_FALSE(fs::exists("/dev/sdz")) << "the stand-in disk must be no disk of this machine";
    for (const char* job_tool : {"parted", "partprobe", "blockdev", "swapoff", "udevadm", "wipefs", "mkfs.ext4"})
        standins_.add(job_tool, "", "", 1);
    // Sparse, but copied whole: more than the 30 GiB disk holds. The answer names the source
    // without its trailing "/", and the walk counts its contents, as the copy takes them.
    const fs::path live = tmp_.path() / "live";
    std::ofstream(live / "image").close();
    fs::resize_file(live / "image", 40ull << 30);
    write_answers("", "/dev/sdz", live.string());
    auto r = run({"--auto-install", (tmp_.path() / "answers.toml").string()}, true);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    const std::string measuring = "\n  Kopyalanacak sistem ölçülüyor: " + live.string() + "/…\n";
    const auto at = r.out.find(measuring);
    ASSERT_NE(at, std::string::npos) << r.out;
    // The count follows it (the image, 40 GiB, and what else the walk charges).
    const std::regex counted("  Kopyalanacak sistem: [0-9]+ girdi, (4[0-9]{4}) MB\n");
    std::smatch m;
    const std::string after = r.out.substr(at + measuring.size());
    ASSERT_TRUE(std::regex_search(after, m, counted, std::regex_constants::match_continuous)) << r.out;
    EXPECT_GE(std::stoul(m[1]), 40960u);
    EXPECT_EQ(r.err.rfind("Error: / cannot take its part of the copy: it needs ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("Installation started"), std::string::npos);
    for (const char* job_tool : {"parted", "partprobe", "blockdev", "swapoff", "udevadm", "wipefs", "mkfs.ext4"})
        EXPECT_TRUE(standins_.calls(job_tool).empty()) << job_tool;
    expect_no_secret(r);
}

TEST_F(ConsoleRun, FailingJobEndsWithStatus4) {
    if (!can_fake_live_medium()) GTEST_SKIP() << "needs root and mount namespaces to give the checks a live medium";
    target_ = "/proc/1";  // there, but the first job that writes below it fails
    write_answers();
    auto r = run({"--auto-install", (tmp_.path() / "answers.toml").string(), "--demo"}, true);
    ASSERT_TRUE(r.started) << r.start_error;
    EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("\nError: ✗ ", 0), 0u) << r.err;
    auto failed = r.err.substr(std::string("\nError: ").size());
    EXPECT_NE(r.out.find("  " + failed), std::string::npos) << "the failed line is also a log line";
    EXPECT_EQ(r.out.find("Installation complete"), std::string::npos);
    expect_no_secret(r);
}

}  // namespace
