// The space rule of NTFS, as mkfs.ntfs (ntfs-3g 2022.10) makes it.
//
// 4 KiB clusters to 16 TiB. What mkfs.ntfs -f leaves free, read with ntfsinfo from 2 MiB to
// 256 GiB, is the volume less its log file (1/200 of it, 2 to 64 MiB), the cluster bitmap (a
// bit per cluster) and under a MiB of system files; the rule takes 2.5 MiB at least for the log
// and a whole MiB for the rest. The copy goes through ntfs-3g, whose writes were measured only
// on small trees, so the cost is counted generously: a 1 KiB file record for every entry (the
// MFT grows into the free space), a file's data in whole clusters unless it is short enough
// to stay in its record, and a directory's index in 4 KiB blocks at half their room once it
// leaves the record.
#include <algorithm>

#include "rules/space_kinds.h"

namespace space::detail {

namespace {

std::uint64_t ntfs_free_bytes(std::uint64_t bytes) {
    const std::uint64_t log = std::clamp<std::uint64_t>(bytes / 200, 5 * kMiB / 2, 64 * kMiB);
    const std::uint64_t used = log + bytes / 32768 + kMiB + 4096;
    return bytes > used ? (bytes - used) / 4096 * 4096 : 0;
}

}  // namespace

Cost ntfs_cost(const NewFs&, const Entry& e) {
    std::uint64_t bytes = kKiB;
    // Short data stays in the file record beside the names and times.
    if (e.kind == EntryKind::File && e.size > 256) bytes += round_up(e.size, 4096);
    if (e.kind == EntryKind::Directory) {
        const std::uint64_t index = e.names * 82 + 2 * e.name_bytes;  // UTF-16 names
        if (index > 512) bytes += round_up(index * 2, 4096);
    }
    return {bytes, 0};
}

Capacity ntfs_capacity(const NewFs& fs) { return {ntfs_free_bytes(fs.bytes), std::nullopt}; }

// NTFS grows its file table into the free space.
std::uint64_t ntfs_required(const NewFs&, const Need& need) { return sat_add(need.bytes, percent(need.bytes) + kMiB); }

}  // namespace space::detail
