// The space rule of NTFS, as mkfs.ntfs (ntfs-3g 2022.10) makes it.
//
// 4 KiB clusters to 16 TiB. What mkfs.ntfs -f leaves free, read with ntfsinfo from 2 MiB to
// 256 GiB, is the volume less its log file (1/200 of it, 2 to 64 MiB), the cluster bitmap (a
// bit per cluster) and under a MiB of system files; the rule takes 2.5 MiB at least for the log
// and a whole MiB for the rest. On 4096-byte sectors the same sizes leave 22 clusters less (the
// system files' larger records), still at least 122 clusters above the rule. mkfs.ntfs refuses
// a device of 1 MiB on either sector size (it keeps the last sector for the boot sector's copy
// and finds less than its minimum MiB); the rule leaves nothing below 4 MiB.
// The copy goes through ntfs-3g, whose writes were measured only on small trees, so the cost is
// counted generously: a file record for every entry (the MFT grows into the free space), 1 KiB,
// or the logical sector where that is larger (4 KiB on 4096-byte sectors), a file's data in
// whole clusters unless it is short enough to stay in its record, and a directory's index in
// 4 KiB blocks at half their room once it leaves a 1 KiB record.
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

Cost ntfs_cost(const NewFs& fs, const Entry& e) {
    const std::uint64_t record = std::max<std::uint64_t>(kKiB, fs.sector);
    std::uint64_t bytes = record;
    // Short data stays in the file record beside the names and times: measured with 20-byte
    // names, up to about 650 bytes in a 1 KiB record and 3600 in a 4 KiB one; a KiB is left
    // for the longest names.
    if (e.kind == EntryKind::File && e.size > std::max<std::uint64_t>(256, record - kKiB)) bytes += round_up(e.size, 4096);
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
