// The answer file loader, the answers as an installation request, and the unattended plan.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "autoinstall/answer_file.h"
#include "autoinstall/console.h"
#include "autoinstall/request.h"
#include "i18n/i18n.h"
#include "jobs/attempt.h"
#include "sys/text.h"

using namespace autoinstall;

namespace {

// A text that appears nowhere else in the inputs, so finding it in an error proves the loader
// repeated part of the file. AnswersReachTheirSettings also uses it as an ordinary password, which
// must arrive unchanged.
constexpr const char* kSentinel = "Sentinel-Pa55word";

// The file gives only disk, username and password. The other values checked here are therefore
// defaults, and changing one changes what a short answer file installs.
TEST(AnswerFile, MinimalFileTakesDefaults) {
    auto a = parse("[install]\ndisk = \"/dev/sda\"\n[user]\nusername = \"ali\"\npassword = \"pw\"\n");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->install.disk, "/dev/sda");
    EXPECT_EQ(a->install.timezone, "Europe/Istanbul");
    EXPECT_EQ(a->install.locale, "tr_TR.UTF-8");
    EXPECT_EQ(a->install.keyboard, "tr");
    EXPECT_EQ(a->install.keyboard_variant, "");
    EXPECT_EQ(a->install.source, "/run/livecd/squashfs-root/");
    EXPECT_EQ(a->install.mount, "/mnt");
    EXPECT_EQ(a->user.hostname, "vornalinux");
    EXPECT_EQ(a->user.password, "pw");
}

TEST(AnswerFile, Shapes) {
    // Arrays in field order, inline tables, dotted keys, unknown keys and sections ignored.
    auto a = parse("install = [\"/dev/vda\"]\nuser = { username = \"u\", password = \"\", encrypt = true }\n"
                   "[extra]\nx = 1\n");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->install.disk, "/dev/vda");
    EXPECT_EQ(a->install.mount, "/mnt");
    EXPECT_EQ(a->user.password, "");
    // An explicit empty source stays empty and is not replaced by the default path. The user array
    // has one element more than the section has fields; the surplus is dropped without an error.
    auto b = parse("install.disk = \"/dev/sdb\"\ninstall.source = \"\"\nuser = [\"u\", \"p\", \"h\", \"ignored\"]\n");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->install.source, "");
    EXPECT_EQ(b->user.hostname, "h");
}

// Each row pairs a broken file with a fragment its error must contain. The fragment leaves the
// rest of the wording free, while the common prefix is checked for every row in the loop.
TEST(AnswerFile, Errors) {
    struct Case {
        const char* text;
        const char* part;
    };
    const Case cases[] = {
        {"", "missing field `install`"},
        {"[install]\ndisk = \"/dev/sda\"\n", "missing field `user`"},
        {"[install]\nDisk = \"/dev/sda\"\n[user]\nusername = \"u\"\npassword = \"p\"\n", "missing field `disk`"},
        {"[install]\ndisk = 5\n[user]\nusername = \"u\"\npassword = \"p\"\n",
         "line 2, column 8\ninvalid type for `disk`: integer, expected a string"},
        {"install = []\n[user]\nusername = \"u\"\npassword = \"p\"\n", "struct InstallConfig with 7 elements"},
        {"install = [\"/dev/sda\"]\nuser = [\"u\"]\n", "struct UserConfig with 3 elements"},
        {"install = \"x\"\nuser = [\"u\", \"p\"]\n", "expected struct InstallConfig"},
        {"install = [\"/dev/sda\"]\nuser = 1979-05-27T07:32:00Z\n", "missing field `username`"},
        {"[install]\ndisk = \"/dev/sda\"\n[user]\npassword = \"p\"\n", "missing field `username`"},
        {"[install\n", "TOML parse error at line 1"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_FALSE(r) << c.text;
        // rfind with start position 0 can match only at the beginning, so a result of 0 means the
        // error starts with the prefix.
        EXPECT_EQ(r.error().rfind("Answer file ayrıştırılamadı: ", 0), 0u) << r.error();
        EXPECT_NE(r.error().find(c.part), std::string::npos) << c.text << " gave " << r.error();
    }
}

TEST(AnswerFile, PasswordNeverInAnError) {
    // Four ways to get the password wrong: no quotes, no closing quote, an array instead of a
    // string, and a number in the array form. The first two fail in the TOML syntax and the last
    // two in the type check, so both kinds of message are covered.
    const std::string texts[] = {
        "[install]\ndisk = \"/dev/sda\"\n[user]\nusername = \"u\"\npassword = " + std::string(kSentinel) + "\n",
        "[install]\ndisk = \"/dev/sda\"\n[user]\nusername = \"u\"\npassword = \"" + std::string(kSentinel) + "\n",
        "[install]\ndisk = \"/dev/sda\"\n[user]\nusername = \"u\"\npassword = [\"" + std::string(kSentinel) + "\"]\n",
        "install = [\"/dev/sda\"]\nuser = [\"u\", 12345]\n",
    };
    for (const auto& t : texts) {
        auto r = parse(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().find(kSentinel), std::string::npos) << r.error();
        // The numeric password of the last text does not contain the sentinel, so it needs a
        // search of its own.
        EXPECT_EQ(r.error().find("12345"), std::string::npos) << r.error();
    }
}

// A loader error names the key, the line and the type it expected, never a text of the file:
// a password typed in the wrong place must not come back on the console.
TEST(AnswerFile, ErrorsShowNoValueOfTheFile) {
    const std::string s = kSentinel;
    struct Case {
        std::string text;
        const char* part;
    };
    // The sentinel stands where a parser is tempted to quote its input: as a whole section, after
    // the first letter of a boolean, behind a bad escape, after a date and as a bare key. Each row
    // also requires a useful fragment, so an error that merely says nothing does not pass.
    const Case cases[] = {
        {"install = [\"/dev/sda\"]\nuser = \"" + s + "\"\n", "invalid type for `user`: string, expected struct UserConfig"},
        {"install = \"" + s + "\"\nuser = [\"u\", \"p\"]\n", "invalid type for `install`: string, expected struct InstallConfig"},
        {"install = [\"/dev/sda\", true]\nuser = [\"u\", \"p\"]\n", "invalid type for `timezone`: boolean"},
        {"[install]\ndisk = t" + s + "\n", "line 2"},
        {"[install]\ndisk = \"a\\q" + s + "\"\n", "unknown escape sequence"},
        {"[install]\ndisk = 1979-05-27Q" + s + "\n", "line 2"},
        {"[install]\n" + s + " x = 1\n", "line 2"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.part), std::string::npos) << c.text << " gave " << r.error();
        // Searching without the first letter is the stricter check: it finds the whole sentinel
        // and also a message that lost its first character, for instance because the parser had
        // already consumed it.
        EXPECT_EQ(r.error().find(s.substr(1)), std::string::npos) << r.error();
        // The bad escape itself is text of the file too, so the message may name the problem but
        // not show the backslash and letter.
        EXPECT_EQ(r.error().find("\\q"), std::string::npos) << r.error();
    }
}

TEST(AnswerFile, OnlyARegularFileOfAtMostOneMiB) {
    char tmpl[] = "/tmp/molvar-answers-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string valid = "[install]\ndisk = \"/dev/sda\"\n[user]\nusername = \"u\"\npassword = \"p\"\n";
    // The stream is a temporary that is closed at the end of its statement, so the complete file
    // is on disk before the path is returned and loaded.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    // The file is padded with a comment to exactly the limit: valid.size() bytes, one "#", 2^20 -
    // valid.size() - 2 times "x" and one newline add up to 1048576. This pins the limit as
    // inclusive.
    const std::string fits = write("fits.toml", valid + "#" + std::string((1 << 20) - valid.size() - 2, 'x') + "\n");
    ASSERT_EQ(std::filesystem::file_size(fits), 1u << 20);
    EXPECT_TRUE(load(fits)) << load(fits).error();
    // Here the comment alone exceeds the limit, while the content is still valid TOML. Only the
    // size can be the reason for the refusal.
    const std::string big = write("big.toml", valid + "#" + std::string(1 << 20, 'x') + "\n");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero never ends and a FIFO has no size to go by, so a loader that only read to the end
    // of the input would hang here instead of failing.
    for (const std::string& path : {std::string("/dev/zero"), big, fifo}) {
        auto r = load(path);  // a FIFO without a writer must not be waited on
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().rfind("Answer file okunamadı '" + path + "': ", 0), 0u) << r.error();
    }
    // The path is shown with its control characters written out.
    auto odd = load((dir / "a\x1b[2Jb").string());
    // No file of this name exists, so the load fails and the path has to appear in the message.
    // The raw escape byte would let a file name clear the terminal it is printed on.
    ASSERT_FALSE(odd);
    EXPECT_NE(odd.error().find("a\\x1b[2Jb"), std::string::npos) << odd.error();
    EXPECT_EQ(odd.error().find('\x1b'), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(Console, ControlCharactersWrittenOut) {
    // Control bytes below 0x20 and 0x7f become a backslash, "x" and two hex digits. The printable
    // "[31m" after the escape byte stays, harmless without it.
    EXPECT_EQ(sys::escape_control("sda\x1b[31m\r\n\t\x7f"), "sda\\x1b[31m\\x0d\\x0a\\x09\\x7f");
    // Both bytes of the two-byte character are written out. The literal is split because "\x9bb"
    // would be read as one longer hex escape.
    EXPECT_EQ(sys::escape_control("a\xc2\x9b" "b"), "a\\xc2\\x9bb");  // C1 CSI in UTF-8
    // U+00A0 is the first character after the C1 range, so it marks the upper edge of what gets
    // escaped.
    EXPECT_EQ(sys::escape_control("İstanbul ✓ \xc2\xa0"), "İstanbul ✓ \xc2\xa0");  // printable UTF-8 stays
}

TEST(AnswerFile, ReadErrors) {
    auto missing = load("/nonexistent/answers.toml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Answer file okunamadı '/nonexistent/answers.toml': No such file or directory");
    auto dir = load("/tmp");
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().rfind("Answer file okunamadı '/tmp': ", 0), 0u);
    char tmpl[] = "/tmp/molvar-answers-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // These two bytes are not valid UTF-8. The prefix expected below is the one for reading, not
    // the one for parsing, so the encoding is checked before the TOML parser sees the text.
    ASSERT_EQ(write(fd, "\xff\xfe", 2), 2);
    close(fd);
    auto bad = load(tmpl);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind(std::string("Answer file okunamadı '") + tmpl + "': ", 0), 0u);
    unlink(tmpl);
}

// A probe that answers like lsblk for one disk.
MachineProbe fake_probe(std::string lsblk_out, int status, std::uint64_t memory,
                        std::vector<std::vector<std::string>>* calls = nullptr) {
    MachineProbe p;
    // The lambda captures by value, so the probe can outlive the arguments of this function. The
    // calls pointer is copied as well, though, and the vector behind it must live as long as the
    // probe is used.
    p.run = [=](const std::string& program, const std::vector<std::string>& args) {
        if (calls) {
            auto all = args;
            // The program goes in front of its arguments, so a recorded call compares as one whole
            // command line.
            all.insert(all.begin(), program);
            calls->push_back(all);
        }
        sys::ProcessResult r;
        r.started = true;
        r.exit_code = status;
        r.out = lsblk_out;
        return r;
    };
    p.total_memory = [=] { return memory; };
    return p;
}

// The smallest answers that can be planned; fields not set here keep the values an AnswerFile
// starts with.
AnswerFile answers(const std::string& disk = "/dev/sda", const std::string& locale = "tr_TR.UTF-8") {
    AnswerFile a;
    a.install.disk = disk;
    a.install.locale = locale;
    a.user.username = "u";
    a.user.password = "pw";
    return a;
}

constexpr std::uint64_t GiB = 1ULL << 30, MiB = 1ULL << 20;

sys::Firmware firmware(bool uefi) { return uefi ? sys::Firmware::Uefi : sys::Firmware::Bios; }

TEST(UnattendedPlan, WorkedPlans) {
    struct Case {
        std::uint64_t disk_bytes, memory;
        bool uefi, plan;
        std::uint64_t efi, swap, root;
    };
    // In the rows with a plan, root is the disk less EFI, swap and 512 MiB. For the first: 20480 -
    // 512 - 6144 - 512 = 13312, with swap at one and a half times the 4 GiB of memory. The same
    // sum gives 3072 for the third row and 8704 for the fourth, both too small for a plan, while
    // the 9216 of the last is enough.
    const Case cases[] = {
        {20 * GiB, 4 * GiB, true, true, 512, 6144, 13312},
        {16 * GiB, 2 * GiB, false, true, 0, 3072, 12800},
        {10 * GiB, 4 * GiB, true, false, 0, 0, 0},
        {9728 * MiB, 256 * MiB, false, false, 0, 0, 0},
        {10737418240ULL, 256 * MiB, false, true, 0, 512, 10240 - 1024},
    };
    for (const auto& c : cases) {
        const AnsweredDisk s = plan_answered_disk(
            answers(), firmware(c.uefi), fake_probe("sda " + std::to_string(c.disk_bytes) + " QEMU  HARDDISK\n", 0, c.memory));
        // The disk is reported even when it is too small for a plan, so a caller can still name
        // it.
        ASSERT_TRUE(s.disk);
        EXPECT_EQ(s.disk->path, "/dev/sda");
        // The probe's output has two spaces inside the model name; they come back as one.
        EXPECT_EQ(s.disk->model, "QEMU HARDDISK");
        // The size is in whole GiB, rounded down: 9728 MiB is 9.5 GiB and shows as 9.
        EXPECT_EQ(s.disk->size_gb, c.disk_bytes >> 30);
        ASSERT_EQ(s.plan.has_value(), c.plan) << c.disk_bytes;
        if (!c.plan) continue;
        EXPECT_EQ(s.plan->efi_mb, c.efi);
        EXPECT_EQ(s.plan->swap_mb, c.swap);
        EXPECT_EQ(s.plan->root_mb, c.root);
        EXPECT_EQ(s.plan->table_type, c.uefi ? PartitionTableType::Gpt : PartitionTableType::Mbr);
        EXPECT_FALSE(s.plan->encrypt);
        EXPECT_EQ(s.plan->luks_password, "");
    }
}

// The root runs to the disk's end, and an MBR table (BIOS) reaches 2^32 of the disk's sectors:
// a larger disk gets no plan, and the reason names the limit.
TEST(UnattendedPlan, BiosDiskPastTheMbrTablesEnd) {
    // The reason is a translated text, so the language is fixed before it is compared word for
    // word.
    set_current_locale("en");
    struct Case {
        std::uint64_t bytes;
        std::uint64_t sector;
        bool uefi, plan;
    };
    // With 512-byte sectors, 2^32 of them are exactly 2 TiB. That size still gets a plan and 3 TiB
    // does not, unless the table is GPT.
    const Case cases[] = {
        {3ULL << 40, 512, false, false},
        {3ULL << 40, 512, true, true},
        {2ULL << 40, 512, false, true},
        {3ULL << 40, 4096, false, true},  // 4096-byte sectors reach 16 TiB
    };
    for (const Case& c : cases) {
        MachineProbe probe = fake_probe("vda " + std::to_string(c.bytes) + "\n", 0, 4 * GiB);
        std::vector<std::string> asked;
        probe.geometry = [&](const std::string& name) {
            asked.push_back(name);
            return sys::DiskGeometry{c.sector, c.sector, 0, 0};
        };
        const AnsweredDisk s = plan_answered_disk(answers("/dev/disk/by-path/x"), firmware(c.uefi), probe);
        ASSERT_TRUE(s.disk);
        EXPECT_EQ(asked, (std::vector<std::string>{"vda"}));  // the kernel's name
        EXPECT_EQ(s.plan.has_value(), c.plan) << c.bytes << " " << c.sector;
        // A reason and a plan exclude each other: the reason is empty exactly when there is a
        // plan.
        EXPECT_EQ(s.why.empty(), c.plan);
        if (!c.plan) {
            EXPECT_EQ(s.why, "/dev/vda is larger than the 2048 GB an MBR partition table reaches, and on a BIOS machine "
                             "the disk gets such a table.");
        }
    }
}

// Swap is one and a half times the memory, kept between 512 and 8192 MiB. 5461 MiB gives 8191.5,
// cut to 8191, and 5462 gives 8193, held at 8192. For 3 MiB the result would be 4, so the lower
// bound applies, as it does for a memory size of 0.
TEST(UnattendedPlan, SwapRule) {
    EXPECT_EQ(unattended_swap_mb(5461 * MiB), 8191u);
    EXPECT_EQ(unattended_swap_mb(5462 * MiB), 8192u);
    EXPECT_EQ(unattended_swap_mb(12 * GiB), 8192u);
    EXPECT_EQ(unattended_swap_mb(3 * MiB), 512u);
    EXPECT_EQ(unattended_swap_mb(0), 512u);
}

TEST(UnattendedPlan, Probe) {
    std::vector<std::vector<std::string>> calls;
    const AnsweredDisk s = plan_answered_disk(answers("/dev/disk/by-id/x"), sys::Firmware::Uefi,
                                              fake_probe("vdb 21474836480\n", 0, 4 * GiB, &calls));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"lsblk", "-d", "-b", "-o", "NAME,SIZE,MODEL", "--noheadings",
                                                  "/dev/disk/by-id/x"}));
    EXPECT_EQ(s.plan->disk, "/dev/vdb");  // the kernel's name, not the link
    // The output has only a name and a size, so the model falls back to a fixed word.
    EXPECT_EQ(s.disk->model, "Unknown");

    struct Bad {
        const char* out;
        int status;
    };
    // The first row has readable output but a failing exit status, so the status alone must reject
    // it. The others are an empty output, a missing size, a negative one, one with a unit, one too
    // large for 64 bits and a sign without digits.
    for (const Bad& b : {Bad{"sda 1000\n", 1}, Bad{"", 0}, Bad{"sda\n", 0}, Bad{"sda -5\n", 0}, Bad{"sda 10G\n", 0},
                         Bad{"sda 99999999999999999999999\n", 0}, Bad{"sda +\n", 0}}) {
        const AnsweredDisk t = plan_answered_disk(answers(), sys::Firmware::Uefi, fake_probe(b.out, b.status, 4 * GiB));
        EXPECT_FALSE(t.disk) << b.out;
        EXPECT_FALSE(t.plan) << b.out;
    }
    EXPECT_TRUE(plan_answered_disk(answers(), sys::Firmware::Uefi, fake_probe("sda +21474836480\n", 0, 4 * GiB)).plan);

    // An option-like disk is never handed to lsblk.
    calls.clear();
    const AnsweredDisk o =
        plan_answered_disk(answers("--all"), sys::Firmware::Uefi, fake_probe("sda 21474836480\n", 0, 4 * GiB, &calls));
    // The fake would have answered with a usable disk, so the missing plan comes from refusing the
    // name and not from a failed probe.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(o.plan);
}

TEST(Console, ProgressLines) {
    const int n = 19;
    auto line = [&](int done) { return progress_line(static_cast<float>(done) / static_cast<float>(n)); };
    auto bars = [](const std::string& l) { return std::count(l.begin(), l.end(), '='); };
    // The bar is cut down and the percentage is rounded. 1 of 19 is 5.26%: 2.63 of the 50 cells
    // show as 2. 11 of 19 is 57.9%: 28.9 cells show as 28, but the number is 58.
    EXPECT_EQ(line(1), "\r  Progress: [==                                                ] 5%");
    EXPECT_EQ(bars(line(11)), 28);
    EXPECT_TRUE(line(11).ends_with("] 58%"));
    EXPECT_EQ(bars(line(19)), 50);
    EXPECT_TRUE(line(19).ends_with("] 100%"));
    // 0.125 and 0.375 are exact in binary, so these are true ties and not the result of a float
    // error.
    EXPECT_TRUE(progress_line(0.125f).ends_with("] 12%"));  // 12.5 rounds to even
    EXPECT_TRUE(progress_line(0.375f).ends_with("] 38%"));  // 37.5 rounds to even
}

TEST(Console, FixedSettings) {
    // The second argument is the demo flag; it comes back as demo_mode below.
    const InstallRequest r = request_from_answers(answers(), true);
    EXPECT_TRUE(std::holds_alternative<NoLayout>(r.layout));  // until the disk is planned
    const InstallSettings& s = r.settings;
    EXPECT_EQ(s.display_manager, "sddm");
    EXPECT_EQ(s.desktop, "plasma");
    EXPECT_TRUE(s.boot_device.empty() && s.grub_password.empty() && s.kernel_params.empty() && s.root_password.empty());
    EXPECT_TRUE(s.extra_packages.empty());
    EXPECT_EQ(s.year, 2026);
    EXPECT_TRUE(s.demo_mode && s.use_ntp && s.autologin);
    EXPECT_EQ(s.target_root, "/mnt");
}

// Each of the nine answers reaches its own setting; the rest are the fixed values.
TEST(Console, AnswersReachTheirSettings) {
    AnswerFile a;
    // The values are given in field order and all differ, so two settings that were swapped would
    // be noticed. The order is also that of the array form in the answer file, so moving a field
    // changes both.
    a.install = {"/dev/vdz", "America/Sao_Paulo", "de_DE.UTF-8", "layout", "variant", "/source/", "/target"};
    a.user = {"user-name", kSentinel, "host-name"};
    const InstallSettings s = request_from_answers(a, false).settings;
    EXPECT_EQ(s.target_root, "/target");
    EXPECT_EQ(s.source_dir, "/source/");
    EXPECT_EQ(s.locale, "de_DE.UTF-8");
    EXPECT_EQ(s.timezone, "America/Sao_Paulo");
    EXPECT_EQ(s.username, "user-name");
    EXPECT_EQ(s.user_password, kSentinel);
    EXPECT_EQ(s.hostname, "host-name");
    EXPECT_EQ(s.keyboard_layout, "layout");
    EXPECT_EQ(s.keyboard_variant, "variant");
    EXPECT_EQ(s.grub_timeout, 5u);
    EXPECT_EQ(s.month, 5u);
    EXPECT_EQ(s.day, 26u);
    EXPECT_EQ(s.hour, 12u);
    EXPECT_EQ(s.minute, 0u);
    EXPECT_FALSE(s.demo_mode);
    EXPECT_TRUE(s.use_ntp && s.autologin);
}

// The copy and the walk take the source's contents: its name ends in "/" whatever the answer.
TEST(Console, TheSourceEndsInASlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/live", "/srv/live/"},
        {"/srv/live/", "/srv/live/"},
        {"/", "/"},
        {"", ""},                   // the live medium that is found
        {"relative", "relative/"},  // refused by the settings check all the same
    };
    for (const auto& [answer, setting] : cases) {
        AnswerFile a = answers();
        a.install.source = answer;
        // The empty answer has to stay empty: a slash added to it would name the root directory as
        // the source.
        EXPECT_EQ(request_from_answers(a, false).settings.source_dir, setting) << answer;
    }
}

TEST(Console, DemoRefusesInstalledTargets) {
    char tmpl[] = "/tmp/molvar-target-XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    // An empty result means the target is accepted; otherwise the text is the reason for refusing
    // it. The fresh directory passes first, which shows that the fstab added next causes the
    // refusal.
    EXPECT_EQ(demo_target_refusal(dir.string()), "");
    std::filesystem::create_directories(dir / "etc");
    std::ofstream(dir / "etc/fstab") << "UUID=x / ext4 defaults 0 1\n";
    EXPECT_NE(demo_target_refusal(dir.string()), "");
    EXPECT_NE(demo_target_refusal("/proc"), "");  // a mount point
    std::filesystem::remove_all(dir);
}

}  // namespace
