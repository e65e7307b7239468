// The pages' rules as plain functions: names, passwords, boot device, keyboard codes,
// desktop detection and the summary's rows.
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.h"
#include "pages/bootloader_model.h"
#include "pages/display_manager_model.h"
#include "pages/keyboard_model.h"
#include "pages/summary_model.h"
#include "pages/users_model.h"
#include "rules/account_rules.h"

namespace {

// Pins the locale, which is shared by the whole process, to English around each test. The reset in
// TearDown matters for tests that switch to "tr" midway: it runs even after a failed ASSERT, so a
// later test that compares English text doesn't inherit Turkish.
class English : public ::testing::Test {
protected:
    void SetUp() override { set_current_locale("en"); }
    void TearDown() override { set_current_locale("en"); }
};

// ---------------------------------------------------------------------------------------
// User and host names
// ---------------------------------------------------------------------------------------

TEST(UserName, Rule) {
    // The name is a std::string so that a case can be built by length, as in std::string(32, 'a').
    struct Case {
        std::string name;
        bool valid;
    };
    // The pair of 32 and 33 letters pins the length limit. The literal for "çay" is split in two
    // because a hex escape takes in every hex digit that follows, so "\xa7ay" would swallow the
    // "a". The name ending in a newline has to fail although all its visible characters are valid.
    const Case cases[] = {
        {"a", true},
        {"_", true},
        {"user_1", true},
        {"john-doe", true},
        {"_-9", true},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"", false},
        {"1abc", false},
        {"-abc", false},
        {"Abc", false},
        {"abC", false},
        {"ali veli", false},
        {"ali.veli", false},
        {"\xc3\xa7" "ay", false},  // "çay": a non-ASCII letter
        {"a\xc3\xa7", false},
        {"a\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_username(c.name), c.valid) << '"' << c.name << '"';
}

TEST(HostName, Rule) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Unlike user names, host names may hold capitals and may start with a digit. A hyphen is
    // accepted between other characters but not at either end, which also rules out "-" alone. 63
    // characters pass and 64 fail.
    const Case cases[] = {
        {"MyPC-01", true},
        {"a", true},
        {"0", true},
        {"a-b-c", true},
        {std::string(63, 'x'), true},
        {std::string(64, 'x'), false},
        {"", false},
        {"-pc", false},
        {"pc-", false},
        {"-", false},
        {"my_pc", false},
        {"my.pc", false},
        {"my pc", false},
        {"bilgisayar\xc4\xb1", false},  // "ı"
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_hostname(c.name), c.valid) << '"' << c.name << '"';
}

// ---------------------------------------------------------------------------------------
// Password strength
// ---------------------------------------------------------------------------------------

TEST(PasswordStrength, ScoresAndLabels) {
    // Each row checks the number and the label and colour derived from it, so a change to either
    // mapping shows up separately.
    struct Case {
        std::string password;
        int score;
        const char* key;
        std::uint32_t rgb;
    };
    // The points add up: reaching 8 bytes gives one, reaching 12 a second, and an uppercase
    // character, a digit and a special mark give one each. "Abcdef1!" has 8 bytes, a capital, a
    // digit and a mark, so 4; "Abcdefghij1!" has 12 bytes and the same three kinds, so 5. Scores 0
    // and 1 share one label and colour.
    const Case cases[] = {
        {"", 0, "pwd_very_weak", 0xC83C28},
        {"abc", 0, "pwd_very_weak", 0xC83C28},
        {"abcdefgh", 1, "pwd_very_weak", 0xC83C28},
        {"Abcdefgh", 2, "pwd_weak", 0xDC8C28},
        {"Abcdefg1", 3, "pwd_medium", 0xC8B428},
        {"Abcdef1!", 4, "pwd_strong", 0x50AA50},
        {"Abcdefghij1!", 5, "pwd_very_strong", 0x288C3C},
        // Lowercase letters alone reach two points, both for the length.
        {"abcdefghijkl", 2, "pwd_weak", 0xDC8C28},
        {"abcdefghijklmnopqrstuvwxyz", 2, "pwd_weak", 0xDC8C28},
        // Only ASCII digits count.
        {"\xd9\xa3", 0, "pwd_very_weak", 0xC83C28},  // ARABIC-INDIC DIGIT THREE
        {"7", 1, "pwd_very_weak", 0xC83C28},
        // Backslash, grave accent and tilde are not special; the other 29 ASCII marks are.
        {"\\`~", 0, "pwd_very_weak", 0xC83C28},
        {"!", 1, "pwd_very_weak", 0xC83C28},
        {"}", 1, "pwd_very_weak", 0xC83C28},
        {"\xc2\xa7", 0, "pwd_very_weak", 0xC83C28},  // "§" is not ASCII
        // Uppercase: any character with the Unicode uppercase property.
        {"\xc5\x9e", 1, "pwd_very_weak", 0xC83C28},  // "Ş"
        {"\xc3\x84", 1, "pwd_very_weak", 0xC83C28},  // "Ä"
        {"\xce\xa9", 1, "pwd_very_weak", 0xC83C28},  // "Ω"
        {"\xc5\x9f", 0, "pwd_very_weak", 0xC83C28},  // "ş" is lowercase
        {"\xc7\x85", 0, "pwd_very_weak", 0xC83C28},  // "ǅ" is title case, not upper case
        {"\xe2\x92\xb6", 1, "pwd_very_weak", 0xC83C28},  // "Ⓐ" is upper case without being a letter
        {"\xe4\xb8\xad", 0, "pwd_very_weak", 0xC83C28},  // "中" has no case
        // Lengths are bytes: four two-byte letters are 8 bytes.
        {"\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7", 1, "pwd_very_weak", 0xC83C28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(password_score(c.password), c.score) << '"' << c.password << '"';
        StrengthLevel level = password_strength_level(c.password);
        // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(level.key, c.key) << '"' << c.password << '"';
        EXPECT_EQ(level.rgb, c.rgb) << '"' << c.password << '"';
    }
}

TEST_F(English, PasswordStrengthIsTranslated) {
    // The braces make the second half a std::uint32_t. From the bare literal make_pair would
    // deduce int, and the two pair types would no longer match.
    EXPECT_EQ(password_strength("Abcdef1!"), std::make_pair(translate("pwd_strong"), std::uint32_t{0x50AA50}));
    EXPECT_EQ(password_strength("abc").first, "Very weak");
    // The same password is asked for again after the switch, so the label has to be looked up at
    // call time rather than kept from the earlier call.
    set_current_locale("tr");
    EXPECT_EQ(password_strength("abc").first, "Çok zayıf");
}

TEST(Passwords, ControlCharactersAreRefused) {
    struct Case {
        std::string text;
        bool refused;
    };
    // U+00A0 and U+0085 both start with the byte C2, so the second byte has to decide between
    // them. The NUL case passes its length of 5 because a std::string built from the bare literal
    // would stop at "nul", which holds no control character.
    const Case cases[] = {
        {"secret", false},
        {"with space", false},
        {"colon:is:fine", false},
        {"\xc5\x9fifre\xc3\xa7", false},  // ordinary non-ASCII letters
        {"\xc2\xa0nbsp", false},          // U+00A0 is not a control character
        {"line\nroot:owned", true},
        {"cr\r", true},
        {"tab\t", true},
        {std::string("nul\0x", 5), true},
        {"del\x7f", true},
        {"c1\xc2\x85", true},  // U+0085 NEXT LINE
        {"\x1b[0m", true},
    };
    // PrintToString escapes the control characters, so a failing row can be read in the output.
    for (const Case& c : cases) EXPECT_EQ(password_refused(c.text), c.refused) << ::testing::PrintToString(c.text);
}

// ---------------------------------------------------------------------------------------
// Users page completeness and the host-name default
// ---------------------------------------------------------------------------------------

TEST(UsersRules, HostNameDefault) {
    GlobalState s;
    // With no user name there is nothing to build from, and the host name stays empty instead of
    // becoming "-pc".
    apply_hostname_default(s);
    EXPECT_EQ(s.hostname, "");
    s.username = "a";
    apply_hostname_default(s);
    EXPECT_EQ(s.hostname, "a-pc");
    s.username = "alice";
    apply_hostname_default(s);
    EXPECT_EQ(s.hostname, "a-pc");  // a host name that is set is never overwritten
    // Emptying the field is what lets the default apply again; the earlier "a-pc" isn't
    // remembered.
    s.hostname.clear();
    apply_hostname_default(s);
    EXPECT_EQ(s.hostname, "alice-pc");
    // The user name need not be valid; the host name made from it may then be invalid.
    s.username = "my_user";
    s.hostname.clear();
    apply_hostname_default(s);
    EXPECT_EQ(s.hostname, "my_user-pc");
    // The underscore is allowed in a user name but not in a host name. users_complete checks the
    // host name by itself, so such a default still has to be edited before the page counts as
    // complete.
    EXPECT_FALSE(is_valid_hostname(s.hostname));
}

TEST(UsersRules, Completeness) {
    struct Case {
        const char* what;
        // In order: user name, host name, password, its confirmation, administrator's password,
        // its confirmation.
        std::string user, host, pw, pw2, root, root2;
        // True when the administrator shares the user's password; the last two strings are then
        // ignored.
        bool same;
        bool complete;
    };
    // The shortest accepted password is 4 bytes, not 4 characters: "çç" passes with two letters,
    // "123" fails. With separate passwords an empty administrator's password is allowed, whatever
    // its confirmation holds, but one that isn't empty must meet the same length, confirmation and
    // control character rules as the user's.
    const Case cases[] = {
        {"empty form", "", "", "", "", "", "", true, false},
        {"all good", "ali", "ali-pc", "1234", "1234", "", "", true, true},
        {"invalid user", "Ali", "ali-pc", "1234", "1234", "", "", true, false},
        {"invalid host", "ali", "ali_pc", "1234", "1234", "", "", true, false},
        {"3-byte password", "ali", "ali-pc", "123", "123", "", "", true, false},
        {"4 bytes in two letters", "ali", "ali-pc", "\xc3\xa7\xc3\xa7", "\xc3\xa7\xc3\xa7", "", "", true, true},
        {"case differs", "ali", "ali-pc", "Secret", "secret", "", "", true, false},
        {"control character", "ali", "ali-pc", "pass\nroot:x", "pass\nroot:x", "", "", true, false},
        {"same: admin fields ignored", "ali", "ali-pc", "1234", "1234", "x", "y", true, true},
        {"separate, empty admin", "ali", "ali-pc", "1234", "1234", "", "whatever", false, true},
        {"separate, short admin", "ali", "ali-pc", "1234", "1234", "abc", "abc", false, false},
        {"separate, unconfirmed", "ali", "ali-pc", "1234", "1234", "rootpw", "rootpx", false, false},
        {"separate, confirmed", "ali", "ali-pc", "1234", "1234", "rootpw", "rootpw", false, true},
        {"separate, control char", "ali", "ali-pc", "1234", "1234", "root\tpw", "root\tpw", false, false},
    };
    for (const Case& c : cases) {
        GlobalState s;
        s.username = c.user;
        s.hostname = c.host;
        s.user_password = c.pw;
        s.user_password_confirm = c.pw2;
        // The administrator's fields are filled in even when c.same is true, so the row with "x"
        // and "y" proves that they are ignored rather than merely empty.
        s.root_password = c.root;
        s.root_password_confirm = c.root2;
        EXPECT_EQ(users_complete(s, c.same), c.complete) << c.what;
    }
}

TEST(UsersRules, AdminPasswordFollowsTheUsersWhileTicked) {
    GlobalState s;
    s.username = "ali";
    s.hostname = "ali-pc";
    s.user_password = "Secret1!";
    // The confirmation differs from the password on purpose. If the password were copied into both
    // administrator's fields, the check for "Secret1" below would fail.
    s.user_password_confirm = "Secret1";  // not confirmed yet: each field is copied as it is
    s.root_password = "old-root";
    s.root_password_confirm = "old-root";

    apply_same_admin_password(s, false);
    EXPECT_EQ(s.root_password, "old-root");  // unticked, the administrator's own are kept
    EXPECT_EQ(s.root_password_confirm, "old-root");

    apply_same_admin_password(s, true);
    EXPECT_EQ(s.root_password, "Secret1!");
    EXPECT_EQ(s.root_password_confirm, "Secret1");
    // The copy goes one way; the user's own fields must come out unchanged.
    EXPECT_EQ(s.user_password, "Secret1!");
    EXPECT_EQ(s.user_password_confirm, "Secret1");

    // An emptied user password empties the administrator's, so no stale one is installed.
    s.user_password.clear();
    s.user_password_confirm.clear();
    apply_same_admin_password(s, true);
    EXPECT_TRUE(s.root_password.empty());
    EXPECT_TRUE(s.root_password_confirm.empty());

    // Once copied, the administrator's fields pass the separate check exactly when the user's
    // pass, so unticking the box never turns a complete page incomplete.
    for (const char* pw2 : {"1234", "1235", "12"}) {
        // The names set at the top are valid, so the passwords alone decide the result. "1234" is
        // complete with the box ticked and unticked; "1235" and "12" are incomplete both ways. Had
        // the confirmation been copied from the password, the unticked check would pass the
        // administrator's pair.
        s.user_password = "1234";
        s.user_password_confirm = pw2;
        apply_same_admin_password(s, true);
        EXPECT_EQ(users_complete(s, false), users_complete(s, true)) << pw2;
    }
}

// ---------------------------------------------------------------------------------------
// Bootloader defaults
// ---------------------------------------------------------------------------------------

DiskInfo disk(const char* path) {
    // A path is enough here, since the entries and the shown device are compared as paths.
    DiskInfo d;
    d.path = path;
    return d;
}

TEST(BootDevice, FilledInFollowsTheDiskHandPickedStays) {
    GlobalState s;
    // Remembers between visits whether the boot device is the page's own filling or someone's
    // choice. The state alone can't tell, as both are plain paths, so a state must be used with
    // the same memory on each call.
    BootDeviceMemory memory;

    // No disk chosen yet: nothing is filled in.
    boot_device_on_enter(s, memory);
    EXPECT_EQ(s.boot_device, "");

    s.disk_choice.choose("/dev/sda");
    boot_device_on_enter(s, memory);
    EXPECT_EQ(s.boot_device, "/dev/sda");

    // Back to the partitioning page, another disk, forward again.
    s.disk_choice.choose("/dev/nvme0n1");
    boot_device_on_enter(s, memory);
    // "/dev/sda" was the page's own filling, so it gives way to the new disk.
    EXPECT_EQ(s.boot_device, "/dev/nvme0n1");

    // Picked by hand: it stays whatever disk is chosen later.
    boot_device_picked(s, memory, "/dev/sdb");
    s.disk_choice.choose("/dev/sda");
    boot_device_on_enter(s, memory);
    EXPECT_EQ(s.boot_device, "/dev/sdb");

    // Picking the very disk the page had filled in is a choice too.
    GlobalState t;
    BootDeviceMemory m2;
    t.disk_choice.choose("/dev/sda");
    boot_device_on_enter(t, m2);
    // The path doesn't change here, so only the memory can record that a choice was made. Without
    // that, entering again would replace it with "/dev/sdb".
    boot_device_picked(t, m2, "/dev/sda");
    t.disk_choice.choose("/dev/sdb");
    boot_device_on_enter(t, m2);
    EXPECT_EQ(t.boot_device, "/dev/sda");
}

TEST(BootDevice, SetElsewhereIsKept) {
    GlobalState s;
    BootDeviceMemory memory;
    s.boot_device = "/dev/vdb";  // e.g. from an answer file
    s.disk_choice.choose("/dev/vda");
    // The memory is fresh and the boot device already set, so the value can't be the page's own
    // and is left alone.
    boot_device_on_enter(s, memory);
    EXPECT_EQ(s.boot_device, "/dev/vdb");

    // Filled in by the page, then changed behind its back: no longer the page's own.
    GlobalState t;
    BootDeviceMemory m2;
    t.disk_choice.choose("/dev/vda");
    boot_device_on_enter(t, m2);
    // Written straight into the state without boot_device_picked, so nothing announces the change.
    // The next entry has to notice that the value is no longer the "/dev/vda" it filled in.
    t.boot_device = "/dev/vdc";
    t.disk_choice.choose("/dev/vdb");
    boot_device_on_enter(t, m2);
    EXPECT_EQ(t.boot_device, "/dev/vdc");
}

TEST(BootDevice, EntriesAndFace) {
    GlobalState s;
    // No disks known: one entry, the current boot device (empty when none).
    EXPECT_EQ(boot_device_entries(s), std::vector<std::string>{""});
    s.boot_device = "/dev/md0";
    EXPECT_EQ(boot_device_entries(s), std::vector<std::string>{"/dev/md0"});

    // Once disks are known the list holds just those, in their order. The boot device "/dev/md0"
    // isn't among them and isn't added.
    s.disks = {disk("/dev/sda"), disk("/dev/nvme0n1")};
    const auto entries = boot_device_entries(s);
    EXPECT_EQ(entries, (std::vector<std::string>{"/dev/sda", "/dev/nvme0n1"}));
    // A boot device that is set is shown even when the list has no such entry; the first entry
    // stands in only while none is set.
    EXPECT_EQ(boot_device_face(s, entries), "/dev/md0");
    s.boot_device.clear();
    EXPECT_EQ(boot_device_face(s, entries), "/dev/sda");  // shown, not stored
    EXPECT_EQ(s.boot_device, "");
}

TEST(BootDevice, TimeoutClamp) {
    // The result is unsigned, so the lower bound must be applied before the conversion. Converted
    // first, -3 would wrap to a huge number and end up as 60 instead of 0.
    EXPECT_EQ(clamp_grub_timeout(-3), 0u);
    EXPECT_EQ(clamp_grub_timeout(0), 0u);
    EXPECT_EQ(clamp_grub_timeout(5), 5u);
    EXPECT_EQ(clamp_grub_timeout(60), 60u);
    EXPECT_EQ(clamp_grub_timeout(90), 60u);
    // The value is 2^32 - 1. Narrowed to 32 signed bits it would become -1 and clamp to 0, so the
    // parameter has to be wider than that.
    EXPECT_EQ(clamp_grub_timeout(4294967295LL), 60u);
}

// ---------------------------------------------------------------------------------------
// Keyboard codes
// ---------------------------------------------------------------------------------------

TEST_F(English, KeyboardCodes) {
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(split_layout_code("tr"), (P{"tr", ""}));
    EXPECT_EQ(split_layout_code("tr:f"), (P{"tr", "f"}));
    // Only the first colon separates; later ones belong to the variant.
    EXPECT_EQ(split_layout_code("a:b:c"), (P{"a", "b:c"}));
    EXPECT_EQ(split_layout_code(":x"), (P{"", "x"}));

    GlobalState s;
    // A fresh state already has layout "tr" and no variant. A row counts as selected only when
    // both parts match, which is why "tr:f" is not.
    EXPECT_TRUE(keyboard_row_selected(s, "tr"));
    EXPECT_FALSE(keyboard_row_selected(s, "tr:f"));
    EXPECT_EQ(keyboard_selected_text(s), "Selected: tr");
    keyboard_choose(s, "tr:f");
    EXPECT_EQ(s.keyboard_layout, "tr");
    EXPECT_EQ(s.keyboard_variant, "f");
    EXPECT_EQ(keyboard_selected_text(s), "Selected: tr (f)");
    keyboard_choose(s, "de");
    // Choosing a code without a variant also clears the "f" left by the previous choice; otherwise
    // the text would read "de (f)".
    EXPECT_EQ(keyboard_selected_text(s), "Selected: de");

    struct Entry {
        const char* language;
        const char* layout_before;
        const char* layout_after;
    };
    // The language matters only while the layout is empty, as "en" with "fr" shows. The match is
    // on the whole code: "tr" gives "tr", but "tr-TR" falls to "us" like any other language.
    const Entry entries[] = {{"en", "", "us"}, {"tr", "", "tr"}, {"tr-TR", "", "us"}, {"en", "fr", "fr"}};
    for (const Entry& e : entries) {
        GlobalState t;
        t.language = e.language;
        t.keyboard_layout = e.layout_before;
        t.keyboard_variant = "v";
        keyboard_on_enter(t);
        EXPECT_EQ(t.keyboard_layout, e.layout_after) << e.language << " " << e.layout_before;
        // Entering the page leaves the variant alone, even in the rows where the layout is filled
        // in.
        EXPECT_EQ(t.keyboard_variant, "v");
    }
}

// ---------------------------------------------------------------------------------------
// Desktop detection
// ---------------------------------------------------------------------------------------

TEST(Desktop, Detection) {
    struct Case {
        const char* env;  // nullptr: unset
        const char* before;
        const char* after;
    };
    // The text is trimmed and lowercased but not split, so "ubuntu:GNOME" stays one value. Unset,
    // blank or undecodable text keeps the desktop already in the state, and "plasma" is used only
    // when that is empty as well. The byte FF never occurs in valid UTF-8.
    const Case cases[] = {
        {"  KDE \n", "plasma", "kde"},
        {"ubuntu:GNOME", "plasma", "ubuntu:gnome"},
        {"DEFAULT", "plasma", "default"},
        {nullptr, "plasma", "plasma"},
        {"", "xfce", "xfce"},
        {"   ", "", "plasma"},
        {nullptr, "", "plasma"},
        {"\xff", "mate", "mate"},  // not valid text counts as empty
    };
    for (const Case& c : cases) {
        GlobalState s;
        s.desktop = c.before;
        detect_desktop(s, c.env);
        EXPECT_EQ(s.desktop, c.after) << (c.env ? c.env : "(unset)");
    }
    EXPECT_TRUE(desktop_detected("plasma"));
    // A session that reports "DEFAULT" is stored as "default" by detect_desktop, yet doesn't count
    // as a detected desktop.
    EXPECT_FALSE(desktop_detected("default"));
    EXPECT_FALSE(desktop_detected(""));
}

// ---------------------------------------------------------------------------------------
// Summary
// ---------------------------------------------------------------------------------------

TEST(Summary, GigabyteTenths) {
    struct Case {
        std::uint64_t mb;
        const char* text;
    };
    // The divisor is 1024 and exact halves go to the even digit: 1280 MB is 1.25 and gives "1.2",
    // 1792 MB is 1.75 and gives "1.8". The neighbours 51 and 52 (0.0498 and 0.0508), like 10188
    // and 10189 (9.949 and 9.950), sit on both sides of a step. The largest 64-bit value would
    // overflow if it were multiplied by ten before dividing.
    const Case cases[] = {
        {0, "0.0"},        {1, "0.0"},      {51, "0.0"},     {52, "0.1"},     {1024, "1.0"},
        {1280, "1.2"},     {1792, "1.8"},   {45056, "44.0"}, {20480, "20.0"}, {1075, "1.0"},
        {1076, "1.1"},     {10188, "9.9"},  {10189, "10.0"},
        {18446744073709551615ull, "18014398509481984.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_gb_tenths(c.mb), c.text) << c.mb;
}

TEST(Summary, PlanLine) {
    PartitionPlan uefi;
    uefi.efi_mb = 512;
    uefi.swap_mb = 4096;
    uefi.root_mb = 45056;
    uefi.table_type = PartitionTableType::Gpt;
    // EFI and swap stay in MB whatever their size, while the root size goes to GB: 45056 / 1024 =
    // 44.0.
    EXPECT_EQ(summary_plan_line(uefi), "EFI 512MB  |  swap 4096MB  |  / 44.0GB  (GPT)");
    // efi_mb is left at its default, and the EFI piece then disappears together with its
    // separator.
    PartitionPlan bios;
    bios.swap_mb = 2048;
    bios.root_mb = 20480;
    bios.table_type = PartitionTableType::Mbr;
    EXPECT_EQ(summary_plan_line(bios), "swap 2048MB  |  / 20.0GB  (MBR)");
}

// A size of 0 stands for the remaining space when the line is drawn.
CustomPartition row(const char* dev, const char* mount, FsType fs, std::uint64_t mb) {
    CustomPartition p;
    p.device = dev;
    p.mount_point = mount;
    p.fs = fs;
    p.size_mb = mb;
    return p;
}

TEST_F(English, PartitionLines) {
    // Lines are joined by a newline with none after the last, so no partitions give an empty
    // string.
    EXPECT_EQ(summary_partition_lines({}), "");
    EXPECT_EQ(summary_partition_lines({row("/dev/sda1", "/boot/efi", FsType::Fat32, 512),
                                       row("/dev/sda2", "/", FsType::Ext4, 0)}),
              "/dev/sda1  \u2794  /boot/efi  (FAT32 (EFI), 512 MB)\n/dev/sda2  \u2794  /  (ext4, Remaining Space)");
    // The four spaces after the arrow are the gaps on both sides of an empty mount point. 1023 is
    // the last size shown in MB; from 1024 on the line uses GB with one decimal.
    EXPECT_EQ(summary_partition_lines({row("/dev/sdb1", "", FsType::Swap, 1023)}), "/dev/sdb1  \u2794    (swap, 1023 MB)");
    EXPECT_EQ(summary_partition_lines({row("a", "/x", FsType::Btrfs, 1024)}), "a  \u2794  /x  (btrfs, 1.0 GB)");
    EXPECT_EQ(summary_partition_lines({row("a", "/x", FsType::LvmPv, 1280)}), "a  \u2794  /x  (LVM PV, 1.2 GB)");
    set_current_locale("tr");
    EXPECT_EQ(summary_partition_lines({row("a", "/", FsType::Xfs, 0)}), "a  \u2794  /  (xfs, Kalan Alan)");
}

TEST(Summary, DateLine) {
    GlobalState s;
    // The function appends "(NTP off)" without looking at use_ntp, which is on in a fresh state.
    // Choosing between this line and "NTP enabled (auto)" is left to summary_rows.
    EXPECT_EQ(summary_date_line(s), "2026-05-26 12:00 (NTP off)");
    s.year = 987;
    s.month = 1;
    s.day = 2;
    s.hour = 3;
    s.minute = 4;
    EXPECT_EQ(summary_date_line(s), "0987-01-02 03:04 (NTP off)");
    // Four digits is the least width for the year, not a limit, so a longer year isn't cut.
    s.year = 12345;
    EXPECT_EQ(summary_date_line(s), "12345-01-02 03:04 (NTP off)");
}

std::vector<std::string> labels(const std::vector<SummaryRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.label);
    return out;
}

// Returns the value of the first row with this label.
std::string value_of(const std::vector<SummaryRow>& rows, const std::string& label) {
    for (const auto& r : rows)
        if (r.label == label) return r.value;
    // Differs from an empty string because a row may be there with an empty value, like Username
    // in a fresh state.
    return "(no row)";
}

TEST_F(English, SummaryRowsOfAFreshState) {
    GlobalState s;
    s.desktop = "plasma";
    // Comparing whole vectors checks the order as well as the text. The Bootloader value starts
    // with a space because the device comes before it and is still empty.
    const std::vector<SummaryRow> expected = {
        {"Language", "tr"},
        {"Timezone", "Europe/Istanbul"},
        {"Keyboard layout", "tr"},
        {"Disk", "Not selected"},
        {"Date & Time", "NTP enabled (auto)"},
        {"Bootloader", " (5s timeout)"},
        {"Display Manager", "sddm / plasma (Autologin)"},
        {"Root", "Disabled (locked)"},
        {"Username", ""},
        {"Computer name", ""},
    };
    EXPECT_EQ(summary_rows(s), expected);
}

TEST_F(English, SummaryRowsOfAutomaticAndManualLayouts) {
    GlobalState s;
    s.desktop = "plasma";
    s.disk_choice.choose("/dev/sda");
    s.keyboard_variant = "f";
    s.boot_device = "/dev/sda";
    // The secrets in this test all contain "sentinel", so the single search at the end covers
    // every one of them.
    s.grub_password = "sentinel-grub-secret";
    s.root_password = "sentinel-root-secret";
    s.user_password = "sentinel-user-secret";
    s.autologin = false;
    s.use_ntp = false;
    s.username = "ali";
    s.hostname = "ali-pc";

    // Automatic without a plan: no Partitioning row, Date & Time follows Disk.
    auto rows = summary_rows(s);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Language", "Timezone", "Keyboard layout", "Disk", "Date & Time",
                                                       "Bootloader", "Display Manager", "Root", "Username",
                                                       "Computer name"}));
    EXPECT_EQ(value_of(rows, "Keyboard layout"), "tr (f)");
    EXPECT_EQ(value_of(rows, "Disk"), "/dev/sda \u2014 Entire disk will be erased");
    EXPECT_EQ(value_of(rows, "Date & Time"), "2026-05-26 12:00 (NTP off)");
    EXPECT_EQ(value_of(rows, "Bootloader"), "/dev/sda (5s timeout, password protected)");
    EXPECT_EQ(value_of(rows, "Display Manager"), "sddm / plasma (manual login)");
    // It is enough that the administrator's password isn't empty; a fresh state shows "Disabled
    // (locked)" here.
    EXPECT_EQ(value_of(rows, "Root"), "Password set");
    EXPECT_EQ(value_of(rows, "Username"), "ali");
    EXPECT_EQ(value_of(rows, "Computer name"), "ali-pc");

    PartitionPlan plan;
    plan.efi_mb = 512;
    plan.swap_mb = 4096;
    plan.root_mb = 45056;
    plan.luks_password = "sentinel-luks-secret";
    plan.encrypt = true;
    // The same disk is chosen again, this time with a plan attached. A disk was chosen above, so
    // the fallback path isn't used.
    s.disk_choice.choose(s.disk_choice.path().value_or("/dev/sda"), plan);
    rows = summary_rows(s);
    // ASSERT, because rows[4] below would read past the end of a shorter list. The plan adds one
    // row to the ten from before.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[4], (SummaryRow{"Partitioning", "EFI 512MB  |  swap 4096MB  |  / 44.0GB  (GPT)"}));

    // Manual: the partition rows instead, never the plan, never the logical volumes.
    s.auto_partition = false;
    s.custom_partitions = {row("/dev/sda1", "/boot/efi", FsType::Fat32, 512)};
    s.custom_partitions[0].luks_password = "sentinel-part-secret";
    // Adds no row: the count below stays at 11, which is the ten fixed rows and Manual Partitions.
    s.logical_volumes.push_back(LogicalVolume{"lv_home", "vg0", "/home", 0, FsType::Ext4});
    rows = summary_rows(s);
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(value_of(rows, "Disk"), "/dev/sda \u2014 Manual partitioning");
    EXPECT_EQ(rows[4], (SummaryRow{"Manual Partitions", "/dev/sda1  \u2794  /boot/efi  (FAT32 (EFI), 512 MB)"}));
    // With no partitions the Manual Partitions row is dropped rather than shown empty.
    s.custom_partitions.clear();
    EXPECT_EQ(summary_rows(s).size(), 10u);

    // No secret and no kernel parameter ever shows.
    s.kernel_params = "sentinel-kernel";
    s.custom_partitions = {row("/dev/sda1", "/", FsType::Ext4, 0)};
    s.custom_partitions[0].luks_password = "sentinel-part-secret";
    // Both layouts are needed, as each draws a different row: the automatic one from the plan with
    // its LUKS password, the manual one from the partition with its own.
    for (bool automatic : {true, false}) {
        s.auto_partition = automatic;
        for (const auto& r : summary_rows(s)) {
            EXPECT_EQ(r.value.find("sentinel"), std::string::npos) << r.label << ": " << r.value;
        }
    }
}

TEST(Summary, RowsInTurkish) {
    set_current_locale("tr");
    GlobalState s;
    s.desktop = "plasma";
    s.autologin = false;
    s.disk_choice.choose("/dev/sda");
    const auto rows = summary_rows(s);
    EXPECT_EQ(value_of(rows, "Disk"), "/dev/sda \u2014 Diskin tamamı silinecek");
    // The value pieces are the same English words in both languages.
    EXPECT_EQ(value_of(rows, "Görüntü Yöneticisi"), "sddm / plasma (manual login)");
    EXPECT_EQ(value_of(rows, "Önyükleyici"), " (5s timeout)");
    // This test doesn't use the English fixture, so it has to restore the locale itself. The
    // checks above are EXPECTs, which don't return early on failure, so this line is still
    // reached; an ASSERT among them could skip it.
    set_current_locale("en");
}

}  // namespace
