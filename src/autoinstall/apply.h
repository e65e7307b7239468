#pragma once
// Turns the answers into the unattended run's state: disk probe and the unattended plan rule.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "autoinstall/answer_file.h"
#include "installer/global_state.h"
#include "sys/process.h"

namespace autoinstall {

// What the probe reads from the machine; tests hand in their own.
struct MachineProbe {
    std::function<sys::ProcessResult(const std::string&, const std::vector<std::string>&)> run;
    std::function<bool()> uefi;
    std::function<std::uint64_t()> total_memory;
    static MachineProbe real();
};

void apply_to_state(const AnswerFile& answers, GlobalState& state, const MachineProbe& probe);
void apply_to_state(const AnswerFile& answers, GlobalState& state);

// Swap in MiB for a memory size in bytes: MiB + MiB/2, at least 512, at most 8192.
std::uint64_t unattended_swap_mb(std::uint64_t total_memory_bytes);

}  // namespace autoinstall
