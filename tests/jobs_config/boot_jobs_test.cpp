// The initramfs and bootloader jobs: dracut snippets, mkinitcpio hooks, /etc/default/grub,
// the password file and the exact commands for UEFI and BIOS.
#include "jobs/boot_jobs.h"

#include <openssl/evp.h>

#include "config_support.h"
#include "privilege.h"

using namespace cfgtest;
using testsupport::DemoModeGuard;
using testsupport::FakeSleeper;

namespace {

const std::string uuid = "4f3c2b1a-9d8e-4f70-8a6b-5c4d3e2f1a0b";

// One row drives both jobs and names the directory under golden/ whose in/ tree seeds the target
// and whose out/ tree is the expected result.
struct BootCase {
    std::string golden;
    // lvm reaches only the initramfs job; InstallGrubJob takes uefi and luks but has no lvm
    // argument.
    bool uefi, luks, lvm;
    std::string password, params;
    std::uint32_t timeout;
    // boot_device overrides disk as the BIOS install target when it is not empty: with disk
    // /dev/sda and boot_device /dev/sdb the command names /dev/sdb. root_device matters for LUKS
    // rows, where it is the device handed to blkid.
    std::string disk, boot_device, root_device;
    std::vector<std::string> grub_install;  // arguments after "grub2-install"
};

// A UEFI install names the EFI directory and no disk, so these arguments are the same whichever
// disk a row uses.
const std::vector<std::string> uefi_install = {"--target=x86_64-efi", "--efi-directory=/boot/efi",
                                               "--bootloader-id=VornaLinux", "--recheck"};

// The rows cross UEFI and BIOS with LUKS, LVM and a password. The "correct horse" row also carries
// quotes, a command substitution, backticks and a backslash in its kernel parameters, so its
// golden file pins the escaping through the whole job.
const std::vector<BootCase> boot_cases = {
    {"boot_uefi_luks_lvm_password", true, true, true, "hunter2", "quiet splash", 10, "/dev/nvme0n1", "",
     "/dev/nvme0n1p3", uefi_install},
    {"boot_bios_plain", false, false, false, "", "", 5, "/dev/sda", "", "", {"--target=i386-pc", "/dev/sda", "--recheck"}},
    {"boot_bios_luks", false, true, false, "", "", 5, "/dev/sda", "", "/dev/sda2",
     {"--target=i386-pc", "/dev/sda", "--recheck"}},
    {"boot_uefi_lvm_password", true, false, true, "correct horse", "quiet x=\"a b\" $(reboot) `id` c:\\d", 5,
     "/dev/vda", "", "", uefi_install},
    {"boot_uefi_plain", true, false, false, "", "nomodeset", 5, "/dev/vda", "", "", uefi_install},
    // a manual layout: the encrypted "/" row is partition 5, and BIOS goes to another disk
    {"boot_bios_luks_lvm", false, true, true, "", "", 0, "/dev/sda", "/dev/sdb", "/dev/sda5",
     {"--target=i386-pc", "/dev/sdb", "--recheck"}},
};

// Both directories must exist before InstallGrubJob runs: without etc/default it cannot write the
// defaults file, and without etc/grub.d it cannot write the password file. seed copies nothing
// when the case has no in/ tree, so they are made here in either case.
void prepare(const Target& t, const std::string& golden) {
    t.seed(golden);
    t.mkdir("etc/default");
    t.mkdir("etc/grub.d");
}

// Maps a row onto the constructor's argument order, where two booleans and several strings sit
// side by side and could be swapped without a compile error.
InstallGrubJob grub_job(const Target& t, const BootCase& c) {
    return InstallGrubJob(c.disk, t.root(), c.boot_device, c.password, c.params, c.timeout, c.uefi, c.luks,
                          c.root_device);
}

// The hash's own parts, checked against an independent derivation.
void expect_hash_verifies(const std::string& file, const std::string& password) {
    // The tail line makes the script print itself from its third line on, so the two shell lines
    // are left out and the GRUB commands come through. The head must match exactly because the
    // hash is cut out by its length.
    const std::string head = "#!/bin/sh\nexec tail -n +3 $0\nset superusers=\"root\"\npassword_pbkdf2 root ";
    ASSERT_EQ(file.substr(0, head.size()), head);
    // The hash is followed by one space and a newline. The head check above has already ended the
    // function for a shorter file, so this subtraction cannot wrap.
    ASSERT_EQ(file.substr(file.size() - 2), " \n");
    // What remains between the head and the two closing characters is the hash alone.
    const std::string hash = file.substr(head.size(), file.size() - head.size() - 2);
    const std::string prefix = "grub.pbkdf2.sha512.10000.";
    ASSERT_EQ(hash.substr(0, prefix.size()), prefix);
    const std::string rest = hash.substr(prefix.size());
    // Salt and key are both hexadecimal, so the first dot after the prefix can only be the
    // separator between them.
    const auto dot = rest.find('.');
    ASSERT_NE(dot, std::string::npos);
    const std::string salt_hex = rest.substr(0, dot), key_hex = rest.substr(dot + 1);
    // 128 hexadecimal digits are 64 bytes. An even, known length also lets the loop below take two
    // digits at a time without running past the end.
    ASSERT_EQ(salt_hex.size(), 128u);
    ASSERT_EQ(key_hex.size(), 128u);
    std::vector<unsigned char> salt;
    // Each pair of digits becomes one byte, for example "0A" becomes 10. PBKDF2 needs the raw salt
    // bytes, not their hexadecimal text.
    for (std::size_t i = 0; i < salt_hex.size(); i += 2)
        salt.push_back(static_cast<unsigned char>(std::stoi(salt_hex.substr(i, 2), nullptr, 16)));
    unsigned char key[64];
    // The derivation repeats the job's own inputs: the plain password, the salt read from the
    // file, and the 10000 rounds stated in the prefix. OpenSSL returns 1 on success.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                static_cast<int>(salt.size()), 10000, EVP_sha512(), 64, key),
              1);
    std::string expected;
    // Two digits and the terminating NUL.
    char buf[3];
    for (unsigned char b : key) {
        // Padding and upper case both matter because the comparison is on text: byte 10 must come
        // out as "0A", not "A" or "0a".
        std::snprintf(buf, sizeof buf, "%02X", b);
        expected += buf;
    }
    EXPECT_EQ(key_hex, expected);
}

}  // namespace

// ---- the golden combinations -------------------------------------------------------------

TEST(Boot, EveryCombinationWritesItsGoldenFilesAndRunsItsCommands) {
    // Target and Tools are built anew for each row, so files and recorded calls from one row
    // cannot satisfy another.
    for (const auto& c : boot_cases) {
        // Adds the row's name to any failure below, including those raised inside the helpers.
        SCOPED_TRACE(c.golden);
        Target t;
        prepare(t, c.golden);
        Tools tools;
        // The newline imitates real command output; the job has to strip it before the UUID goes
        // into the kernel command line.
        tools.add("blkid", uuid + "\n");

        GenerateInitramfsJob initramfs(t.root(), c.luks, c.lvm);
        auto r1 = run_job(initramfs);
        ASSERT_TRUE(r1.result) << r1.result.error();
        auto grub = grub_job(t, c);
        auto r2 = run_job(grub);
        ASSERT_TRUE(r2.result) << r2.result.error();

        // The random salt and key are replaced by placeholders before the comparison, which is why
        // the hash is verified separately below.
        expect_tree_matches(t, c.golden);

        std::vector<std::string> install = {"grub2-install"};
        install.insert(install.end(), c.grub_install.begin(), c.grub_install.end());
        EXPECT_EQ(tools.chroot_calls(t.root()),
                  (Args{{"mkinitramfs", "-f"}, install, {"grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"}}));
        // Without LUKS blkid must not be called at all; with it there is exactly one call, for the
        // row's root device.
        const Args blkid = c.luks ? Args{{"-s", "UUID", "-o", "value", c.root_device}} : Args{};
        EXPECT_EQ(tools.calls_of("blkid"), blkid);
        EXPECT_TRUE(tools.calls_of("chmod").empty());  // a mode comes with its file
        if (!c.password.empty()) {
            // The file is a script that GRUB's tools execute and it holds a password hash, so the
            // owner has full access and nobody else has any.
            EXPECT_EQ(mode_of(t.path("etc/grub.d/40_custom")), 0700u);
            expect_hash_verifies(t.read("etc/grub.d/40_custom"), c.password);
        }
    }
}

// The log texts are compared whole and in order, so they also pin the sequence of steps within
// each job.
TEST(Boot, LogLinesOfBothJobs) {
    Target t;
    prepare(t, "boot_uefi_luks_lvm_password");
    Tools tools;
    tools.add("blkid", uuid + "\n");
    // With both flags set only the LUKS line is logged; the LVM line appears when LVM stands
    // alone, as in the next run.
    GenerateInitramfsJob initramfs(t.root(), true, true);
    EXPECT_EQ(run_job(initramfs).logs, (std::vector<std::string>{"LUKS algılandı: initramfs cryptsetup ayarlanıyor…",
                                                                 "initramfs oluşturuldu (mkinitramfs)"}));
    GenerateInitramfsJob lvm_only(t.root(), false, true);
    EXPECT_EQ(run_job(lvm_only).logs, (std::vector<std::string>{"LVM algılandı: initramfs LVM ayarlanıyor…",
                                                                "initramfs oluşturuldu (mkinitramfs)"}));

    // LUKS is off, so the empty root device is accepted. The password line comes before the
    // timeout line, which matches the password file being handled first.
    InstallGrubJob uefi("/dev/sda", t.root(), "", "pw", "", 7, true, false, "");
    EXPECT_EQ(run_job(uefi).logs, (std::vector<std::string>{
                                      "GRUB şifresi yapılandırılıyor…",
                                      "GRUB timeout ayarlanıyor: 7s",
                                      "GRUB UEFI modu kuruluyor (chroot içinde)…",
                                      "grub2-mkconfig çalıştırılıyor…",
                                  }));
    // An empty password drops the password step and its log line, and the BIOS text names the disk
    // while the UEFI text does not.
    InstallGrubJob bios("/dev/sda", t.root(), "", "", "", 5, false, false, "");
    EXPECT_EQ(run_job(bios).logs, (std::vector<std::string>{
                                      "GRUB timeout ayarlanıyor: 5s",
                                      "GRUB BIOS modu /dev/sda aygıtına kuruluyor (chroot içinde)…",
                                      "grub2-mkconfig çalıştırılıyor…",
                                  }));
}

// ---- initramfs ---------------------------------------------------------------------------

TEST(Initramfs, TriesTheGeneratorsInOrderAndNamesTheOneThatWorked) {
    {
        Target t;
        Tools tools;
        // Status 127 is what a shell gives for a command it cannot find, and dracut fails with an
        // ordinary 1. Both must lead on to the next generator.
        tools.add("mkinitramfs", "", "not found\n", 127);
        tools.add("dracut", "", "dracut: failed\n", 1);
        GenerateInitramfsJob job(t.root(), false, false);
        auto run = run_job(job);
        ASSERT_TRUE(run.result);
        EXPECT_EQ(tools.chroot_calls(t.root()),
                  (Args{{"mkinitramfs", "-f"}, {"dracut", "-f", "--regenerate-all"}, {"mkinitcpio", "-P"}}));
        // The two failed attempts leave no log line.
        EXPECT_EQ(run.logs, (std::vector<std::string>{"initramfs oluşturuldu (mkinitcpio)"}));
    }
    {
        Target t;
        Tools tools;
        // With all three failing there is nothing left to try, so the job's error lists the
        // generators it attempted.
        for (const char* g : {"mkinitramfs", "dracut", "mkinitcpio"}) tools.add(g, "", "no\n", 1);
        GenerateInitramfsJob job(t.root(), false, false);
        auto run = run_job(job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), "initramfs oluşturulamadı: mkinitramfs, dracut, mkinitcpio denendi");
        EXPECT_TRUE(run.logs.empty());
    }
}

// Without the crypt module an encrypted root cannot be opened at boot, so a failed LUKS snippet is
// an error, while the LVM snippet is best effort.
TEST(Initramfs, LuksSnippetFailuresEndTheJobButLvmOnesDoNot) {
    {
        Target t;
        // A regular file named etc makes creating any directory below it fail with "Not a
        // directory", which works even when the test runs as root.
        t.write("etc", "not a directory");
        Tools tools;
        GenerateInitramfsJob job(t.root(), true, false);
        auto run = run_job(job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), "dracut.conf.d oluşturulamadı: Not a directory");
        // The failure comes before any generator is started, so no image is built from an
        // incomplete configuration.
        EXPECT_TRUE(tools.s.calls().empty());
    }
    {
        Target t;
        t.mkdir("etc/dracut.conf.d/99-luks.conf");  // a directory where the snippet goes
        Tools tools;
        GenerateInitramfsJob job(t.root(), true, false);
        auto run = run_job(job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), "dracut luks conf yazılamadı: Is a directory");
    }
    {
        Target t;
        t.write("etc", "not a directory");
        Tools tools;
        // The same obstacle with LVM alone: the snippet cannot be written, yet the generator still
        // runs and its success decides the result.
        GenerateInitramfsJob job(t.root(), false, true);
        EXPECT_TRUE(run_job(job).result);
    }
}

// add_mkinitcpio_hook returns new text when it has an edit to make and an empty optional when
// there is none, so a caller can leave the file alone.
TEST(Initramfs, HookEditsAreGuardedAgainstASecondRun) {
    const std::string conf = "HOOKS=\"base udev\"\n";
    auto once = add_mkinitcpio_hook(conf, "lvm2");
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, "HOOKS=\"lvm2 base udev\"\n");
    // The input already lists lvm2, so the guard yields nothing instead of a second "lvm2" at the
    // front.
    EXPECT_FALSE(add_mkinitcpio_hook(*once, "lvm2"));
    EXPECT_FALSE(add_mkinitcpio_hook("MODULES=()\n", "encrypt"));
    EXPECT_EQ(add_mkinitcpio_hook("HOOKS=(base)\n", "encrypt"), std::optional<std::string>("HOOKS=(base)\n"));

    // and through the job: the second run leaves the file as the first left it
    Target t;
    t.write("etc/mkinitcpio.conf", conf);
    Tools tools;
    // One job object is run twice on purpose. Without the guard the second run would give "encrypt
    // encrypt base udev".
    GenerateInitramfsJob job(t.root(), true, false);
    ASSERT_TRUE(run_job(job).result);
    ASSERT_TRUE(run_job(job).result);
    EXPECT_EQ(t.read("etc/mkinitcpio.conf"), "HOOKS=\"encrypt base udev\"\n");
}

// Demo mode skips the external commands, not the file writes, and reports the first generator's
// name as if it had run.
TEST(Initramfs, DemoModeReportsMkinitramfsAndStillWritesTheSnippets) {
    DemoModeGuard demo(true);
    FakeSleeper sleeper;
    Target t;
    Tools tools;
    GenerateInitramfsJob job(t.root(), true, true);
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.logs.back(), "initramfs oluşturuldu (mkinitramfs)");
    // With LUKS and LVM both set, one snippet names both dracut modules.
    EXPECT_EQ(t.read("etc/dracut.conf.d/99-luks.conf"), "add_dracutmodules+=\" crypt lvm \"\n");
    EXPECT_TRUE(tools.s.calls().empty());
}

// ---- /etc/default/grub -------------------------------------------------------------------

TEST(DefaultGrub, KeyLineEditsFollowTheirRules) {
    struct Case {
        std::string in;
        std::uint32_t timeout;
        std::string cmdline, out;
    };
    // A missing timeout is appended after an extra newline, so text that already ends in one gains
    // a blank line. A missing command line is appended without it. Key matching includes the
    // equals sign, so GRUB_TIMEOUT_STYLE and GRUB_CMDLINE_LINUX_DEFAULT stay untouched. A replaced
    // line loses its indent and carriage return, and duplicates are each replaced. An empty
    // cmdline adds no line.
    const std::vector<Case> cases = {
        {"", 5, "", "\nGRUB_TIMEOUT=5\n"},
        {"GRUB_DEFAULT=0", 5, "", "GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\n"},
        {"GRUB_TIMEOUT_STYLE=hidden\n", 3, "", "GRUB_TIMEOUT_STYLE=hidden\n\nGRUB_TIMEOUT=3\n"},
        {"\t GRUB_TIMEOUT=1\r\n", 2, "", "GRUB_TIMEOUT=2\n"},
        {"GRUB_TIMEOUT=5\n", 5, "a", "GRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX=\"a\"\n"},
        {"GRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX_DEFAULT=\"q\"\n", 5, "a",
         "GRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX_DEFAULT=\"q\"\nGRUB_CMDLINE_LINUX=\"a\"\n"},
        {"GRUB_CMDLINE_LINUX=\"old\"\n  GRUB_CMDLINE_LINUX=\"older\"\nGRUB_TIMEOUT=5\n", 5, "new",
         "GRUB_CMDLINE_LINUX=\"new\"\nGRUB_CMDLINE_LINUX=\"new\"\nGRUB_TIMEOUT=5\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(edit_default_grub(c.in, c.timeout, c.cmdline), c.out) << c.in;
}

// A /boot inside LUKS: GRUB must be told to open it, whether or not the file had the key.
TEST(DefaultGrub, CryptodiskIsSetOrReplaced) {
    EXPECT_EQ(edit_default_grub("GRUB_TIMEOUT=5\n", 5, "", true), "GRUB_TIMEOUT=5\nGRUB_ENABLE_CRYPTODISK=y\n");
    // The commented line does not count as the key and stays, while the indented one is replaced
    // in place, so nothing is appended.
    EXPECT_EQ(edit_default_grub("#GRUB_ENABLE_CRYPTODISK=y\nGRUB_TIMEOUT=5\n  GRUB_ENABLE_CRYPTODISK=n\n", 5, "", true),
              "#GRUB_ENABLE_CRYPTODISK=y\nGRUB_TIMEOUT=5\nGRUB_ENABLE_CRYPTODISK=y\n");
    // With the flag off an existing value is kept; false means "do not touch", not "write n".
    EXPECT_EQ(edit_default_grub("GRUB_TIMEOUT=5\nGRUB_ENABLE_CRYPTODISK=n\n", 5, "", false),
              "GRUB_TIMEOUT=5\nGRUB_ENABLE_CRYPTODISK=n\n");
}

// The defaults file is read by a shell, where a double quote, dollar, backtick and backslash keep
// their meaning inside double quotes. Each gets one backslash, so the four-character input becomes
// eight characters.
TEST(DefaultGrub, ShellCharactersAreEscapedInsideTheQuotes) {
    EXPECT_EQ(escape_in_double_quotes("plain words=1"), "plain words=1");
    EXPECT_EQ(escape_in_double_quotes("\"$`\\"), "\\\"\\$\\`\\\\");
    EXPECT_EQ(escape_in_double_quotes("a'b"), "a'b");  // a single quote means nothing inside ""
}

TEST(DefaultGrub, KernelParametersWithALineBreakAreRefusedBeforeAnythingHappens) {
    // A line break inside the value could start an assignment of its own in the defaults file. The
    // NUL case passes its length, 3, because construction from a plain C string would stop after
    // "a".
    for (const std::string& bad :
         {std::string("quiet\nGRUB_DISABLE_OS_PROBER=true"), std::string("a\rb"), std::string("a\0b", 3)}) {
        Target t;
        prepare(t, "boot_uefi_plain");
        const std::string before = t.read("etc/default/grub");
        Tools tools;
        // A password is given so that the missing 40_custom below proves the check runs before the
        // password step too.
        InstallGrubJob job("/dev/sda", t.root(), "", "pw", bad, 5, true, false, "");
        auto run = run_job(job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), "Çekirdek parametreleri satır sonu içeremez");
        EXPECT_EQ(t.read("etc/default/grub"), before);
        EXPECT_FALSE(t.exists("etc/grub.d/40_custom"));
        EXPECT_TRUE(tools.s.calls().empty());
    }
}

// If a failed read were taken for an empty file, the edit would write a fresh file holding just
// the new keys and lose the user's settings.
TEST(DefaultGrub, AnExistingFileThatCannotBeReadIsNotReplaced) {
    Target t;
    prepare(t, "boot_uefi_plain");
    const std::string before = t.read("etc/default/grub");
    Tools tools;
    // Declared outside the block so the result outlives the guard, whose scope ends before the
    // file is read again below.
    JobRun run;
    {
        Unreadable guard(t, "etc/default/grub");
        InstallGrubJob job("/dev/sda", t.root(), "", "", "quiet", 5, true, false, "");
        run = run_job(job);
    }
    ASSERT_FALSE(run.result);
    // The read failure is reported with the same text as a failed write; the system's reason tells
    // them apart.
    EXPECT_EQ(run.result.error(), "/etc/default/grub yazılamadı: Permission denied");
    EXPECT_EQ(t.read("etc/default/grub"), before);
    EXPECT_TRUE(tools.chroot_calls(t.root()).empty());
}

// ---- the encrypted root ------------------------------------------------------------------

TEST(GrubLuks, AFailedUuidReadFailsTheJobInsteadOfWritingAnEmptyUuid) {
    Target t;
    prepare(t, "boot_uefi_plain");
    const std::string before = t.read("etc/default/grub");
    Tools tools;
    // blkid fails with no output, so there is neither a usable status nor a UUID to write.
    tools.add("blkid", "", "", 2);  // nothing found
    InstallGrubJob job("/dev/sda", t.root(), "", "", "", 5, true, true, "/dev/sda3");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "/dev/sda3 için UUID bulunamadı");
    EXPECT_EQ(t.read("etc/default/grub"), before);
    // The job stops before grub2-install, so the boot loader on the disk is not touched either.
    EXPECT_TRUE(tools.chroot_calls(t.root()).empty());
}

// In a manual layout the root can be any partition, so the job must pass on the device it was
// given.
TEST(GrubLuks, TheUuidComesFromTheGivenRootDeviceNotFromAPartitionNumber) {
    Target t;
    prepare(t, "boot_uefi_plain");
    Tools tools;
    // The job calls blkid with -s UUID -o value and then the device, which makes the device the
    // fifth argument. Another device gets a different answer, which the search below would not
    // find.
    tools.add_script("blkid", "[ \"$5\" = /dev/sda7 ] && echo 1111-root || echo 9999-wrong");
    InstallGrubJob job("/dev/sda", t.root(), "", "", "", 5, true, true, "/dev/sda7");
    ASSERT_TRUE(run_job(job).result);
    EXPECT_NE(t.read("etc/default/grub").find("cryptdevice=UUID=1111-root:cryptroot"), std::string::npos);
}

// An empty root device with LUKS on is refused before blkid or chroot is called.
TEST(GrubLuks, WithoutARootDeviceTheJobRefusesToGuess) {
    Target t;
    prepare(t, "boot_uefi_plain");
    Tools tools;
    InstallGrubJob job("/dev/sda", t.root(), "", "", "", 5, true, true, "");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "Şifreli kök bölümünün aygıtı bilinmiyor");
    EXPECT_TRUE(tools.s.calls().empty());
}

// etc/grub.d is not created here because no password is set, so the password step does not need
// it.
TEST(GrubLuks, DemoModeUsesTheMadeUpUuidAndStillWritesTheFile) {
    DemoModeGuard demo(true);
    FakeSleeper sleeper;
    Target t;
    t.mkdir("etc/default");
    Tools tools;
    InstallGrubJob job("/dev/sda", t.root(), "", "", "", 5, false, true, "/dev/sda2");
    ASSERT_TRUE(run_job(job).result);
    // The made-up UUID is "demo-uuid-" followed by the device with its slashes turned into dashes:
    // /dev/sda2 gives "-dev-sda2", hence the double dash.
    EXPECT_EQ(t.read("etc/default/grub"),
              "\nGRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX=\"cryptdevice=UUID=demo-uuid--dev-sda2:cryptroot "
              "root=/dev/mapper/cryptroot\"\n");
    EXPECT_TRUE(tools.s.calls().empty());
}

// ---- the password file -------------------------------------------------------------------

TEST(GrubPassword, KnownDerivationAndFreshSalts) {
    // PBKDF2-HMAC-SHA512 of "password" with salt "salt", one round (the published vector).
    auto h = grub_pbkdf2_hash("password", "salt", 1);
    ASSERT_TRUE(h);
    // 73616C74 is "salt" in hexadecimal, and the two lines after it are the 64-byte key. A fixed
    // salt and round count make the result repeatable.
    EXPECT_EQ(*h,
              "grub.pbkdf2.sha512.1.73616C74."
              "867F70CF1ADE02CFF3752599A3A53DC4AF34C7A669815AE5D513554E1C8CF252"
              "C02D470A285A0501BAD999BFE943C08F050235D7D68B1DA55E63F73B60A57FCE");
    // Called without a salt, the function draws a new one each time, so equal passwords give
    // different hashes.
    auto a = grub_pbkdf2_hash("same"), b = grub_pbkdf2_hash("same");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // The space before the final newline is part of the format that expect_hash_verifies cuts off.
    EXPECT_EQ(grub_password_file("H"), "#!/bin/sh\nexec tail -n +3 $0\nset superusers=\"root\"\npassword_pbkdf2 root H \n");
}

// Rewriting an existing file keeps its old mode unless the job changes it, so 0644 would leave the
// hash readable by other users.
TEST(GrubPassword, AnOldWorldReadableFileBecomesOwnerOnlyBeforeTheHashIsWritten) {
    Target t;
    prepare(t, "boot_uefi_plain");
    t.write("etc/grub.d/40_custom", "old");
    // Set explicitly, so the starting mode does not depend on the umask of the test run.
    fs::permissions(t.path("etc/grub.d/40_custom"), fs::perms(0644));
    Tools tools;
    InstallGrubJob job("/dev/sda", t.root(), "", "pw", "", 5, true, false, "");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_TRUE(tools.calls_of("chmod").empty());  // the job's own doing, on the open file
    EXPECT_EQ(mode_of(t.path("etc/grub.d/40_custom")), 0700u);
    expect_hash_verifies(t.read("etc/grub.d/40_custom"), "pw");
}

// The job does not create etc/grub.d itself; its absence is reported under the password file's own
// text.
TEST(GrubPassword, NoGrubDDirectoryFailsWithThePasswordFileText) {
    Target t;
    t.mkdir("etc/default");
    Tools tools;
    InstallGrubJob job("/dev/sda", t.root(), "", "pw", "", 5, true, false, "");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "GRUB şifre dosyası yazılamadı: No such file or directory");
}

// ---- the GRUB commands -------------------------------------------------------------------

TEST(GrubCommands, FailuresOfInstallAndMkconfigEndTheJobWithTheirText) {
    for (const std::string failing : {"grub2-install", "grub2-mkconfig"}) {
        Target t;
        prepare(t, "boot_bios_plain");
        Tools tools;
        // The message ends in a newline, and the expected error below does not: the job passes on
        // the tool's text with the line end trimmed.
        tools.add(failing, "", failing + ": error: something broke.\n", 1);
        InstallGrubJob job("/dev/sda", t.root(), "", "", "", 5, false, false, "");
        auto run = run_job(job);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), failing + ": error: something broke.");
        EXPECT_EQ(tools.chroot_calls(t.root()).size(), failing == "grub2-install" ? 1u : 2u);
    }
}

// The target is left empty on purpose. With no password the defaults file is the first thing
// written, so its error appears and no GRUB command follows.
TEST(GrubCommands, MissingDefaultDirectoryFailsWithTheDefaultGrubText) {
    Target t;
    Tools tools;
    InstallGrubJob job("/dev/sda", t.root(), "", "", "", 5, false, false, "");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "/etc/default/grub yazılamadı: No such file or directory");
    EXPECT_TRUE(tools.chroot_calls(t.root()).empty());
}
