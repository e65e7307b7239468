#include "sys/machine.h"

#include <filesystem>
#include <system_error>

namespace sys {

Firmware firmware(const MachineRoots& roots) {
    std::error_code ec;
    const bool efi = std::filesystem::exists(
        std::filesystem::symlink_status(std::filesystem::path(roots.sys) / "firmware" / "efi", ec));
    return efi ? Firmware::Uefi : Firmware::Bios;
}

}  // namespace sys
