#pragma once
// The answers as an installation request: the settings, mapped once, and the unattended plan
// rule for the answered disk, with its probe.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "autoinstall/answer_file.h"
#include "jobs/attempt.h"
#include "sys/machine.h"
#include "sys/process.h"

namespace autoinstall {

// The request of the answers: every answer in its setting, the fixed values of the unattended
// mode for the rest, the target as answered and the source with a trailing "/"; no layout until
// the disk is planned.
InstallRequest request_from_answers(const AnswerFile& answers, bool demo);

// What the probe reads from the machine; tests hand in their own.
struct MachineProbe {
    std::function<sys::ProcessResult(const std::string&, const std::vector<std::string>&)> run;
    std::function<std::uint64_t()> total_memory;
    // The geometry of the disk of this kernel name; empty: an ordinary disk's.
    std::function<sys::DiskGeometry(const std::string& name)> geometry;
    static MachineProbe real();
};

// The answered disk as lsblk names it, and the automatic plan for it when the disk is large
// enough and, on BIOS, within what an MBR table reaches. Only a device path is probed.
struct AnsweredDisk {
    std::optional<DiskInfo> disk;
    std::optional<PartitionPlan> plan;
    // Why there is no plan for a disk that was found, when the size rule alone does not say it.
    std::string why;
};
AnsweredDisk plan_answered_disk(const AnswerFile& answers, sys::Firmware firmware, const MachineProbe& probe);

// Swap in MiB for a memory size in bytes: MiB + MiB/2, at least 512, at most 8192.
std::uint64_t unattended_swap_mb(std::uint64_t total_memory_bytes);

}  // namespace autoinstall
