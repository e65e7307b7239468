// What extended attributes and ACLs take on each kind, beyond the entry's own cost: only what
// does not fit where the kind keeps them for nothing.
//
// The walk hands over each attribute rsync -X and -A carry with its whole name ("user.mime",
// "system.posix_acl_access") and the length of its value on the source (an ACL as the kernel's
// xattr form: a 4-byte header and 8 bytes per entry). Each kind stores the name without its
// namespace prefix or under one of its own, and an ACL in a form of its own.
#include <algorithm>
#include <string_view>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

constexpr std::string_view kAclAccess = "system.posix_acl_access";
constexpr std::string_view kAclDefault = "system.posix_acl_default";

bool is_acl(std::string_view name) { return name == kAclAccess || name == kAclDefault; }

// The entries of an ACL in the kernel's xattr form.
std::uint64_t acl_entries(std::uint64_t size) { return size > 4 ? (size - 4) / 8 : 0; }

// The name without its namespace ("user.", "trusted.", "security."), as ext4 and XFS keep it.
std::uint64_t short_name(std::string_view name) {
    for (std::string_view prefix : {"user.", "trusted.", "security."})
        if (name.starts_with(prefix)) return name.size() - prefix.size();
    return name.size();
}

// ---- ext3, ext4 -------------------------------------------------------------------------

// mke2fs's 256-byte inodes keep 32 bytes of extra fields after the 128 of the old inode; the
// rest, less a 4-byte magic number, holds attributes (entries of 16 bytes and the name from the
// front, values from the back, each in 4-byte steps, and 4 zero bytes after the last entry).
constexpr std::uint64_t kExtInodeXattrRoom = 256 - 128 - 32 - 4;

// An ACL as ext4 keeps it: a 4-byte header, 4 bytes for each of the owner, group, mask and
// other entries, 8 for each named user or group.
std::uint64_t ext_acl_bytes(std::uint64_t size) {
    const std::uint64_t n = acl_entries(size);
    const std::uint64_t short_entries = n < 4 ? n : 4;
    return 4 + 4 * short_entries + 8 * (n - short_entries);
}

Cost ext_xattr_cost(const NewFs& fs, const Entry& e) {
    std::uint64_t room = 4;  // the end of the entries
    for (const Xattr& x : e.xattrs) {
        const std::uint64_t name = is_acl(x.name) ? 0 : short_name(x.name);
        const std::uint64_t value = is_acl(x.name) ? ext_acl_bytes(x.size) : x.size;
        room = sat_add(room, sat_add(round_up(16 + name, 4), round_up(value, 4)));
    }
    // What does not fit the inode goes to one block of its own (the kernel shares a block
    // between inodes whose attributes are the same, which this does not count on). Measured: a
    // user.* value of 68 bytes stays in the inode, of 69 takes a block; a directory's access and
    // default ACLs of one named user each stay, of two take a block.
    if (room <= kExtInodeXattrRoom) return {};
    return {fs.block, 0};
}

// ---- XFS --------------------------------------------------------------------------------

// The attribute fork shares the 336-byte literal area of the 512-byte inode with the data fork,
// which keeps what it holds and never less than 56 bytes (room for a tree root); in short form the
// attributes take a 4-byte header and, each, 3 bytes, the name and the value. An ACL is named
// SGI_ACL_FILE or SGI_ACL_DEFAULT and holds a 4-byte count and 12 bytes an entry. Measured with
// mkfs.xfs 6.1: a 200-byte value on an empty file stays in the inode (a 208-byte fork), a
// 280-byte one moves out; a directory's two ACLs of 5 entries stay, of 11 move out. Past that
// the attributes go to leaf blocks of 4 KiB: an 80-byte header, and per attribute an 8-byte
// entry and the name and value after 3 bytes, in 4-byte steps; a value over half a block goes to
// blocks of its own (a 56-byte header each).
constexpr std::uint64_t kXfsLiteral = 512 - 176;
constexpr std::uint64_t kXfsDataForkLeast = 56;
constexpr std::uint64_t kXfsBlock = 4096;

Cost xfs_xattr_cost(const NewFs&, const Entry& e) {
    std::uint64_t short_form = 4, leaf = 80, remote = 0;
    for (const Xattr& x : e.xattrs) {
        const bool acl = is_acl(x.name);
        const std::uint64_t name = acl ? (x.name == kAclAccess ? 12 : 15) : short_name(x.name);
        const std::uint64_t value = acl ? 4 + 12 * acl_entries(x.size) : x.size;
        short_form = sat_add(short_form, sat_add(3 + name, value));
        if (value > kXfsBlock / 2) {
            leaf = sat_add(leaf, round_up(8 + 3 + name + 4, 4));
            remote = sat_add(remote, sat_mul(div_ceil(value, kXfsBlock - 56), kXfsBlock));
        } else {
            leaf = sat_add(leaf, round_up(8 + 3 + name + value, 4));
        }
    }
    // What the data fork keeps: a file's first extents, a directory or link target held in the
    // inode (one extent once it has moved to a block).
    std::uint64_t data = 16;
    if (e.kind == EntryKind::Symlink) data = e.size;
    if (e.kind == EntryKind::Directory) data = 10 + e.names * 8 + e.name_bytes;
    if (data > kXfsLiteral) data = 16;
    if (short_form <= kXfsLiteral - std::max(round_up(data, 8), kXfsDataForkLeast)) return {};
    return {sat_add(round_up(leaf, kXfsBlock), remote), 0};
}

// ---- btrfs ------------------------------------------------------------------------------

// Each attribute is an item of the file system tree: a 25-byte item header, a 30-byte directory
// item, the whole name and the value (an ACL in the kernel's xattr form), one copy; leaves
// counted four fifths full as the entries' own items are. Measured on 2000 empty files: 1146
// bytes of metadata each for a 1000-byte user.* value (counted 1330), 155 for an ACL of two
// named users (counted 162).
Cost btrfs_xattr_cost(const NewFs&, const Entry& e) {
    std::uint64_t items = 0;
    for (const Xattr& x : e.xattrs) items = sat_add(items, sat_add(25 + 30 + x.name.size(), x.size));
    return {0, sat_mul(items, 5) / 4};
}

// ---- NTFS -------------------------------------------------------------------------------

// ntfs-3g as the mount job mounts it (no options) keeps user.* attributes as named data streams
// and accepts the others and ACLs without keeping them. A stream stays in the 1 KiB file record
// while it is short (24 bytes of header, the name in UTF-16, the value in 8-byte steps); a
// longer one takes whole clusters: 200 empty files with a 3000-byte user.* value took 4219 bytes
// each more than without.
constexpr std::uint64_t kNtfsRecordRoom = 256;

Cost ntfs_xattr_cost(const NewFs&, const Entry& e) {
    std::uint64_t resident = 0, clusters = 0;
    for (const Xattr& x : e.xattrs) {
        if (!x.name.starts_with("user.")) continue;
        resident = sat_add(resident, sat_add(24 + 2 * short_name(x.name), round_up(x.size, 8)));
        clusters = sat_add(clusters, round_up(x.size, 4096));
    }
    return {resident <= kNtfsRecordRoom ? 0 : clusters, 0};
}

}  // namespace

Cost xattr_cost(const NewFs& fs, const Entry& e) {
    switch (fs.fs) {
        case FsType::Ext4:
        case FsType::Ext3: return ext_xattr_cost(fs, e);
        case FsType::Xfs: return xfs_xattr_cost(fs, e);
        case FsType::Btrfs: return btrfs_xattr_cost(fs, e);
        case FsType::Ntfs: return ntfs_xattr_cost(fs, e);
        // FAT32 holds none: the check refuses them before the copy (check_carried).
        case FsType::Fat32:
        case FsType::Swap:
        case FsType::LvmPv:
        case FsType::LvmLv: return {};
    }
    return {};
}

}  // namespace space::detail
