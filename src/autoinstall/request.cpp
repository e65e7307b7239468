/*
 * Maps the answers to installation settings and works out an automatic partition plan for the
 * answered disk. request_from_answers only rearranges data, while plan_answered_disk reads the
 * machine through the replaceable functions of MachineProbe. Failure shows as an absent plan, and
 * `why` is filled just for the MBR limit.
 */
#include "autoinstall/request.h"

#include "rules/layout_rules.h"
#include "sys/meminfo.h"
#include "sys/text.h"

namespace autoinstall {

namespace {

// Sizes ending in Mb count MiB: the root needs at least 6 GiB, and the disk at least 10 GiB in
// bytes.
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kReserveMb = 512;
constexpr std::uint64_t kMinRootMb = 6144;
constexpr std::uint64_t kMinDiskBytes = 10737418240ULL;

// An optional "+" and digits only, within 64 bits.
bool parse_u64(const std::string& text, std::uint64_t& out) {
    std::size_t i = text.size() && text[0] == '+' ? 1 : 0;
    if (i == text.size()) return false;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so v never wraps. With v at 1844674407370955161 a next digit
        // of 5 still fits and 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    // Written on success alone; a refused text leaves the caller's value as it was.
    out = v;
    return true;
}

}  // namespace

MachineProbe MachineProbe::real() {
    MachineProbe p;
    p.run = [](const std::string& program, const std::vector<std::string>& args) {
        sys::ProcessOptions o;
        // The C locale keeps the program's output from varying with the system language, since it
        // is parsed by position.
        o.env = {{"LC_ALL", "C"}};
        return sys::run_process(program, args, o);
    };
    p.total_memory = [] { return sys::total_memory_bytes(); };
    p.geometry = [](const std::string& name) { return sys::read_disk_geometry(name); };
    return p;
}

InstallRequest request_from_answers(const AnswerFile& a, bool demo) {
    InstallRequest r;
    InstallSettings& s = r.settings;
    s.target_root = a.install.mount;
    // The copy takes the directory's contents only when its name ends in "/" (rsync would
    // otherwise copy the directory itself into the target), and the walk counts what is copied.
    s.source_dir = a.install.source;
    // An empty source stays empty; adding the slash would turn it into "/", the whole root
    // filesystem.
    if (!s.source_dir.empty() && s.source_dir.back() != '/') s.source_dir += '/';
    s.locale = a.install.locale;
    s.timezone = a.install.timezone;
    s.username = a.user.username;
    s.user_password = a.user.password;
    s.hostname = a.user.hostname;
    s.keyboard_layout = a.install.keyboard;
    s.keyboard_variant = a.install.keyboard_variant;
    // The answer file has no keys for the values from here on, so they are fixed, apart from
    // demo_mode, which comes from the caller.
    s.display_manager = "sddm";
    s.desktop = "plasma";
    s.grub_timeout = 5;
    s.year = 2026, s.month = 5, s.day = 26, s.hour = 12, s.minute = 0;
    s.demo_mode = demo;
    s.use_ntp = true;
    s.autologin = true;
    return r;
}

std::uint64_t unattended_swap_mb(std::uint64_t total) {
    // Two separate divisions avoid the overflow that total * 3 could cause. 4 GiB of memory gives
    // 4096 + 2048 = 6144; 16 GiB gives 24576, cut to 8192.
    std::uint64_t s = total / kMiB + total / (2 * kMiB);
    if (s < 512) s = 512;
    if (s > 8192) s = 8192;
    return s;
}

AnsweredDisk plan_answered_disk(const AnswerFile& a, sys::Firmware firmware, const MachineProbe& probe) {
    AnsweredDisk answered;
    // Only a device path is probed: an option-like text would make lsblk list another
    // disk, which would then be erased.
    if (a.install.disk.empty() || a.install.disk[0] != '/') return answered;
    // -d leaves out the partitions, -b gives the size as plain bytes, and without headings the
    // first line is the disk itself.
    auto r = probe.run("lsblk", {"-d", "-b", "-o", "NAME,SIZE,MODEL", "--noheadings", a.install.disk});
    if (!r.success()) return answered;
    auto lines = sys::split_lines(sys::lossy_utf8(r.out));
    if (lines.empty()) return answered;
    auto words = sys::split_whitespace(lines[0]);
    if (words.size() < 2) return answered;
    std::uint64_t size = 0;
    if (!parse_u64(words[1], size)) return answered;
    std::string model;
    // A model name may hold spaces, so every word after the size is joined again with single
    // spaces.
    for (std::size_t i = 2; i < words.size(); ++i) model += (model.empty() ? "" : " ") + words[i];
    if (model.empty()) model = "Unknown";

    const sys::DiskGeometry geometry = probe.geometry ? probe.geometry(words[0]) : sys::DiskGeometry{};
    // From here the disk is reported even if no plan follows. The size is kept both in whole GiB,
    // rounded down, and in exact bytes.
    const DiskInfo& disk = answered.disk.emplace(DiskInfo{"/dev/" + words[0], model, size >> 30, size, geometry});
    const bool uefi = sys::is_uefi(firmware);
    // The root runs to the disk's end.
    if (!uefi && !mbr_holds_disk(size, geometry)) {
        answered.why = mbr_disk_too_large_text(disk.path, geometry);
        return answered;
    }
    const std::uint64_t efi = uefi ? 512 : 0;
    const std::uint64_t swap = unattended_swap_mb(probe.total_memory());
    const std::uint64_t d = size / kMiB, needed = efi + swap + kReserveMb;
    // The comparison keeps the unsigned subtraction from wrapping. On UEFI with a 20 GiB disk and
    // 4 GiB of memory, 20480 - (512 + 6144 + 512) leaves 13312 for the root.
    const std::uint64_t root = d >= needed ? d - needed : 0;
    // Passing the disk minimum is not enough: 10 GiB on UEFI with 16 GiB of memory leaves a root
    // of 1024, so no plan is made.
    if (root >= kMinRootMb && size >= kMinDiskBytes) {
        PartitionPlan plan;
        plan.disk = disk.path;
        plan.efi_mb = efi;
        plan.swap_mb = swap;
        plan.root_mb = root;
        plan.table_type = uefi ? PartitionTableType::Gpt : PartitionTableType::Mbr;
        plan.encrypt = false;
        answered.plan = plan;
    }
    return answered;
}

}  // namespace autoinstall
