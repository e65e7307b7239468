// Extended attributes and ACLs where they take room of their own: the edges measured on each
// kind, and a real copy of a tree whose attributes each need an ext4 block, onto the ext4 the
// rule says just fits, and onto one that would fit were they free.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "loop_fs.h"
#include "rules/source_tally.h"
#include "rules/space_rules.h"
#include "sys/source_walk.h"

namespace {

using namespace spacetest;
using space::kMiB;

// The xattr form of an ACL of `named` users besides the owner, group, mask and others.
std::uint64_t acl_size(int named) { return 4 + 8 * (4 + named); }

std::uint64_t xattr_bytes(const space::NewFs& fs, space::EntryKind kind, std::vector<space::Xattr> xattrs) {
    space::Entry e{kind, kind == space::EntryKind::File ? 10u : 0u, 0, 0};
    const std::uint64_t without = space::entry_cost(fs, e).bytes;
    e.xattrs = xattrs;
    return space::entry_cost(fs, e).bytes - without;
}

// Where each kind keeps attributes for nothing, and what the first byte past it costs, as
// measured with setfattr and setfacl on this machine's mkfs.
TEST(SpaceXattrs, WhatTheAttributesTakeAtTheMeasuredEdges) {
    using K = space::EntryKind;
    const auto ext4 = space::new_fs(FsType::Ext4, 8ULL << 30);
    const auto small_ext4 = space::new_fs(FsType::Ext4, 64 * kMiB);
    const auto xfs = space::new_fs(FsType::Xfs, 4ULL << 30);
    const auto ntfs = space::new_fs(FsType::Ntfs, 4ULL << 30);
    const auto fat = space::new_fs(FsType::Fat32, 512 * kMiB);
    const std::string v68(68, 'v'), v69(69, 'v');
    struct Case {
        const char* what;
        space::NewFs fs;
        K kind;
        std::vector<space::Xattr> xattrs;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"ext4: a 68-byte value stays in the inode", ext4, K::File, {{"user.a", 68}}, 0},
        {"ext4: a 69-byte one takes a block", ext4, K::File, {{"user.a", 69}}, 4096},
        {"ext4 of 1 KiB blocks: a block of its own", small_ext4, K::File, {{"user.a", 69}}, 1024},
        {"ext4: access and default ACLs of one named user stay", ext4, K::Directory,
         {{"system.posix_acl_access", acl_size(1)}, {"system.posix_acl_default", acl_size(1)}}, 0},
        {"ext4: of two named users they take a block", ext4, K::Directory,
         {{"system.posix_acl_access", acl_size(2)}, {"system.posix_acl_default", acl_size(2)}}, 4096},
        {"ext4: a short SELinux label stays", ext4, K::File, {{"security.selinux", 28}}, 0},
        {"XFS: a 200-byte value on a file stays in the inode", xfs, K::File, {{"user.a", 200}}, 0},
        {"XFS: a 280-byte one takes a leaf block", xfs, K::File, {{"user.a", 280}}, 4096},
        {"XFS: a directory's ACLs of 5 entries stay", xfs, K::Directory,
         {{"system.posix_acl_access", acl_size(1)}, {"system.posix_acl_default", acl_size(1)}}, 0},
        {"XFS: of 11 entries they take a leaf block", xfs, K::Directory,
         {{"system.posix_acl_access", acl_size(7)}, {"system.posix_acl_default", acl_size(7)}}, 4096},
        {"XFS: a value of 5000 bytes, a leaf and two blocks of its own", xfs, K::File, {{"user.big", 5000}}, 3 * 4096},
        {"NTFS: ntfs-3g keeps no trusted.* or ACL", ntfs, K::File,
         {{"trusted.a", 3000}, {"system.posix_acl_access", acl_size(3)}}, 0},
        {"NTFS: a short user.* stream stays in the record", ntfs, K::File, {{"user.a", 5}}, 0},
        {"NTFS: a 3000-byte stream takes a cluster", ntfs, K::File, {{"user.a", 3000}}, 4096},
        {"FAT32 holds none, and is refused for them", fat, K::File, {{"user.a", 3000}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(xattr_bytes(c.fs, c.kind, c.xattrs), c.bytes) << c.what;

    // btrfs: an item of the tree each, metadata only (1146 and 155 bytes measured for these).
    const auto btrfs = space::new_fs(FsType::Btrfs, 4ULL << 30);
    space::Entry e{K::File, 0, 0, 0};
    const space::Cost bare = space::entry_cost(btrfs, e);
    const std::vector<space::Xattr> big = {{"user.data", 1000}}, acl = {{"system.posix_acl_access", acl_size(2)}};
    e.xattrs = big;
    const space::Cost with_big = space::entry_cost(btrfs, e);
    e.xattrs = acl;
    const space::Cost with_acl = space::entry_cost(btrfs, e);
    EXPECT_EQ(with_big.bytes, bare.bytes);
    EXPECT_GE(with_big.metadata - bare.metadata, 1146u);
    EXPECT_LE(with_big.metadata - bare.metadata, 1146u * 6 / 5);
    EXPECT_GE(with_acl.metadata - bare.metadata, 155u);
    EXPECT_LE(with_acl.metadata - bare.metadata, 155u * 6 / 5);
}

// Takes what the walk hands over as if no entry carried an attribute.
class WithoutXattrs final : public sys::SourceSink {
public:
    explicit WithoutXattrs(const std::vector<space::TallyTarget>& targets) : sink(targets) {}
    void entry(std::size_t mount, const space::Entry& e, const sys::EntryPlace& place) override {
        space::Entry bare = e;
        bare.xattrs = {};
        sink.entry(mount, bare, place);
    }
    void link(std::size_t mount, const sys::EntryPlace& place, std::size_t first, std::string_view path) override {
        sink.link(mount, place, first, path);
    }
    space::TallySink sink;
};

bool accepted(const std::string& source, std::uint64_t mib, bool count_xattrs) {
    const space::Mount m{"/", FsType::Ext4, mib * kMiB, false};
    const std::vector<space::TallyTarget> targets = {{"/", space::new_fs(m)}};
    std::vector<space::Need> needs;
    if (count_xattrs) {
        needs = space::tally_source(source, targets)->needs;
    } else {
        WithoutXattrs sink(targets);
        const auto summary = sys::walk_source(source, {"/"}, sink);
        needs = std::move(sink.sink).finish(*summary).needs;
    }
    return !space::first_shortfall({m}, needs);
}

std::uint64_t smallest_accepted(const std::string& source, bool count_xattrs) {
    std::uint64_t lo = 512, hi = 1024;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (accepted(source, mid, count_xattrs)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

bool copy_onto(const fs::path& dir, const fs::path& source, std::uint64_t mib, std::string& err) {
    LoopFs loop(dir, FsType::Ext4, mib * kMiB);
    if (!loop.ok()) {
        err = loop.error();
        return false;
    }
    const auto r = copy_as_the_job_does(source, loop.mount_point());
    err = r.err.substr(0, 600);
    const std::uint64_t spare = loop.room_left();
    std::printf("[ calibration ] onto %llu MiB: %s, %.1f MiB spare\n", static_cast<unsigned long long>(mib),
                r.success() ? "copied" : "failed", double(spare) / kMiB);
    return r.success();
}

// 4000 files of 100 bytes, each with a 200-byte attribute of its own value, which takes an ext4
// block of its own beside the file's: the copy fits the size the rule asks for, and fails on the
// smaller one the rule would ask for if attributes took no room. Sparse ballast takes the file
// system past 512 MiB, where mke2fs makes 4 KiB blocks.
TEST(SpaceXattrs, CopyOfAnAttributeHeavyTreeOntoExt4AtTheRulesEdge) {
    if (!have_program("rsync")) GTEST_SKIP() << "rsync is not installed";
    if (const auto why = loop_devices_unusable()) GTEST_SKIP() << *why;
    testsupport::TempDir dir;
    const fs::path source = dir.path() / "source";
    std::mt19937_64 rng(38);
    for (int i = 0; i < 4000; ++i) {
        const fs::path p = source / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i));
        testsupport::put(p, std::string(100, static_cast<char>('a' + i % 26)));
        std::string value(200, '\0');
        for (char& ch : value) ch = static_cast<char>('a' + rng() % 26);
        if (::setxattr(p.c_str(), "user.blob", value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "the temporary directory's file system keeps no user.* attributes";
    }
    {
        std::ofstream(source / "ballast").close();
        fs::resize_file(source / "ballast", 450 * kMiB);
    }
    const std::uint64_t edge = smallest_accepted(source.string(), true);
    const std::uint64_t free_edge = smallest_accepted(source.string(), false);
    std::printf("[ calibration ] ext4 with an attribute block per file: accepted from %llu MiB, %llu MiB if "
                "attributes were free\n",
                static_cast<unsigned long long>(edge), static_cast<unsigned long long>(free_edge));
    ASSERT_LT(free_edge, edge);
    std::string err;
    {
        testsupport::TempDir at_edge;
        EXPECT_TRUE(copy_onto(at_edge.path(), source, edge, err)) << "onto " << edge << " MiB: " << err;
    }
    {
        testsupport::TempDir short_of_it;
        EXPECT_FALSE(copy_onto(short_of_it.path(), source, free_edge, err))
            << "the attributes took no room on " << free_edge << " MiB";
        EXPECT_NE(err.find("No space left"), std::string::npos) << err;
    }
}

}  // namespace
