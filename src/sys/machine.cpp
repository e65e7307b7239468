/*
 * Looks up entries below the roots the caller passes, afresh on each call and with no state kept
 * between calls. An entry that cannot be read is not reported as an error but becomes a fallback:
 * BIOS, a default size, no value or a missing name.
 */
#include "sys/machine.h"

#include <filesystem>
#include <system_error>

#include "sys/files.h"

namespace sys {

Firmware firmware(const MachineRoots& roots) {
    std::error_code ec;
    const bool efi = std::filesystem::exists(
        std::filesystem::symlink_status(std::filesystem::path(roots.sys) / "firmware" / "efi", ec));
    return efi ? Firmware::Uefi : Firmware::Bios;
}

DiskGeometry read_disk_geometry(const std::string& name, const MachineRoots& roots) {
    DiskGeometry g;
    // An absolute name would replace the whole path when joined with "/".
    if (name.empty() || name.find('/') != std::string::npos) return g;
    const std::filesystem::path block = std::filesystem::path(roots.sys) / "block" / name;
    // A sector size that is no power of two of at least 512 bytes is not one a disk has.
    const auto sector_size = [](std::optional<std::uint64_t> v) { return v && *v >= 512 && (*v & (*v - 1)) == 0; };
    // 4096 & 4095 is 0 and passes; 520 & 519 is 512, so 520 leaves the default.
    if (auto v = read_number_file(block / "queue/logical_block_size"); sector_size(v)) g.logical_sector = *v;
    if (auto v = read_number_file(block / "queue/physical_block_size"); sector_size(v)) g.physical_sector = *v;
    if (auto v = read_number_file(block / "queue/minimum_io_size")) g.minimum_io = *v;
    if (auto v = read_number_file(block / "queue/optimal_io_size")) g.optimal_io = *v;
    if (auto v = read_number_file(block / "alignment_offset")) g.alignment_offset = *v;
    return g;
}

std::optional<std::uint64_t> read_disk_bytes(const std::string& name, const MachineRoots& roots) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const auto sectors = read_number_file(std::filesystem::path(roots.sys) / "block" / name / "size");
    // Zero sectors count as unknown, and the upper bound keeps the product below from wrapping.
    if (!sectors || *sectors == 0 || *sectors >= UINT64_MAX / 512) return std::nullopt;
    return *sectors * 512;
}

std::set<std::string> dev_entries(const MachineRoots& roots) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(roots.dev, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // exists() follows links, which drops dangling ones; its own error code keeps one bad
        // entry from ending the loop.
        if (std::filesystem::exists(it->path(), e)) names.insert(it->path().filename().string());
    }
    return names;
}

}  // namespace sys
