/*
 * Keeps the boot device in step with the chosen disk until something else changes it, by comparing
 * the state's value with the one BootDeviceMemory holds.
 */
#include "pages/bootloader_model.h"

#include <algorithm>

void boot_device_on_enter(GlobalState& state, BootDeviceMemory& memory) {
    // Anything else that changed the boot device since we filled it in counts as a choice.
    if (memory.filled_in && state.boot_device != *memory.filled_in) memory.filled_in.reset();
    const auto& disk = state.disk_choice.path();
    if (!disk || disk->empty()) return;
    // With /dev/sda filled in earlier and /dev/sdb chosen now, the memory still matches and the
    // device moves to /dev/sdb.
    if (state.boot_device.empty() || memory.filled_in) {
        state.boot_device = *disk;
        memory.filled_in = state.boot_device;
    }
}

void boot_device_picked(GlobalState& state, BootDeviceMemory& memory, const std::string& device) {
    state.boot_device = device;
    // Even picking the very disk that was filled in ends the following.
    memory.filled_in.reset();
}

std::vector<std::string> boot_device_entries(const GlobalState& state) {
    std::vector<std::string> entries;
    if (state.disks.empty()) {
        entries.push_back(state.boot_device);
        return entries;
    }
    entries.reserve(state.disks.size());
    for (const DiskInfo& disk : state.disks) entries.push_back(disk.path);
    return entries;
}

std::string boot_device_face(const GlobalState& state, const std::vector<std::string>& entries) {
    if (!state.boot_device.empty()) return state.boot_device;
    return entries.empty() ? std::string() : entries.front();
}

std::uint32_t clamp_grub_timeout(long long seconds) {
    // Clamping before the narrowing cast turns -5 into 0 rather than a huge unsigned number.
    return static_cast<std::uint32_t>(std::clamp<long long>(seconds, 0, kGrubTimeoutMax));
}
