#pragma once
// One installation attempt, as the window and the unattended run both make it: what is to be
// installed where (the request), everything that must hold before anything touches the disk,
// checked in one order, and the queue that then runs. The two callers differ only in how they
// gather the request and show the progress.
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "installer/disk_model.h"
#include "jobs/builders.h"
#include "jobs/job.h"
#include "sys/machine.h"

// The manual layout: the disk, and the rows, groups and volumes laid out on it.
struct ManualLayout {
    std::string disk;
    std::vector<CustomPartition> partitions;
    std::vector<VolumeGroup> volume_groups;
    std::vector<LogicalVolume> logical_volumes;
    bool operator==(const ManualLayout&) const = default;
};

// A request without a layout, and the ready-to-show reason (no plan, no disk chosen).
struct NoLayout {
    std::string why;
    bool operator==(const NoLayout&) const = default;
};

using InstallLayout = std::variant<NoLayout, PartitionPlan, ManualLayout>;

// Everything one attempt installs: the settings (target root, source, the demo flag, the
// firmware and every answer) and the layout.
struct InstallRequest {
    InstallSettings settings;
    InstallLayout layout;
};

// How the caller has the attempt made.
struct AttemptOptions {
    // A demo that installs into a fresh scratch directory (below `demo_scratch_parent`; empty:
    // $TMPDIR, else /tmp) instead of the target root: the window's demo pretends to run the
    // disk commands but still writes the target's files and runs the final lazy unmounts, so it
    // keeps away from the live /mnt, where the rescue mode mounts installed systems. Without it,
    // a demo refuses a target root that holds a system or is a mount point.
    bool demo_scratch_target = false;
    std::string demo_scratch_parent;
    // Where the disk checks look on the running system.
    sys::MachineRoots machine;
};

// The window's target root.
inline constexpr const char* kTargetRoot = "/mnt";

// The checks of the settings alone, the first of the checks before the disk: what would reach
// a command line, a path or a file in a form that changes what it does, and a demo's target.
// The unattended run also asks them before it probes the machine, so that an unusable answer
// file ends first.
JobResult check_request_settings(const InstallSettings& settings, const AttemptOptions& options);

// Everything before the first job, in its one order: a demo's scratch target; the checks of
// the settings, of the layout and of the disk; whether the live system fits the file systems the
// layout makes (one walk of the source, logged; not in a demo). The queue ready to run, or the
// refusal's text;
// either way nothing has touched the disk, and a scratch target that was refused is gone again.
std::expected<JobQueue, std::string> prepare_attempt(InstallRequest request, const AttemptOptions& options,
                                                     const UiSender& ui);

// prepare_attempt, then the queue; a refusal is the run's Error, before any job. Everything
// goes through `ui`, which is released when this returns, so the channel closes.
void run_attempt(InstallRequest request, UiSender ui, const AttemptOptions& options);

// ---- demo targets -------------------------------------------------------------------------

// A fresh, empty directory below `parent` (empty: $TMPDIR, else /tmp) for a demo's target root.
std::expected<std::string, std::string> make_demo_target(const std::string& parent);

// The log line that names the scratch directory a demo uses instead of `target`.
std::string demo_target_line(const std::string& target, const std::string& path);

// Removes every scratch target an attempt of this process made, with what the demo wrote into
// it, never crossing into a file system mounted below it. Called when the program ends.
void remove_demo_targets();

// Why a demo must not write into this target root (it holds an installed system, or is a
// mount point), or "".
std::string demo_target_refusal(const std::string& target);
