#include "pages/partition/partition_model.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <system_error>

#include "i18n/i18n.h"
#include "jobs/kernel_view.h"
#include "ui/colours.h"
#include "sys/meminfo.h"
#include "sys/text.h"

namespace {

// These are the code points with Unicode's White_Space property; the zero-width space U+200B is
// not among them and stays part of a word.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

DiskInfo make_disk(const std::string& name, std::string model, std::uint64_t bytes) {
    DiskInfo d;
    d.path = "/dev/" + name;
    d.model = std::move(model);
    // Rounds down to whole GiB, so 500107862016 bytes become 465. The exact byte count is kept
    // beside it for the plan's arithmetic.
    d.size_gb = bytes >> 30;
    d.size_bytes = bytes;
    return d;
}

// The whole file, or none when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    // An empty file sets the fail bit on ss, not the bad bit on in, so it comes back as empty text
    // rather than as none.
    if (in.bad()) return std::nullopt;
    return ss.str();
}

// Joins with single spaces, so runs of blanks in a model name shrink to one. An empty range gives
// empty text.
std::string join_words(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (!out.empty()) out += ' ';
        out += *it;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Disk discovery
// ---------------------------------------------------------------------------------------

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
    // One leading "+" is allowed, but "+" alone, "-1" and the empty text give none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With value at 1844674407370955161, a
        // next digit of 5 gives exactly the 64-bit maximum and a 6 is refused.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : sys::decode_utf8(text)) {
        if (is_unicode_space(c)) {
            // The empty check keeps leading and repeated blanks from producing empty words.
            if (!word.empty()) words.push_back(sys::encode_utf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it to trigger the push in the loop.
    if (!word.empty()) words.push_back(sys::encode_utf8(word));
    return words;
}

// Matches by prefix, so "loop12" and "sr0" both count. "zram" needs its own entry because "ram" is
// not at its start.
bool is_pseudo_disk_name(std::string_view name) {
    for (std::string_view prefix : {"loop", "sr", "ram", "zram"})
        if (name.starts_with(prefix)) return true;
    return false;
}

std::vector<DiskInfo> parse_lsblk_disks(std::string_view output) {
    std::vector<DiskInfo> disks;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(output))) {
        const std::vector<std::string> words = split_unicode_whitespace(line);
        if (words.empty()) continue;
        const std::string& name = words[0];
        if (is_pseudo_disk_name(name)) continue;
        // Besides needing a size, this guarantees that words.begin() + 2 below is a valid
        // position. With exactly two words the model is empty.
        if (words.size() < 2) continue;
        const auto bytes = parse_u64_decimal(words[1]);
        if (!bytes || *bytes == 0) continue;
        disks.push_back(make_disk(name, join_words(words.begin() + 2, words.end()), *bytes));
    }
    return disks;
}

std::vector<DiskInfo> read_sys_block(const std::filesystem::path& sys_root) {
    std::vector<DiskInfo> disks;
    const std::filesystem::path block = sys_root / "block";
    std::error_code ec;
    // The error_code form turns a missing or unreadable directory into an empty list instead of an
    // exception.
    std::filesystem::directory_iterator it(block, ec);
    if (ec) return disks;
    // increment(ec) is used instead of ++ so that a failure midway does not throw; disks read up
    // to then are kept. Their order is whatever the directory gives.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = sys::lossy_utf8(it->path().filename().native());
        if (is_pseudo_disk_name(name)) continue;
        const std::filesystem::path dir = block / name;
        std::uint64_t sectors = 0;
        if (auto text = read_text_file(dir / "size"))
            sectors = parse_u64_decimal(sys::trim(*text)).value_or(0);
        // A sector count past what 64 bits of bytes can hold is not a real disk.
        if (sectors == 0 || sectors > std::numeric_limits<std::uint64_t>::max() / 512) continue;
        std::string model;
        if (auto text = read_text_file(dir / "device" / "model")) model = sys::trim(*text);
        // The kernel counts this size in units of 512 bytes, whatever the disk's own sector size:
        // 2097152 units are 1 GiB.
        disks.push_back(make_disk(name, std::move(model), sectors * 512));
    }
    return disks;
}

std::vector<DiskInfo> discover_disks(const DiskSources& sources) {
    const CommandRunner run = sources.run ? sources.run : CommandRunner(sys::run_process);
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    const sys::ProcessResult r = run("lsblk", {"-d", "-o", "NAME,SIZE,MODEL", "-b", "--noheadings"}, options);

    std::vector<DiskInfo> disks;
    if (r.success()) disks = parse_lsblk_disks(r.out);
    if (disks.empty()) disks = read_sys_block(sources.machine.sys);
    // The size rule comes after the source is chosen: lsblk listing only small sticks means
    // there is nothing to offer, not that the kernel's list should be asked instead.
    std::erase_if(disks, [](const DiskInfo& d) { return d.size_gb < kMinListedDiskGb; });
    for (DiskInfo& d : disks) d.geometry = sys::read_disk_geometry(d.path.substr(5), sources.machine);
    return disks;
}

std::vector<DiskInfo> discover_disks() { return discover_disks(DiskSources{}); }

std::optional<std::vector<ExistingGroup>> read_existing_groups(const DiskSources& sources) {
    const CommandRunner run = sources.run ? sources.run : CommandRunner(sys::run_process);
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    const sys::ProcessResult r = run("pvs", {"--noheadings", "-o", "pv_name,vg_name"}, options);
    if (!r.success()) return std::nullopt;
    return jobs::existing_groups_from(sys::lossy_utf8(r.out), sources.machine.sys);
}


// ---------------------------------------------------------------------------------------
// Automatic plan
// ---------------------------------------------------------------------------------------

std::uint64_t swap_mb_for_memory(std::uint64_t total_memory_bytes) {
    const std::uint64_t memory_mb = total_memory_bytes >> 20;
    // Shifting by 21 converts to MiB and halves in one step. Memory of 2 GiB gives 2048, 6 GiB
    // gives 3072, and 8 GiB or more gives 4096. The floor below lifts 256 MiB, or a reading of 0,
    // to 512.
    std::uint64_t swap = memory_mb <= 2048 ? memory_mb : std::min<std::uint64_t>(total_memory_bytes >> 21, 4096);
    return std::max<std::uint64_t>(swap, 512);
}

std::optional<PartitionPlan> make_plan(const DiskInfo& disk, bool is_uefi, std::uint64_t total_memory_bytes) {
    if (disk.size_gb < kMinPlanDiskGb) return std::nullopt;
    // The root runs to the disk's end.
    if (!is_uefi && !mbr_holds_disk(disk.size_bytes, disk.geometry)) return std::nullopt;
    const std::uint64_t disk_mb = disk.size_bytes >> 20;
    const std::uint64_t swap = swap_mb_for_memory(total_memory_bytes);
    const std::uint64_t efi = is_uefi ? kEfiMb : 0;
    const std::uint64_t taken = efi + swap + kReserveMb;
    const std::uint64_t root = disk_mb > taken ? disk_mb - taken : 0;
    if (root < kMinRootMb) return std::nullopt;

    PartitionPlan plan;
    plan.disk = disk.path;
    plan.efi_mb = efi;
    plan.swap_mb = swap;
    plan.root_mb = root;
    plan.table_type = is_uefi ? PartitionTableType::Gpt : PartitionTableType::Mbr;
    plan.encrypt = false;
    return plan;
}

std::optional<PartitionPlan> make_plan(const DiskInfo& disk, bool is_uefi) {
    return make_plan(disk, is_uefi, sys::total_memory_bytes());
}

// ---------------------------------------------------------------------------------------
// What the automatic view shows
// ---------------------------------------------------------------------------------------

std::string disk_entry_label(const DiskInfo& disk) {
    return disk.path + "  \u2014  " + std::to_string(disk.size_gb) + " GB  (" + disk.model + ")";
}

bool disk_can_hold_plan(const DiskInfo& disk, bool is_uefi) {
    return disk.size_gb >= kMinPlanDiskGb && (is_uefi || mbr_holds_disk(disk.size_bytes, disk.geometry));
}

std::string disk_plan_note(const DiskInfo& disk, bool is_uefi) {
    if (disk.size_gb < kMinPlanDiskGb)
        return fill_placeholders(translate("disk_min_required"), {"err", "n"},
                                 {translate("disk_too_small"), std::to_string(kMinPlanDiskGb)});
    if (!disk_can_hold_plan(disk, is_uefi))
        return fill_placeholders(translate("disk_too_large_mbr"), {"n"},
                                 {std::to_string(mbr_limit_bytes(disk.geometry) >> 30)});
    return {};
}

std::vector<PlanSegment> plan_segments(const PartitionPlan& plan) {
    const float total = static_cast<float>(plan.efi_mb + plan.swap_mb + plan.root_mb);
    auto share = [total](std::uint64_t mb) { return total > 0.0f ? static_cast<float>(mb) / total : 0.0f; };
    std::vector<PlanSegment> out;
    if (plan.efi_mb > 0) out.push_back({"EFI", share(plan.efi_mb), theme::PLAN_EFI});
    out.push_back({"swap", share(plan.swap_mb), theme::PLAN_SWAP});
    out.push_back({"/", share(plan.root_mb), theme::PLAN_ROOT});
    return out;
}

std::vector<SegmentSpan> layout_plan_bar(const std::vector<PlanSegment>& segments, float left, float width) {
    std::vector<SegmentSpan> spans;
    float x = left;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const float w = segments[i].share * width;
        // Each span ends one unit short to leave a gap, while x advances by the full width so that
        // the gaps do not add up. From left 10 with width 200, shares of 0.25 and 0.75 give 10 to
        // 59 and 60 to 209. A lone segment is marked both first and last.
        spans.push_back({x, x + w - 1.0f, i == 0, i + 1 == segments.size()});
        x += w;
    }
    return spans;
}

std::vector<PlanRow> plan_rows(const PartitionPlan& plan, std::string_view root_suffix) {
    std::vector<PlanRow> rows;
    // Holds the number of the swap partition: 1 without EFI, 2 after it. The root takes the next
    // one.
    std::uint32_t n = 1;
    if (plan.efi_mb > 0) {
        rows.push_back({part_path(plan.disk, 1) + "  (EFI)", "FAT32", std::to_string(plan.efi_mb) + " MB"});
        n = 2;
    }
    rows.push_back({part_path(plan.disk, n) + "  (swap)", "swap", std::to_string(plan.swap_mb) + " MB"});
    // to_chars, not printf: the decimal point must not follow the process locale.
    char root_gb[32];
    const auto end = std::to_chars(root_gb, root_gb + sizeof root_gb, static_cast<double>(plan.root_mb) / 1024.0,
                                   std::chars_format::fixed, 1)
                         .ptr;
    rows.push_back({part_path(plan.disk, n + 1) + std::string(root_suffix), "ext4",
                    std::string(root_gb, end) + " GB"});
    return rows;
}

// Counts bytes, not characters. An empty passphrase is not called weak here; auto_layout_complete
// turns it down when encryption is on.
bool passphrase_is_weak(std::string_view passphrase) { return !passphrase.empty() && passphrase.size() < 4; }

// ---------------------------------------------------------------------------------------
// The plan and the chosen disk
// ---------------------------------------------------------------------------------------

void choose_auto_disk(GlobalState& state, const DiskInfo& disk, bool is_uefi, std::uint64_t total_memory_bytes) {
    state.disk_choice.choose(disk.path, make_plan(disk, is_uefi, total_memory_bytes));
}

bool auto_layout_complete(const GlobalState& state) {
    const auto& plan = state.disk_choice.plan();
    if (!plan) return false;
    if (plan->encrypt && plan->luks_password.empty()) return false;
    return true;
}
