#pragma once
// The execution page's logic without drawing: what an attempt copies out of the state, what its
// installation thread does, and how the page turns the run's messages into log, progress, the
// finished mark and the error screen.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/global_state.h"
#include "jobs/builders.h"
#include "jobs/channel.h"
#include "jobs/job.h"
#include "pages/execution/error_screen.h"

// =======================================================================================
// The snapshot: everything one attempt needs, copied once, owned by its thread alone
// =======================================================================================

struct InstallSnapshot {
    UiSender ui;
    std::string language;  // chooses the system locale only
    std::string timezone;
    std::string username;
    std::string user_password;
    std::string hostname;
    std::string keyboard_layout;
    std::string keyboard_variant;
    std::string boot_device;
    std::string grub_password;
    std::string kernel_params;
    std::string root_password;
    std::string display_manager;
    std::string desktop;
    std::vector<std::string> extra_packages;
    std::vector<CustomPartition> custom_partitions;
    std::vector<VolumeGroup> volume_groups;
    std::vector<LogicalVolume> logical_volumes;
    std::optional<PartitionPlan> partition_plan;
    std::optional<std::string> target_disk;
    std::uint32_t grub_timeout = 5;
    std::int32_t year = 2026;
    std::uint32_t month = 5, day = 26, hour = 12, minute = 0;
    bool auto_partition = true;
    bool demo_mode = false;
    bool use_ntp = true;
    bool autologin = true;
};

// Copies the fields the queue needs; nothing else of the state (disk list, confirmations,
// Wi-Fi password, proxies, log, page index, flags, branding) goes with it.
InstallSnapshot make_snapshot(const GlobalState& state, UiSender ui);

// "tr_TR.UTF-8" for the interface language "tr", "en_US.UTF-8" for every other.
std::string install_locale(std::string_view language);

// The settings of the window's installation from a snapshot.
InstallSettings settings_from_snapshot(const InstallSnapshot& s, std::string target_root, std::string source_dir);

// The window's target root.
inline constexpr const char* kTargetRoot = "/mnt";

// A fresh, empty directory below `parent` (empty: $TMPDIR, else /tmp) that a demo run uses as
// its target root, so a demo never writes into or unmounts anything below the live /mnt.
std::expected<std::string, std::string> make_demo_target(const std::string& parent);

// The log line that names a demo run's target root.
std::string demo_target_line(const std::string& path);

// Removes every demo target root an attempt of this process made, with what the demo wrote
// into it, never crossing into a file system mounted below it. Called when the program ends.
void remove_demo_targets();

struct InstallThreadOptions {
    std::string demo_scratch_parent;  // where make_demo_target creates the demo's target root
    HostPaths host = {};              // where the disk check looks on the running system
};

// The body of one attempt's installation thread. Checks the settings, the layout and the disk
// before the first job, builds the queue and runs it; everything it reports goes through the snapshot's
// sender, which it releases when it ends (an exception included), so the channel closes.
void run_install_thread(InstallSnapshot snapshot, const InstallThreadOptions& options = {});

// =======================================================================================
// Collecting the run's messages on the window thread
// =======================================================================================

// An error screen for a failed attempt, with its own copy of the log as it is now.
ErrorScreen make_error_screen(std::string message, const std::vector<std::string>& log);

// Takes every message waiting on `receiver` without blocking and applies it: Log appends to
// the state's log, Progress sets the progress, Done sets progress 1 and `finished`, Error makes
// a new error screen; a channel found closed before Done or an error makes the screen for a
// thread that ended unexpectedly. Messages after Done or Error in the same call still apply.
// Returns true when the channel was found closed.
bool drain_messages(Receiver<InstallMessage>& receiver, GlobalState& state, bool& finished,
                    std::optional<ErrorScreen>& error);

// =======================================================================================
// Numbers and colours the page draws with
// =======================================================================================

// The progress as a whole percentage, to the nearest, ties to even (0.125 -> 12, 0.375 -> 38).
long progress_percent(float progress);

// Height the upper region (heading and slideshow) is offered: max(0.45 H, 280).
float upper_region_height(float page_height);
// The log's greatest height: max(H - S - 50 - 80, 100), with 60 in place of 80 once finished.
float log_max_height(float page_height, float upper_height, bool finished);

// The execution log's colour of a line, 0xRRGGBB, by its first three bytes.
std::uint32_t execution_log_colour(std::string_view line);
