#pragma once
// The system checks: does this machine meet what an installation needs? Seven probes that
// only read (memory, disk size, internet, boot mode, processor, live medium, NVMe), each
// turned into a translated result. The welcome page and the unattended run both use them.
//
// Every probe is also a plain function over its inputs (a memory figure, the /sys and /proc
// roots, the disk lister, the probe address), so the outcomes can be tested without the
// machine they run on.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/machine.h"
#include "sys/process.h"

namespace checker {

// The unattended run picks its console mark by this value, so the numbers are fixed.
enum class CheckStatus : std::uint8_t {
    Pass = 0,  // the requirement is met
    Warn = 1,  // a recommendation is not met; installation can go on
    Fail = 2,  // a critical requirement is not met
};

struct CheckResult {
    std::string name;     // translated title of the check
    std::string message;  // translated outcome, placeholder filled
    CheckStatus status = CheckStatus::Pass;
};

// Runs the disk listing (lsblk -d -o NAME,SIZE -b --noheadings) and hands back what it did.
using DiskLister = std::function<sys::ProcessResult()>;

// Where the checks look. live() is the running machine.
struct Environment {
    // The live medium's mount points ("bootmnt", "mnt/cdrom") are looked up below its root.
    sys::MachineRoots machine;
    // Total memory in bytes; absent: read from <proc>/meminfo at check time.
    std::optional<std::uint64_t> memory_bytes;
    DiskLister list_disks;
    // "a.b.c.d:port" of the server the internet check connects to.
    std::string dns_probe;
    std::chrono::milliseconds connect_timeout{3000};

    static Environment live();
};

// All seven checks on the running machine, in their fixed order: memory, disk space,
// internet, boot mode, processor, live system, NVMe. Texts are in the current language.
std::vector<CheckResult> run_all();
std::vector<CheckResult> run_all(const Environment& env);

// ---- the probes' inputs -------------------------------------------------------------------

// MemTotal of proc_root/meminfo in bytes; 0 when it cannot be read.
std::uint64_t total_memory_bytes(const std::filesystem::path& proc_root);

// An unsigned 64-bit decimal number with at most one leading "+"; nothing else.
std::optional<std::uint64_t> parse_size(std::string_view text);

// The largest disk of an lsblk listing in whole GiB (loop, ram, sr and zram devices left out).
std::uint64_t largest_listed_disk_gib(std::string_view lsblk_output);
// The largest disk under a /sys/block directory in whole GiB (its "size" counts 512-byte sectors).
std::uint64_t largest_sys_block_gib(const std::filesystem::path& sys_block);
// The listing decides when it shows a disk of at least 1 GiB; else /sys/block does.
std::uint64_t largest_disk_gib(const DiskLister& list_disks, const std::filesystem::path& sys_root);
// The live disk lister: lsblk through the process helper, in the C locale.
sys::ProcessResult run_lsblk();

// The internet check's endpoint: MOLVAR_DNS_PROBE when set and not empty, else a public resolver.
std::string dns_probe_endpoint();
// Whether a TCP connection to "a.b.c.d:port" is made within the time-out (closed at once).
// A text that is no IPv4 address and port is never connected to.
bool tcp_connects(const std::string& endpoint, std::chrono::milliseconds timeout);

// ---- the checks -------------------------------------------------------------------------

CheckResult check_memory(std::uint64_t total_bytes);
CheckResult check_disk_space(std::uint64_t largest_gib);
CheckResult check_internet(bool connected);
CheckResult check_boot_mode(sys::Firmware firmware);
CheckResult check_cpu(const std::filesystem::path& proc_root);
CheckResult check_live_system(const std::filesystem::path& live_root);
CheckResult check_nvme(const std::filesystem::path& dev_dir, const std::filesystem::path& proc_root);

}  // namespace checker
