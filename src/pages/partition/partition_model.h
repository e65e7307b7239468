#pragma once
// The plain logic behind the partitioning page: which disks the machine offers, the automatic
// whole-disk plan for one of them, and what the automatic view shows of that plan. Nothing here
// draws; what comes from outside (a command runner, the /sys root, the memory figure) is a
// parameter, so tests hand in fakes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/disk_model.h"
#include "installer/global_state.h"
#include "rules/layout_rules.h"
#include "sys/machine.h"
#include "sys/process.h"

// Runs one program without a shell; sys::run_process by default.
using CommandRunner = std::function<sys::ProcessResult(const std::string& program, const std::vector<std::string>& args,
                                                       const sys::ProcessOptions& options)>;

// Where discovery and the plan look. Default: the real machine.
struct DiskSources {
    CommandRunner run;                        // empty: sys::run_process
    sys::MachineRoots machine;            // the fallback lists <sys>/block
    std::function<std::uint64_t()> total_memory;  // empty: sys::total_memory_bytes
};

// ---------------------------------------------------------------------------------------
// Disk discovery
// ---------------------------------------------------------------------------------------

// Disks smaller than this many whole GiB are not offered at all.
inline constexpr std::uint64_t kMinListedDiskGb = 4;
// Smallest disk the automatic plan (and the page's disk list) accepts.
inline constexpr std::uint64_t kMinPlanDiskGb = 10;

// Unsigned decimal: digits only, one leading "+" allowed, no overflow.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

// Splits at runs of Unicode white space (a model may carry a no-break space).
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// Loop devices, optical drives, RAM disks and compressed swap are never install targets.
bool is_pseudo_disk_name(std::string_view name);

// Rows of `lsblk -d -o NAME,SIZE,MODEL -b --noheadings`; lines that name no usable disk are
// skipped. No size filter yet.
std::vector<DiskInfo> parse_lsblk_disks(std::string_view output);

// The kernel's own list under <sys_root>/block, in directory order; no size filter yet.
std::vector<DiskInfo> read_sys_block(const std::filesystem::path& sys_root);

// The disks of 4 GiB and more, from lsblk, or from /sys/block when lsblk gives none, each with
// its geometry from <sys>/block. Never fails; an empty list is a valid answer.
std::vector<DiskInfo> discover_disks(const DiskSources& sources);
std::vector<DiskInfo> discover_disks();

// The volume groups the machine has (pvs, LC_ALL=C), each with the disks it lies on; none
// when pvs cannot tell.
std::optional<std::vector<ExistingGroup>> read_existing_groups(const DiskSources& sources);


// ---------------------------------------------------------------------------------------
// Automatic plan
// ---------------------------------------------------------------------------------------

inline constexpr std::uint64_t kEfiMb = 512;
inline constexpr std::uint64_t kReserveMb = 512;
inline constexpr std::uint64_t kMinRootMb = 6144;

// Swap in MiB for a machine with this much memory (bytes).
std::uint64_t swap_mb_for_memory(std::uint64_t total_memory_bytes);

// The whole-disk layout, or none when the disk is under 10 GiB, the root would be under
// 6144 MiB, or on BIOS the disk's end lies past what its MBR table can reach. The first form
// reads the machine's memory afresh.
std::optional<PartitionPlan> make_plan(const DiskInfo& disk, bool is_uefi);
std::optional<PartitionPlan> make_plan(const DiskInfo& disk, bool is_uefi, std::uint64_t total_memory_bytes);

// ---------------------------------------------------------------------------------------
// What the automatic view shows
// ---------------------------------------------------------------------------------------

// "/dev/sda  —  465 GB  (Samsung SSD 860 EVO 500GB)"; the parentheses stay for an empty model.
std::string disk_entry_label(const DiskInfo& disk);
// Whether the automatic list lets the disk be chosen: 10 GiB and more, and on BIOS within
// what an MBR table reaches.
bool disk_can_hold_plan(const DiskInfo& disk, bool is_uefi);
// The note the automatic list shows under a disk it does not let be chosen, translated now;
// empty for one it does.
std::string disk_plan_note(const DiskInfo& disk, bool is_uefi);

struct PlanSegment {
    std::string label;
    float share = 0.0f;
    std::uint32_t rgb = 0;  // 0xRRGGBB
};
// EFI (only with an EFI partition), swap, "/": each with its share of the plan's total.
std::vector<PlanSegment> plan_segments(const PartitionPlan& plan);

// Where a segment is painted along a strip: [x0, x1], with the rounded corners it gets.
struct SegmentSpan {
    float x0 = 0.0f;
    float x1 = 0.0f;
    bool round_left = false;
    bool round_right = false;
};
// Segments follow each other from `left`; each is share x width wide and painted 1 px short,
// so a gap follows every segment. Only the outer corners of the bar are rounded.
std::vector<SegmentSpan> layout_plan_bar(const std::vector<PlanSegment>& segments, float left, float width);

struct PlanRow {
    std::string partition;
    std::string fs;
    std::string size;
};
// The body of the plan table, numbered like the partitioning job numbers them. The root row's
// suffix is a catalogue text and comes in from the caller.
std::vector<PlanRow> plan_rows(const PartitionPlan& plan, std::string_view root_suffix);

// A 1 to 3 byte passphrase earns the advisory note; an empty one does not.
bool passphrase_is_weak(std::string_view passphrase);

// ---------------------------------------------------------------------------------------
// The plan and the chosen disk
// ---------------------------------------------------------------------------------------

// The chosen disk and its plan are one record, GlobalState::disk_choice, which keeps a plan
// only for its own disk.

// What a click on a usable disk of the automatic list does: choose it and plan it afresh.
void choose_auto_disk(GlobalState& state, const DiskInfo& disk, bool is_uefi, std::uint64_t total_memory_bytes);

// Next in the automatic view: a plan for the chosen disk, with a passphrase when encrypted
// (an encrypted root without one would either fail half-way after erasing or be unusable).
bool auto_layout_complete(const GlobalState& state);
