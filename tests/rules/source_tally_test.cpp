// The walk of the source as the copy takes it: each entry charged once, to the deepest mount
// point above it, at the cost the space rule gives on the file system made there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "rules/source_tally.h"

namespace {

namespace fs = std::filesystem;
using space::Entry;
using space::EntryKind;
using space::kMiB;

// One entry the walk must charge to a mount point.
struct Charged {
    // Has to equal the mount_point of one of the case's targets: the lookup that builds the
    // expected needs runs until it finds a match.
    std::string mount_point;
    Entry entry;
};

Entry file(std::uint64_t size) { return {EntryKind::File, size, 0, 0}; }
Entry dir(std::uint64_t names, std::uint64_t name_bytes) { return {EntryKind::Directory, 0, names, name_bytes}; }
// A link carries the length of its target text in the size field, so a link to "usr/lib" is
// link(7), whatever the size of what it points to.
Entry link(std::uint64_t target_length) { return {EntryKind::Symlink, target_length, 0, 0}; }
Entry special() { return {EntryKind::Special, 0, 0, 0}; }

// The source's top directory on the root: its own names, and the copy's excluded directories,
// which the installation makes empty (with /dev/pts below /dev) to bind the live system's.
std::vector<Charged> top(std::uint64_t names, std::uint64_t name_bytes) {
    // The four excluded names are added here, 4 bytes for proc and 3 each for sys, dev and run, so
    // a case passes only its other top-level names. The loop adds the five empty directories:
    // those four and /dev/pts.
    std::vector<Charged> c = {{"/", dir(names + 4, name_bytes + 4 + 3 + 3 + 3)}};
    for (int i = 0; i < 5; ++i) c.push_back({"/", dir(0, 0)});
    return c;
}

// Writes a single byte at the last offset, so the file reports the full size while hardly any of
// it is allocated. The size must be at least 1, since the offset is size - 1.
void sparse(const fs::path& p, std::uint64_t size) {
    fs::create_directories(p.parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(size - 1)), 1);
    ::close(fd);
}

std::string bytes(std::uint64_t n) { return std::string(n, 'b'); }

// The expected needs are summed with entry_cost itself, so a case states which entries land on
// which mount point and not what they cost in bytes.
TEST(SourceTally, ChargesEachEntryToItsMountPointAtTheRulesCost) {
    const auto ext4 = space::new_fs(FsType::Ext4, 8ULL << 30);
    const auto small_ext4 = space::new_fs(FsType::Ext4, 300 * kMiB);  // 1 KiB blocks
    const auto esp = space::new_fs(FsType::Fat32, 512 * kMiB);
    const auto btrfs = space::new_fs(FsType::Btrfs, 20ULL << 30);
    const auto xfs = space::new_fs(FsType::Xfs, 4ULL << 30);

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::vector<space::TallyTarget> targets;
        std::vector<Charged> charged;  // besides top()
        // Names directly below the source besides proc, sys, dev and run, which top() adds, and
        // the sum of their lengths.
        std::uint64_t top_names, top_name_bytes;
        // Entries counts each name below the source, further names of a hard-linked file included,
        // but neither the top directory nor anything top() adds for the excluded ones. The bytes
        // are those of regular files alone.
        std::uint64_t entries, file_bytes;
    };
    const Case cases[] = {
        {"a sparse file is written whole",
         [](const fs::path& s) { sparse(s / "swapfile", 100 * kMiB + 1); },
         {{"/", small_ext4}},
         {{"/", file(100 * kMiB + 1)}},
         1, 8, 1, 100 * kMiB + 1},
        {"a hard-linked file once per file system, every name in its directory; its bytes once in the total",
         [](const fs::path& s) {
             // The inode has four names, a, d/b, d/bb and home/c, on two file systems. It is
             // charged as file(4000) once on / and once on /home, while the total stays at 4000.
             // With the directories d and home that makes 6 entries.
             testsupport::put(s / "a", bytes(4000));
             fs::create_directories(s / "d");
             fs::create_hard_link(s / "a", s / "d" / "b");
             fs::create_hard_link(s / "a", s / "d" / "bb");
             // A mount point is charged twice: as an empty directory on the file system above it,
             // and as a directory with its names on its own. Here that is dir(0, 0) on / and
             // dir(1, 1) on /home.
             fs::create_directories(s / "home");
             fs::create_hard_link(s / "a", s / "home" / "c");
         },
         {{"/", ext4}, {"/home", xfs}},
         {{"/", file(4000)}, {"/", dir(2, 3)}, {"/", dir(0, 0)}, {"/home", dir(1, 1)}, {"/home", file(4000)}},
         3, 6, 6, 4000},
        {"the top-level proc, sys, dev and run are left out, not their names deeper down",
         [](const fs::path& s) {
             testsupport::put(s / "proc/cpuinfo", bytes(5000));
             testsupport::put(s / "sys/kernel/x", bytes(5000));
             testsupport::put(s / "dev/sda", bytes(5000));
             testsupport::put(s / "run/lock/y", bytes(5000));
             // Only this proc is walked, because it is not at the top of the source: usr, usr/proc
             // and keep are the 3 entries, and 1000 the only bytes counted.
             testsupport::put(s / "usr/proc/keep", bytes(1000));
         },
         {{"/", ext4}},
         {{"/", dir(1, 4)}, {"/", dir(1, 4)}, {"/", file(1000)}},
         1, 3, 3, 1000},
        {"links are counted and never followed, special files take an inode",
         [](const fs::path& s) {
             testsupport::put(s / "usr/lib/x", bytes(10));
             // The file x can also be reached through lib. Following the link would count it a
             // second time and give more than 6 entries and 10 bytes.
             fs::create_directory_symlink("usr/lib", s / "lib");
             // The target does not exist, so the 200 can only come from the link's own text.
             fs::create_symlink(std::string(200, 'l'), s / "long");
             ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
         },
         {{"/", ext4}},
         {{"/", link(7)}, {"/", link(200)}, {"/", special()}, {"/", dir(1, 3)}, {"/", dir(1, 1)}, {"/", file(10)}},
         4, 3 + 3 + 4 + 4, 6, 10},
        {"/boot, /boot/efi within it and /home apart; a mount point the source lacks",
         [](const fs::path& s) {
             // /boot holds vmlinuz and efi, 7 + 3 bytes, hence dir(2, 10). Its efi is charged as
             // an empty directory there, and the names below it go to /boot/efi, the deeper mount
             // point.
             testsupport::put(s / "boot/vmlinuz", bytes(300000));
             testsupport::put(s / "boot/efi/EFI/debian/grubx64.efi", bytes(9000));
             testsupport::put(s / "home/u/.bashrc", bytes(300));
             // Three empty directories are expected on /: boot, home and srv. The source has no
             // srv, yet its mount point must exist on the root. It appears neither in the 3 top
             // names nor in the 11 entries, and the need of /srv itself stays zero.
             testsupport::put(s / "etc/fstab", bytes(100));
         },
         {{"/", ext4}, {"/boot", small_ext4}, {"/boot/efi", esp}, {"/home", btrfs}, {"/srv", ext4}},
         {{"/", dir(0, 0)}, {"/", dir(0, 0)}, {"/", dir(1, 5)}, {"/", file(100)}, {"/", dir(0, 0)},
          {"/boot", dir(2, 10)}, {"/boot", file(300000)}, {"/boot", dir(0, 0)},
          {"/boot/efi", dir(1, 3)}, {"/boot/efi", dir(1, 6)}, {"/boot/efi", dir(1, 11)}, {"/boot/efi", file(9000)},
          {"/home", dir(1, 1)}, {"/home", dir(1, 7)}, {"/home", file(300)}},
         3, 11, 11, 309400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const fs::path source = tmp.path() / "live";
        fs::create_directories(source);
        c.make(source);
        std::vector<space::Need> expected;
        // The needs are compared as a whole vector, so they start in the order of the targets, and
        // a target that nothing is charged to still has its zero entry.
        for (const auto& t : c.targets) expected.push_back({t.mount_point, 0, 0, 0});
        std::vector<Charged> charged = top(c.top_names, c.top_name_bytes);
        charged.insert(charged.end(), c.charged.begin(), c.charged.end());
        for (const Charged& ch : charged) {
            std::size_t i = 0;
            while (c.targets[i].mount_point != ch.mount_point) ++i;
            const space::Cost cost = space::entry_cost(c.targets[i].fs, ch.entry);
            expected[i].bytes += cost.bytes;
            expected[i].metadata += cost.metadata;
            expected[i].inodes += 1;
        }
        // The trailing slash is deliberate: the result must be the same as for a path without one,
        // which the other tests pass.
        const auto tally = space::tally_source(source.string() + "/", c.targets);
        ASSERT_TRUE(tally) << tally.error();
        EXPECT_EQ(tally->needs, expected);
        EXPECT_EQ(tally->entries, c.entries);
        EXPECT_EQ(tally->bytes, c.file_bytes);
        EXPECT_EQ(tally->unreadable, 0u);
    }
}

// A directory the walk cannot read is copied as what rsync makes of it, an empty directory, and
// named for the log. Root reads everything, so as root the walk runs as nobody for the while.
TEST(SourceTally, UnreadableDirectoriesAreCountedEmptyAndTheFirstNamed) {
    testsupport::TempDir tmp;
    // As root, the walk below runs under another user id, which must be able to pass through this
    // directory to reach the source.
    fs::permissions(tmp.path(), fs::perms(0755));
    const fs::path source = tmp.path() / "live";
    testsupport::put(source / "etc/secret/key", bytes(5000));
    testsupport::put(source / "var/lib/locked/db", bytes(5000));
    testsupport::put(source / "var/lib/open", bytes(10));
    // Owner-only access is enough to lock the walk out when the test runs as root, because root
    // owns the directories and the walk then runs as someone else.
    fs::permissions(source / "etc/secret", fs::perms::owner_all);
    fs::permissions(source / "var/lib/locked", fs::perms::owner_all);
    // An ordinary user owns these directories and could still read them with owner access, so here
    // every permission has to go.
    if (::geteuid() != 0) {
        fs::permissions(source / "etc/secret", fs::perms::none);
        fs::permissions(source / "var/lib/locked", fs::perms::none);
    }
    const auto ext4 = space::new_fs(FsType::Ext4, 8ULL << 30);

    // Kept from before the switch: afterwards geteuid() gives 65534, and asking again would skip
    // the way back to root.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
        // Only the effective id changes. The saved id stays 0, which is what lets the second
        // seteuid succeed. The group stays as it was, which does not matter because the locked
        // directories give the group nothing.
        ASSERT_EQ(::seteuid(65534), 0) << "cannot take an ordinary user's place";
    }
    // The result is not asserted until identity and permissions are restored: a failing ASSERT
    // returns at once and would leave the process as the other user or the directories closed.
    const auto tally = space::tally_source(source.string(), {{"/", ext4}});
    if (as_root) {
        ASSERT_EQ(::seteuid(0), 0);
    } else {
        fs::permissions(source / "etc/secret", fs::perms::owner_all);
        fs::permissions(source / "var/lib/locked", fs::perms::owner_all);
    }

    ASSERT_TRUE(tally) << tally.error();
    EXPECT_EQ(tally->unreadable, 2u);
    // The first the walk met: directories are listed in the file system's own order.
    EXPECT_TRUE(tally->first_unreadable == "/etc/secret" || tally->first_unreadable == "/var/lib/locked")
        << tally->first_unreadable;
    // The two top names are etc and var, 6 bytes. Below them, secret and locked appear as dir(0,
    // 0) without their files, while var/lib still counts both of its names, locked and open, as
    // dir(2, 10). With the six directories from top() that makes 12 inodes.
    std::vector<Charged> charged = top(2, 6);
    for (const Charged& c : std::vector<Charged>{{"/", dir(1, 6)}, {"/", dir(0, 0)}, {"/", dir(1, 3)},
                                                 {"/", dir(2, 10)}, {"/", dir(0, 0)}, {"/", file(10)}})
        charged.push_back(c);
    // Only bytes and inodes are summed below, so the metadata share of this ext4 root is expected
    // to be 0.
    space::Need expected{"/", 0, 0, 0};
    for (const Charged& c : charged) {
        expected.bytes += space::entry_cost(ext4, c.entry).bytes;
        ++expected.inodes;
    }
    EXPECT_EQ(tally->needs, std::vector<space::Need>{expected});
}

TEST(SourceTally, MissingSourceIsAnError) {
    testsupport::TempDir tmp;
    const auto tally = space::tally_source((tmp.path() / "nothing").string(), {{"/", space::new_fs(FsType::Ext4, kMiB << 10)}});
    ASSERT_FALSE(tally);
    // The message has to contain the path that was asked for, of which "nothing" is the last part.
    EXPECT_NE(tally.error().find("nothing"), std::string::npos);
}

// Files that claim 8 EiB each (tmpfs keeps them sparse): every sum saturates, so the root is
// refused for a need beyond any disk, not accepted for what is left once the sum wraps round.
TEST(SourceTally, SizesNearTwoToTheSixtyFourSaturateAndAreRefused) {
    set_current_locale("en");
    struct statfs shm {};
    // f_type is looked at only once statfs has succeeded. Other file systems may refuse a file of
    // the size made below, so the test runs on tmpfs alone.
    if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
    // mkdtemp replaces the X's in place, so this must be a writable string, and it holds the real
    // path afterwards.
    std::string made = "/dev/shm/molvar-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(made.data()));
    // Removes the directory on every way out of the test, a failed ASSERT included, since /dev/shm
    // is outside the usual temporary directory.
    const struct Removed {
        fs::path dir;
        ~Removed() { fs::remove_all(dir); }
    } removed{made};
    const fs::path source = removed.dir / "live";
    // These 100 bytes tip the total over. The two huge files are 2^63 - 1 bytes each, together
    // 2^64 - 2, which still fits. Adding 100 would wrap round to 98, where a saturating sum stops
    // at 2^64 - 1.
    testsupport::put(source / "usr/share/doc", bytes(100));
    for (const char* name : {"huge-a", "huge-b"}) {
        const int fd = ::open((source / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the files take almost no memory.
        ASSERT_EQ(::ftruncate(fd, std::numeric_limits<off_t>::max()), 0);
        ::close(fd);
    }
    for (FsType kind : {FsType::Ext4, FsType::Xfs, FsType::Btrfs, FsType::Ntfs}) {
        SCOPED_TRACE(std::string(to_string(kind)));
        const std::vector<space::Mount> m = {{"/", kind, 20ULL << 30, false}};
        // The target is made from the same mount that first_shortfall judges, so the charge and
        // the verdict concern one file system.
        const auto tally = space::tally_source(source.string(), {{"/", space::new_fs(m[0])}});
        ASSERT_TRUE(tally) << tally.error();
        EXPECT_EQ(tally->bytes, std::numeric_limits<std::uint64_t>::max());
        // A lower bound is enough for each kind of file system, because a sum that had wrapped
        // round would be far below it.
        EXPECT_GE(tally->needs[0].bytes, std::uint64_t{1} << 63);
        const auto s = space::first_shortfall(m, tally->needs);
        ASSERT_TRUE(s);
        // The shortfall gives its need in MiB, so the bound becomes 2^63 / 2^20 = 2^43.
        EXPECT_GE(s->need, (std::uint64_t{1} << 63) / kMiB);
    }
}

// Sets the attribute on the path itself, not on what a link points to. It returns false when the
// file system refuses, which lets the caller skip instead of fail.
bool set_xattr(const fs::path& p, const char* name, const std::string& value) {
    return ::lsetxattr(p.c_str(), name, value.data(), value.size(), 0) == 0;
}

// What the copy cannot carry onto the layout, the first of it named with its mount point: a file
// whose names fall on two file systems, and below FAT32 a link, a hard link, a device node,
// FIFO or socket, or an attribute.
TEST(SourceTally, WhatTheNewFileSystemsCannotCarryIsNamed) {
    // The messages of check_carried are compared in English below.
    set_current_locale("en");
    const auto ext4 = space::new_fs(FsType::Ext4, 8ULL << 30);
    const auto esp = space::new_fs(FsType::Fat32, 512 * kMiB);
    // There is no /boot target, so boot itself belongs to / and only what lies below boot/efi to
    // the FAT32 file system.
    const std::vector<space::TallyTarget> targets = {{"/", ext4}, {"/home", ext4}, {"/boot/efi", esp}};
    using What = space::Uncarried::What;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::optional<space::SplitLink> split;
        // Compared only when set. A case that leaves it empty relies on in_text alone.
        std::optional<space::Uncarried> uncarried;
        // Parts the message of check_carried must contain. An empty list means that the check must
        // accept the tally.
        std::vector<std::string> in_text;
    };
    const Case cases[] = {
        {"links and hard links on one file system each, FAT holding only files",
         [](const fs::path& s) {
             // Each hard-linked pair stays within one target, a and b on /, x and y on /home, so
             // neither counts as split, and the symbolic link is on ext4.
             testsupport::put(s / "usr/bin/a", "a");
             fs::create_hard_link(s / "usr/bin/a", s / "usr/bin/b");
             fs::create_symlink("a", s / "usr/bin/c");
             testsupport::put(s / "home/u/x", "x");
             fs::create_hard_link(s / "home/u/x", s / "home/u/y");
             testsupport::put(s / "boot/efi/EFI/debian/grubx64.efi", "efi");
         },
         std::nullopt, std::nullopt, {}},
        {"a file with a name on / and one on /home",
         [](const fs::path& s) {
             testsupport::put(s / "etc/shared", "s");
             fs::create_directories(s / "home/u");
             fs::create_hard_link(s / "etc/shared", s / "home/u/shared");
         },
         space::SplitLink{"/etc/shared", "/", "/home/u/shared", "/home"}, std::nullopt,
         {"/etc/shared and /home/u/shared are one file", "on / and the second on /home"}},
        {"a symbolic link below /boot/efi",
         [](const fs::path& s) {
             testsupport::put(s / "boot/efi/EFI/a", "a");
             fs::create_symlink("a", s / "boot/efi/EFI/current");
         },
         std::nullopt, space::Uncarried{What::Symlink, "/boot/efi/EFI/current", "/boot/efi"},
         {"/boot/efi/EFI/current is a symbolic link below /boot/efi"}},
        {"a hard link within /boot/efi",
         [](const fs::path& s) {
             // Either name may be met first, as the order of a directory's entries is up to the
             // file system. No path is therefore expected, only the wording.
             testsupport::put(s / "boot/efi/EFI/a", "a");
             fs::create_hard_link(s / "boot/efi/EFI/a", s / "boot/efi/EFI/b");
         },
         std::nullopt, std::nullopt, {"is a hard link below /boot/efi"}},
        {"a FIFO below /boot/efi",
         [](const fs::path& s) {
             // mkfifo does not create parent directories, so boot/efi has to exist first.
             fs::create_directories(s / "boot/efi");
             ASSERT_EQ(::mkfifo((s / "boot/efi/pipe").c_str(), 0600), 0);
         },
         std::nullopt, space::Uncarried{What::Special, "/boot/efi/pipe", "/boot/efi"},
         {"/boot/efi/pipe is a device node, FIFO or socket below /boot/efi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const fs::path source = tmp.path() / "live";
        fs::create_directories(source);
        c.make(source);
        const auto tally = space::tally_source(source.string(), targets);
        ASSERT_TRUE(tally) << tally.error();
        EXPECT_EQ(tally->split_link, c.split);
        if (c.uncarried) {
            EXPECT_EQ(tally->uncarried, c.uncarried);
        }
        const auto carried = space::check_carried(*tally);
        EXPECT_EQ(carried.has_value(), c.in_text.empty());
        // With nothing to look for, the loop does not run, and error() is not read from a result
        // that holds no error.
        for (const std::string& part : c.in_text)
            EXPECT_NE(carried.error().find(part), std::string::npos) << carried.error();
    }

    // An attribute on a file below /boot/efi: rsync -X cannot set it on FAT.
    testsupport::TempDir tmp;
    const fs::path source = tmp.path() / "live";
    testsupport::put(source / "boot/efi/EFI/tagged", "t");
    // Whether user.* attributes can be set depends on where the temporary directory lives. The
    // skip comes after all the cases above, so they have been checked by then.
    if (!set_xattr(source / "boot/efi/EFI/tagged", "user.origin", "vendor"))
        GTEST_SKIP() << "the temporary directory's file system keeps no user.* attributes";
    const auto tally = space::tally_source(source.string(), targets);
    ASSERT_TRUE(tally) << tally.error();
    // The extra parentheses keep the commas of the braced value from being read as separate macro
    // arguments.
    EXPECT_EQ(tally->uncarried, (space::Uncarried{What::Xattrs, "/boot/efi/EFI/tagged", "/boot/efi"}));
    // The whole sentence is compared here, unlike the parts above, so any change to its English
    // wording has to be made here too.
    EXPECT_EQ(space::check_carried(*tally).error(),
              "/boot/efi/EFI/tagged below /boot/efi has extended attributes or ACLs, which its FAT32 file system "
              "cannot hold: the copy would fail there.");
}

}  // namespace
