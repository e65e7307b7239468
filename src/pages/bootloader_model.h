#pragma once
// The bootloader page's rules as plain functions over GlobalState: the boot device it fills in
// and follows, the device list, and the time-out's bounds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/global_state.h"

// What the page remembers of a boot device it filled in itself: the value it wrote. While the
// boot device still holds that value, it follows the chosen disk; a hand-picked one stays.
struct BootDeviceMemory {
    std::optional<std::string> filled_in;
};

// On each entry: fill an empty boot device from the chosen disk, or move one the page filled
// in earlier to the disk chosen now.
void boot_device_on_enter(GlobalState& state, BootDeviceMemory& memory);
// The user picked an entry of the device list.
void boot_device_picked(GlobalState& state, BootDeviceMemory& memory, const std::string& device);

// The device list: every known disk, or the current boot device alone when none is known.
std::vector<std::string> boot_device_entries(const GlobalState& state);
// The closed face of the device list: the boot device, else the first entry (not stored).
std::string boot_device_face(const GlobalState& state, const std::vector<std::string>& entries);

inline constexpr int kGrubTimeoutMax = 60;
std::uint32_t clamp_grub_timeout(long long seconds);
