#pragma once
// The space rule of each kind of file system, one file each (space_ext.cpp, space_xfs.cpp,
// space_btrfs.cpp, space_fat.cpp, space_ntfs.cpp), behind the dispatch in space_rules.cpp.
// Only the rules' own files include this.
#include <cstdint>

#include "rules/space_rules.h"
#include "sys/saturating.h"

namespace space::detail {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Every sum and product of sizes saturates instead of wrapping round to a figure that would fit.
using sys::sat_add;
using sys::sat_mul;
constexpr std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }
constexpr std::uint64_t round_up(std::uint64_t a, std::uint64_t b) { return sat_mul(div_ceil(a, b), b); }
// a / 100, the 1 % slack near a full file system.
constexpr std::uint64_t percent(std::uint64_t a) { return a / 100; }

// ext3 and ext4: the block mke2fs picks for a device of this size and logical sector.
std::uint32_t ext_block(std::uint64_t bytes, std::uint32_t sector);
Capacity ext_capacity(const NewFs& fs);
Cost ext_cost(const NewFs& fs, const Entry& e);
std::uint64_t ext_required(const NewFs& fs, const Need& need);

Capacity xfs_capacity(const NewFs& fs);
Cost xfs_cost(const NewFs& fs, const Entry& e);
std::uint64_t xfs_required(const NewFs& fs, const Need& need);

Capacity btrfs_capacity(const NewFs& fs);
Cost btrfs_cost(const NewFs& fs, const Entry& e);
std::uint64_t btrfs_required(const NewFs& fs, const Need& need);

// FAT32: the cluster mkfs.fat picks for a device of this size and logical sector.
std::uint32_t fat_cluster(std::uint64_t bytes, std::uint32_t sector);
Capacity fat_capacity(const NewFs& fs);
Cost fat_cost(const NewFs& fs, const Entry& e);
std::uint64_t fat_required(const NewFs& fs, const Need& need);

Capacity ntfs_capacity(const NewFs& fs);
Cost ntfs_cost(const NewFs& fs, const Entry& e);
std::uint64_t ntfs_required(const NewFs& fs, const Need& need);

// What an entry's extended attributes and ACLs take beyond what the kind's own cost counts,
// on each kind (space_xattrs.cpp).
Cost xattr_cost(const NewFs& fs, const Entry& e);

}  // namespace space::detail
