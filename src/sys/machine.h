#pragma once
// The one reading of the machine the installer runs on: where its kernel views and its own
// root are, and how it booted. Tests point the roots at trees of their own.
#include <cstdint>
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

}  // namespace sys
