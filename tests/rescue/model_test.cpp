// The rescue page's logic without a window: what it reads from lsblk and the package history,
// and the exact commands its repairs run, through stand-ins first on PATH. The mount root is a
// temporary directory, so nothing here touches this machine's /mnt or its disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "steps/rescue_model.h"

namespace {

using Args = std::vector<std::string>;

// A runner that never starts anything: every program is "missing".
rescue::Runner missing_programs(std::vector<std::string>* seen = nullptr) {
    // The lambda keeps the pointer itself, so the vector behind `seen` has to outlive each runner
    // made from it. With the default null, nothing is recorded.
    return [seen](const std::string& program, const std::vector<std::string>&, const sys::ProcessOptions&) {
        if (seen) seen->push_back(program);
        sys::ProcessResult r;
        // A result with `started` false is a different case from a program that ran and failed. A
        // mount that exits with 32 is logged and counts as mounted, while one that never started
        // leaves the model as it was.
        r.started = false;
        r.start_error = "No such file or directory";
        return r;
    };
}

// Holds another locale for one scope. The destructor puts "en" back even when a failed assertion
// leaves the scope early, so later checks against English texts aren't affected.
class LocaleGuard {
public:
    explicit LocaleGuard(const char* locale) { set_current_locale(locale); }
    // Goes to "en", the locale the fixture's SetUp sets, and not to whichever locale was current
    // before the guard.
    ~LocaleGuard() { set_current_locale("en"); }
};

}  // namespace

// =======================================================================================
// Parsing
// =======================================================================================

TEST(RescueScanParse, EntryPerListingLine) {
    struct Case {
        const char* line;
        std::optional<std::string> entry;
    };
    // Only ext4, btrfs and xfs give an entry, matched exactly, so ext3 and upper-case EXT4 are
    // refused. Fields are split at runs of blanks: in the sdc1 row the escape is a tab followed by
    // "ext4". A missing mount point is shown as "-", and a line with a name alone gives nothing.
    const Case cases[] = {
        {"sda2 ext4 /run/media/disk", "/dev/sda2  (ext4)  [/run/media/disk]"},
        {"nvme0n1p3 btrfs", "/dev/nvme0n1p3  (btrfs)  [-]"},
        {"dm-0 xfs /", "/dev/dm-0  (xfs)  [/]"},
        // The mount point is cut at its first space, later tokens are dropped.
        {"sdb1 ext4 /media/My Disk", "/dev/sdb1  (ext4)  [/media/My]"},
        {"  sdc1\text4   /boot  ", "/dev/sdc1  (ext4)  [/boot]"},
        {"sda1 ext3 /old", std::nullopt},
        {"sda1 vfat /boot/efi", std::nullopt},
        {"sda3 swap [SWAP]", std::nullopt},
        {"sda4 crypto_LUKS", std::nullopt},
        {"sda5 LVM2_member", std::nullopt},
        {"sda6 EXT4", std::nullopt},
        {"sda", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rescue::installation_entry(c.line), c.entry) << c.line;
}

TEST(RescueScanParse, ListingKeepsOrderAndTakesCrlfAndAnUnendedLastLine) {
    // The carriage return has to go before the type is compared, or "xfs\r" would not match xfs.
    // The last line has no newline and ends in two bytes that are not valid UTF-8.
    const std::string listing =
        "sda\r\n"
        "sda1 vfat /boot/efi\r\n"
        "sda2 xfs\r\n"
        "nvme0n1p2 btrfs /home\n"
        "sdb1 ext4 /media/\xff\xfe";
    // Two of the five lines drop out: sda has no file system and sda1 is vfat. The rest stay in
    // listing order, unsorted, and each invalid byte becomes one U+FFFD of its own.
    EXPECT_EQ(rescue::parse_installations(listing),
              (Args{"/dev/sda2  (xfs)  [-]", "/dev/nvme0n1p2  (btrfs)  [/home]",
                    "/dev/sdb1  (ext4)  [/media/\uFFFD\uFFFD]"}));
    // The model keeps its installations as display texts, so the device to mount has to be
    // recovered from the text. A change to the entry format must keep this reversal working.
    EXPECT_EQ(rescue::entry_device("/dev/nvme0n1p2  (btrfs)  [/home]"), "/dev/nvme0n1p2");
}

TEST(RescueHistoryParse, LineTable) {
    // `number` is 0 both for a literal 0 and for a token that isn't a number, so `has_number` has
    // to tell them apart. When `is_entry` is false the other fields are not compared.
    struct Case {
        const char* line;
        bool is_entry;
        std::uint32_t number;
        bool has_number;
        const char* date;
        const char* operation;
        const char* detail;
    };
    // The whole token after "Operation" must be a number that fits 32 bits: 4294967295 passes,
    // while 4294967296, "12:" and "-8" give an entry without a number. The date ends at the first
    // "]", but the operation is read after the last "]:", so "[a]: install b]: c d" yields date
    // "a", operation "c" and detail "d". Without a proper bracket pair the rest of the line
    // becomes the detail and the operation is "unknown".
    const Case cases[] = {
        {"Operation 42 [2024-03-01 10:15]: install vim nano", true, 42, true, "2024-03-01 10:15", "install", "vim nano"},
        {"Operation 7 upgrade", true, 7, true, "", "unknown", "upgrade"},
        {"   Operation 3 [d]: remove x  ", true, 3, true, "d", "remove", "x"},
        {"operation 3 [d]: remove x", false, 0, false, "", "", ""},
        {"# Operation 3 [d]: remove x", false, 0, false, "", "", ""},
        {"", false, 0, false, "", "", ""},
        {"Operation", false, 0, false, "", "", ""},
        {"Operation #12: install foo", true, 0, false, "", "unknown", "install foo"},
        {"Operation 5 [a]: install b]: c d", true, 5, true, "a", "c", "d"},
        {"Operation 9 ]x[ y", true, 9, true, "", "unknown", "]x[ y"},
        {"Operation 4294967295 [d]: install x", true, 4294967295u, true, "d", "install", "x"},
        {"Operation 4294967296 [d]: install x", true, 0, false, "d", "install", "x"},
        {"Operation +8 [d]: remove y", true, 8, true, "d", "remove", "y"},
        {"Operation -8 [d]: remove y", true, 0, false, "d", "remove", "y"},
        {"Operation 12: [d]: remove y", true, 0, false, "d", "remove", "y"},
        {"Operation 11", true, 11, true, "", "unknown", ""},
        {"Operation 6 [d]: upgrade", true, 6, true, "d", "upgrade", ""},
        // What the rollback must never take as an argument: no number of its own.
        {"Operation --force [d]: install x", true, 0, false, "d", "install", "x"},
        {"Operation 7;reboot [d]: install x", true, 0, false, "d", "install", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = parse_history_line(c.line);
        // A wrong verdict ends the test at this row, because the field checks below make sense
        // only when both sides agree that there is an entry.
        ASSERT_EQ(e.has_value(), c.is_entry);
        if (!e) continue;
        EXPECT_EQ(e->number, c.number);
        EXPECT_EQ(e->has_number, c.has_number);
        EXPECT_EQ(e->date, c.date);
        EXPECT_EQ(e->operation, c.operation);
        EXPECT_EQ(e->detail, c.detail);
    }
}

TEST(RescueHistoryParse, LargestNumberFirstAndEqualNumbersKeepTheirOrder) {
    // The two entries numbered 3 differ in their details, which makes their relative order visible
    // after sorting. The heading and the garbage line must vanish without disturbing their
    // neighbours.
    const std::string out =
        "Vorna history\n"
        "Operation 3 [a]: install first\r\n"
        "Operation 10 [b]: upgrade all\n"
        "garbage line\n"
        "Operation 3 [c]: remove second";
    const auto entries = parse_history(out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].number, 10u);
    // Also proves that the carriage return after "first" was removed.
    EXPECT_EQ(entries[1].detail, "first");
    EXPECT_EQ(entries[2].detail, "second");
}

TEST(RescueGridText, DetailIsCutOnACharacterBoundary) {
    const std::string sixty(60, 'a');
    // The limit is 50 bytes of the text itself. The ellipsis comes on top, so a shortened result
    // is longer than 50 bytes.
    EXPECT_EQ(rescue::shorten_detail(sixty), std::string(50, 'a') + "…");
    // Exactly 50 bytes still fit and get no ellipsis.
    EXPECT_EQ(rescue::shorten_detail(std::string(50, 'b')), std::string(50, 'b'));
    // 49 ASCII bytes, then "ş" (2 bytes) straddles byte 50: the cut comes before it.
    const std::string straddling = std::string(49, 'c') + "ş" + "tail";
    // 49 + 2 is 51, so the whole letter is dropped. Cutting at byte 50 would keep half of it and
    // leave invalid UTF-8.
    EXPECT_EQ(rescue::shorten_detail(straddling), std::string(49, 'c') + "…");
    // "€" is 3 bytes: 48 + 3 ends at 51.
    EXPECT_EQ(rescue::shorten_detail(std::string(48, 'd') + "€€"), std::string(48, 'd') + "…");
}

TEST(RescueGridText, LogAndOperationTones) {
    // The tone is derived from the mark that opens the text, so the marks the model writes into
    // its log also decide how a line is shown. A leading space is enough to make the line plain.
    EXPECT_EQ(rescue::log_tone("✓ chroot OK"), rescue::LogTone::Success);
    EXPECT_EQ(rescue::log_tone("❌ grub2-install: x"), rescue::LogTone::Failure);
    EXPECT_EQ(rescue::log_tone("⚠ /dev/sda2 bağlanamadı"), rescue::LogTone::Warning);
    EXPECT_EQ(rescue::log_tone("Reinstalling GRUB…"), rescue::LogTone::Plain);
    EXPECT_EQ(rescue::log_tone(" ✓ indented"), rescue::LogTone::Plain);
    EXPECT_EQ(rescue::operation_tone("remove"), rescue::OperationTone::Remove);
    EXPECT_EQ(rescue::operation_tone("install"), rescue::OperationTone::Install);
    EXPECT_EQ(rescue::operation_tone("upgrade"), rescue::OperationTone::Upgrade);
    // Operation names are compared case-sensitively, and any other word, the parser's own
    // "unknown" included, falls to Other.
    EXPECT_EQ(rescue::operation_tone("Install"), rescue::OperationTone::Other);
    EXPECT_EQ(rescue::operation_tone("unknown"), rescue::OperationTone::Other);
}

// =======================================================================================
// Commands, through stand-ins
// =======================================================================================

class RescueCommands : public ::testing::Test {
protected:
    void SetUp() override {
        set_current_locale("en");
        root = (tmp.path() / "mnt").string();
        model = RescueModel(rescue::System{{}, root});
    }

    // A model holding one scanned partition, selected.
    void scanned_and_selected(const std::string& listing = "sda2 ext4 /run/media/disk\n") {
        bin.add("lsblk", listing);
        model.detect_installations();
        // A failed assertion here ends only this helper, not the test that called it.
        ASSERT_FALSE(model.installations.empty());
        model.select_installation(0);
    }

    testsupport::TempDir tmp;
    // Adding a program a second time replaces what it does, but the calls recorded so far stay.
    // Counts and indexes in the tests therefore run over the whole test.
    testsupport::Standins bin;
    std::string root;
    RescueModel model;
};

TEST_F(RescueCommands, ScanRunsLsblkAndListsOnlyLinuxFileSystems) {
    bin.add("lsblk", "sda\nsda1 vfat /boot/efi\nsda2 ext4 /run/media/disk\nsda3 swap [SWAP]\nsdb1 btrfs\n", "", 1);
    // Set by hand to show that a new scan forgets an earlier mount.
    model.mounted = true;
    model.detect_installations();
    EXPECT_EQ(model.installations, (Args{"/dev/sda2  (ext4)  [/run/media/disk]", "/dev/sdb1  (btrfs)  [-]"}));
    EXPECT_FALSE(model.mounted);
    const auto calls = bin.calls("lsblk");
    ASSERT_EQ(calls.size(), 1u);
    // The column order is the one the line parser relies on. `-l` avoids the tree drawing in front
    // of names and `-n` the heading, both of which would end up in the parsed text.
    EXPECT_EQ(calls[0].args, (Args{"-o", "NAME,FSTYPE,MOUNTPOINT", "-l", "-n"}));
}

TEST_F(RescueCommands, ScanParsesInTheCLocaleAndAMissingLsblkLeavesTheListEmpty) {
    std::vector<std::pair<std::string, std::string>> env;
    RescueModel probe(rescue::System{
        [&](const std::string&, const std::vector<std::string>&, const sys::ProcessOptions& o) {
            env = o.env;
            sys::ProcessResult r;
            r.started = true;
            r.exit_code = 0;
            r.out = "sda1 xfs\n";
            return r;
        },
        root});
    probe.detect_installations();
    EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C"}}));
    EXPECT_EQ(probe.installations.size(), 1u);

    RescueModel missing(rescue::System{missing_programs(), root});
    missing.detect_installations();
    EXPECT_TRUE(missing.installations.empty());
    // A scan that cannot start is silent: no entry and no log line.
    EXPECT_TRUE(missing.log.empty());
}

TEST_F(RescueCommands, MountGoesToTheRootAndEitherOutcomeEnablesTheRepairs) {
    scanned_and_selected();
    bin.add("mount");
    EXPECT_TRUE(model.can_mount());
    model.mount_selected();
    EXPECT_TRUE(model.mounted);
    // Once mounted, the same selection cannot be mounted again until it is selected anew or a scan
    // resets it.
    EXPECT_FALSE(model.can_mount());
    // The log text is Turkish although the fixture set "en".
    ASSERT_EQ(model.log, (Args{"✓ /dev/sda2 → " + root + " bağlandı."}));

    // Clicking the row again forgets the mount; a failing second mount still counts.
    model.select_installation(0);
    EXPECT_FALSE(model.mounted);
    bin.add("mount", "", "mount: already mounted\n", 32);
    model.mount_selected();
    EXPECT_TRUE(model.mounted);
    EXPECT_EQ(model.log.back(), "⚠ /dev/sda2 bağlanamadı (zaten bağlı veya hata).");

    const auto calls = bin.calls("mount");
    ASSERT_EQ(calls.size(), 2u);
    // Both attempts pass just the device and the root, with no type or options, so the device text
    // must have been cut cleanly out of the entry.
    for (const auto& c : calls) EXPECT_EQ(c.args, (Args{"/dev/sda2", root}));
}

TEST_F(RescueCommands, MountThatCannotStartChangesNothing) {
    std::vector<std::string> seen;
    RescueModel m(rescue::System{missing_programs(&seen), root});
    // Filled by hand, because a scan through this runner would find nothing.
    m.installations = {"/dev/sda2  (ext4)  [-]"};
    m.mount_selected();  // nothing selected: nothing runs
    EXPECT_TRUE(seen.empty());
    m.select_installation(0);
    m.mount_selected();
    // The mount was attempted exactly once. That attempt failed to start, which, unlike a mount
    // that ran and returned an error, does not enable the repairs.
    EXPECT_EQ(seen, (Args{"mount"}));
    EXPECT_FALSE(m.mounted);
    EXPECT_TRUE(m.log.empty());
}

TEST_F(RescueCommands, ChrootTestLogsItsOutputOrItsError) {
    bin.add("chroot", "chroot OK\n");
    // Nothing was scanned, selected or mounted before this call, so the model itself does not
    // demand a mount first.
    model.test_chroot();
    // The start line is written before the outcome, and each further test appends its own pair to
    // the log.
    EXPECT_EQ(model.log, (Args{translate("rescue_chroot_start"), "✓ chroot OK"}));
    ASSERT_EQ(bin.calls("chroot").size(), 1u);
    EXPECT_EQ(bin.calls("chroot")[0].args, (Args{root, "/bin/bash", "-c", "echo 'chroot OK'"}));

    bin.add("chroot");  // a bash that prints nothing
    model.test_chroot();
    // The mark and its space are written even when there is no output to follow them.
    EXPECT_EQ(model.log.back(), "✓ ");

    // On failure only the error stream counts: "ignored" must not appear, and the blanks around
    // the message are trimmed.
    bin.add("chroot", "ignored\n", "  chroot: failed to run command '/bin/bash': No such file or directory\n", 127);
    model.test_chroot();
    EXPECT_EQ(model.log.back(), "❌ chroot: failed to run command '/bin/bash': No such file or directory");
}

// The command runner gives the trimmed output on success and the trimmed error stream on any
// failure. Only a program that never started gets a text composed by the model.
TEST_F(RescueCommands, CommandRunnerErrorTexts) {
    // A program that is not there at all: its name, " hatası: " and the system's reason.
    const auto missing = model.run_rescue_cmd("molvar-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "molvar-no-such-program hatası: No such file or directory");

    RescueModel m(rescue::System{missing_programs(), root});
    m.test_chroot();
    // The repairs pass the runner's error text on unchanged behind their mark, so a missing chroot
    // is reported in the same form as above.
    EXPECT_EQ(m.log.back(), "❌ chroot hatası: No such file or directory");

    // Failure with an empty error stream gives an empty error text; output is not used.
    bin.add("quiet-fail", "some output\n", "", 2);
    const auto quiet = model.run_rescue_cmd("quiet-fail", {});
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), "");

    // Ended by a signal counts as failure.
    bin.add_script("killed", "echo 'dying' >&2; kill -9 $$");
    const auto killed = model.run_rescue_cmd("killed", {});
    ASSERT_FALSE(killed);
    EXPECT_EQ(killed.error(), "dying");

    bin.add("chatty", "  \xff line \n\n");
    // Blanks and newlines at both ends go, the space inside stays, and the invalid byte is
    // replaced.
    EXPECT_EQ(model.run_rescue_cmd("chatty", {}).value(), "\uFFFD line");
}

TEST_F(RescueCommands, GrubReinstallRunsBindMountsThenInstallThenConfig) {
    bin.add("mount");
    bin.add("chroot", "done\n");
    model.reinstall_grub("/dev/sda");
    const auto calls = bin.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].program, "mount");
    EXPECT_EQ(calls[0].args, (Args{"--bind", "/proc", root + "/proc"}));
    EXPECT_EQ(calls[1].args, (Args{"--bind", "/sys", root + "/sys"}));
    // The bind mounts must come before the chroot commands, since those see /proc, /sys and /dev
    // only through the root.
    EXPECT_EQ(calls[2].args, (Args{"--bind", "/dev", root + "/dev"}));
    EXPECT_EQ(calls[3].program, "chroot");
    EXPECT_EQ(calls[3].args, (Args{root, "grub2-install", "/dev/sda"}));
    EXPECT_EQ(calls[4].args, (Args{root, "grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"}));
    for (const auto& c : calls) EXPECT_EQ(c.stdin_data, "");
    // Five commands ran but the log has three lines: a bind mount that succeeds without output
    // leaves none.
    EXPECT_EQ(model.log, (Args{translate("rescue_grub_start"), "✓ grub2-install: done", "✓ grub2-mkconfig: done"}));
}

TEST_F(RescueCommands, GrubFailuresAreLoggedAndDoNotStopTheSequence) {
    // /sys fails, /dev prints something; grub2-install fails, grub2-mkconfig still runs.
    bin.add_script("mount",
                   "case \"$2\" in\n"
                   "  /sys) echo ' mount: /sys: busy ' >&2; exit 32 ;;\n"
                   "  /dev) echo 'bound dev'; exit 0 ;;\n"
                   "esac\nexit 0");
    // The scripts branch on their second argument: for mount that is the source after `--bind`,
    // for chroot the program after the root. The quote sequence closes the shell string, adds an
    // apostrophe and reopens it, so the script prints "isn't". Any other program would end with 9.
    bin.add_script("chroot",
                   "case \"$2\" in\n"
                   "  grub2-install) echo 'grub2-install: error: install device isn'\"'\"'t specified.' >&2; exit 1 ;;\n"
                   "  grub2-mkconfig) echo 'Generating grub configuration file ...'; exit 0 ;;\n"
                   "esac\nexit 9");
    model.reinstall_grub("");  // no boot device chosen: an empty last argument
    // The silent /proc leaves no line, the failed /sys becomes a warning, and the output of /dev
    // is logged without a mark. "grub2-install:" appears twice because the model's prefix stands
    // before the tool's own.
    EXPECT_EQ(model.log, (Args{translate("rescue_grub_start"), "⚠ mount: /sys: busy", "bound dev",
                               "❌ grub2-install: grub2-install: error: install device isn't specified.",
                               "✓ grub2-mkconfig: Generating grub configuration file ..."}));
    const auto chroots = bin.calls("chroot");
    ASSERT_EQ(chroots.size(), 2u);
    EXPECT_EQ(chroots[0].args, (Args{root, "grub2-install", ""}));

    // A second click repeats everything, the bind mounts included.
    model.reinstall_grub("/dev/vda");
    // Three bind mounts for each click make six.
    EXPECT_EQ(bin.calls("mount").size(), 6u);
    // Indexes 0 and 1 belong to the first click, so 2 is the second click's grub2-install.
    EXPECT_EQ(bin.calls("chroot")[2].args, (Args{root, "grub2-install", "/dev/vda"}));
}

// --- package history ---------------------------------------------------------------------------

TEST_F(RescueCommands, HistoryScanListsTheMountedSystemsHistory) {
    // The listing is out of order and comes with a warning and exit code 1. Entries that can be
    // read win over both: the scan still counts as loaded and shows no status.
    bin.add("chroot",
            "Operation 3 [2024-01-02 09:00]: install vim\n"
            "Operation 12 [2024-02-03 10:00]: upgrade base\n"
            "Operation 7 [2024-01-20 11:00]: remove nano\n",
            "warning: stale lock\n", 1);
    // A stale selection and status are planted here. The index would point into a list that no
    // longer exists, so the scan has to clear it.
    model.history.selected = 0;
    model.history.status = "old";
    model.scan_history();
    ASSERT_EQ(bin.calls("chroot").size(), 1u);
    EXPECT_EQ(bin.calls("chroot")[0].args, (Args{root, "vorna", "history"}));
    ASSERT_EQ(model.history.entries.size(), 3u);
    // The listing's 3, 12, 7 becomes 12, 7, 3.
    EXPECT_EQ(model.history.entries[0].number, 12u);
    EXPECT_EQ(model.history.entries[2].number, 3u);
    EXPECT_TRUE(model.history.loaded);
    EXPECT_FALSE(model.history.selected);
    EXPECT_FALSE(model.history.status);
    EXPECT_TRUE(model.log.empty());
}

TEST_F(RescueCommands, HistoryScanWithoutEntriesOrWithoutVorna) {
    // The program ran and printed something without entries, so the status is the translated
    // "empty" text and not the error stream.
    bin.add("chroot", "nothing here\n", "vorna: command not found\n", 127);
    model.scan_history();
    EXPECT_TRUE(model.history.loaded);
    EXPECT_EQ(model.history.status, translate("rescue_vorna_history_empty"));
    EXPECT_EQ(model.history.success, false);

    RescueModel m(rescue::System{missing_programs(), root});
    m.scan_history();
    EXPECT_TRUE(m.history.loaded);
    // Here nothing ran, so the system's reason is shown as it is, without the "Error: " prefix a
    // failed rollback puts before it.
    EXPECT_EQ(m.history.status, "No such file or directory");
    EXPECT_EQ(m.history.success, false);
    EXPECT_TRUE(m.history.entries.empty());
}

TEST_F(RescueCommands, HistoryScanReadsInTheCLocale) {
    std::vector<std::pair<std::string, std::string>> env;
    RescueModel m(rescue::System{[&](const std::string&, const std::vector<std::string>&, const sys::ProcessOptions& o) {
                                     env = o.env;
                                     sys::ProcessResult r;
                                     r.started = true;
                                     r.exit_code = 0;
                                     return r;
                                 },
                                 root});
    m.scan_history();
    // The parser looks for the literal word "Operation", so the listing must not be translated by
    // the machine's locale.
    EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{{"LC_ALL", "C"}}));
}

TEST_F(RescueCommands, RollbackSuccessKeepsTheListAndSelection) {
    bin.add("chroot", "Operation 42 [d]: install vim\nOperation +8 [d]: remove y\n");
    model.scan_history();
    // The index refers to the sorted list: 42 comes first, so 1 is the entry the listing wrote as
    // "+8".
    model.select_history(1);
    bin.add("chroot", "rolled back\n");
    model.rollback_selected();
    const auto calls = bin.calls("chroot");
    ASSERT_EQ(calls.size(), 2u);
    // The argument is rebuilt from the parsed number, which is why "+8" reaches vorna as "8" and
    // no raw listing text does.
    EXPECT_EQ(calls[1].args, (Args{root, "vorna", "takeback", "8"}));
    EXPECT_EQ(model.history.success, true);
    EXPECT_EQ(model.history.status, translate("rescue_vorna_history_ok"));
    EXPECT_FALSE(model.history.running);
    EXPECT_EQ(model.log, (Args{"✓ vorna takeback 8 başarılı."}));
    EXPECT_EQ(model.history.entries.size(), 2u);
    // The list is not scanned again after a success, so the same entry stays selected and could be
    // rolled back once more.
    EXPECT_EQ(model.history.selected, 1u);
    EXPECT_TRUE(model.can_rollback());
}

TEST_F(RescueCommands, RollbackFailureShowsAndLogsTheTrimmedErrorInTheLanguageOfItsMoment) {
    bin.add("chroot", "Operation 42 [d]: install vim\n");
    model.scan_history();
    model.select_history(0);
    bin.add("chroot", "", "\n  takeback: operation 42 cannot be undone \n", 3);
    {
        // Only the rollback runs under "tr". The check for "Hata: " comes after the guard has gone
        // back to "en", so the status must hold finished text and not be translated when read.
        LocaleGuard tr("tr");
        model.rollback_selected();
    }
    EXPECT_EQ(model.history.success, false);
    EXPECT_EQ(model.history.status, "Hata: takeback: operation 42 cannot be undone");
    EXPECT_EQ(model.log, (Args{"❌ vorna takeback 42: takeback: operation 42 cannot be undone"}));
}

TEST_F(RescueCommands, RollbackThatCannotStartWritesNoLogLine) {
    RescueModel m(rescue::System{missing_programs(), root});
    // The last field marks the number as genuine. With false the rollback would be refused before
    // the runner was reached, and the start failure would not be tested.
    m.history.entries = {VornaHistoryEntry{5, "d", "install", "x", true}};
    m.select_history(0);
    m.rollback_selected();
    EXPECT_EQ(m.history.success, false);
    EXPECT_EQ(m.history.status, "Error: No such file or directory");
    // A start failure shows up in the status alone, whereas a command that ran and failed, or an
    // entry that is refused, also writes to the log.
    EXPECT_TRUE(m.log.empty());
}

TEST_F(RescueCommands, RollbackRefusesAnEntryWithoutANumberOfItsOwn) {
    bin.add("chroot",
            "Operation --force [d]: install x\n"
            "Operation #12: install foo\n");
    model.scan_history();
    // Both entries carry the number 0 without owning one. The loop below indexes them, so their
    // count has to be certain first.
    ASSERT_EQ(model.history.entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        model.select_history(i);
        model.rollback_selected();
        EXPECT_EQ(model.history.success, false);
        EXPECT_EQ(model.history.status, "Error: " + std::string(rescue::kInvalidHistoryNumber));
    }
    // Only the history scan ran: no takeback reached vorna.
    EXPECT_EQ(bin.calls("chroot").size(), 1u);
    // The log line names no number, since the entry has none.
    EXPECT_EQ(model.log.back(), "❌ vorna takeback: " + std::string(rescue::kInvalidHistoryNumber));

    // A literal 0 is a number the listing named, and goes through.
    bin.add("chroot", "Operation 0 [d]: install base\n");
    model.scan_history();
    model.select_history(0);
    bin.add("chroot");
    model.rollback_selected();
    // The refusal must depend on `has_number`. A test for a number other than 0 would wrongly
    // block this entry.
    EXPECT_EQ(bin.calls("chroot").back().args, (Args{root, "vorna", "takeback", "0"}));
}

TEST_F(RescueCommands, HistoryOutlivesRemountsUntilTheNextScan) {
    scanned_and_selected("sda2 ext4\nsdb2 xfs\n");
    bin.add("mount");
    model.mount_selected();
    bin.add("chroot", "Operation 4 [d]: install x\n");
    model.scan_history();
    model.select_history(0);
    // Choosing another partition forgets the mount but leaves the history and its selection alone.
    model.select_installation(1);
    model.mount_selected();
    EXPECT_EQ(model.history.entries.size(), 1u);
    EXPECT_EQ(model.history.selected, 0u);
    bin.add("chroot");
    model.rollback_selected();
    EXPECT_EQ(bin.calls("mount").back().args, (Args{"/dev/sdb2", root}));
    // The command uses the number from the earlier scan and the one fixed root, which by now holds
    // sdb2. Only another history scan replaces the list.
    EXPECT_EQ(bin.calls("chroot").back().args, (Args{root, "vorna", "takeback", "4"}));
}
