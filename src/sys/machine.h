#pragma once
// The one reading of the machine the installer runs on: where its kernel views and its own
// root are, and how it booted. Tests point the roots at trees of their own.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace sys {

struct MachineRoots {
    std::string sys = "/sys";
    std::string proc = "/proc";
    std::string dev = "/dev";
    // The running system's root, whose disk a real installation leaves alone, and below which
    // the live medium's directories are looked up.
    std::string root = "/";
};

enum class Firmware : std::uint8_t { Bios, Uefi };

// UEFI when <sys>/firmware/efi exists as any kind of entry.
Firmware firmware(const MachineRoots& roots = {});

inline bool is_uefi(Firmware f) { return f == Firmware::Uefi; }

// What the kernel tells of a whole disk's sectors and I/O sizes, in bytes: parted aligns the
// partitions it makes by them, LVM the data of a physical volume, and an MBR table counts its
// limit in logical sectors; mkfs takes the logical sector as its smallest unit, and cryptsetup
// picks its encryption sector from the physical one (4 KiB on a disk of 4 KiB physical sectors
// that emulates 512-byte ones). An I/O size of 0 is one the disk does not report, and so is a
// physical sector of 0 (take the logical one then).
struct DiskGeometry {
    std::uint64_t logical_sector = 512;
    std::uint64_t minimum_io = 0;
    std::uint64_t optimal_io = 0;
    std::uint64_t alignment_offset = 0;
    std::uint64_t physical_sector = 0;
    bool operator==(const DiskGeometry&) const = default;
};

// The geometry of the disk with kernel name `name`, from <sys>/block/NAME/queue and its
// alignment_offset; what cannot be read keeps the default above, an ordinary disk's.
DiskGeometry read_disk_geometry(const std::string& name, const MachineRoots& roots = {});

// The size of the disk with kernel name `name` in bytes, from <sys>/block/NAME/size (which counts
// 512-byte sectors whatever the disk's own); none when it cannot be read.
std::optional<std::uint64_t> read_disk_bytes(const std::string& name, const MachineRoots& roots = {});

// The names <dev> holds, links counted only when they lead somewhere: vgcreate takes none of
// them for a group, since it makes the group's directory there.
std::set<std::string> dev_entries(const MachineRoots& roots = {});

}  // namespace sys
