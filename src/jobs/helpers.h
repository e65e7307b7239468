#pragma once
// Command helpers the jobs run their programs through, and the demo switch.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "jobs/kernel_view.h"
#include "sys/in_root.h"

// Process-wide demo switch: set by the queue builders, read by the helpers.
extern std::atomic<bool> DEMO_MODE;

namespace jobs {

// The wait the demo helpers use; tests swap it for one that costs no time.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void set_sleeper(Sleeper sleeper);  // an empty function restores the real one
void demo_sleep(std::chrono::milliseconds d);

// Where a live medium keeps the system to copy, in the order they are tried, and the answer
// when none of them exists.
inline constexpr std::array<const char*, 7> kLiveSourceCandidates = {
    "/bootmnt",         "/mnt/cdrom",             "/mnt/sqfs", "/run/livecd/squashfs-root",
    "/run/live/medium", "/lib/live/mount/rootfs", "/mnt/livecd",
};
inline constexpr const char* kLiveSourceFallback = "/run/livecd/squashfs-root/";

// detect_source_dir with the candidates looked up below `root` ("/" on the live system);
// the answer is the candidate as the live system names it, with a trailing "/".
std::string detect_source_dir_under(const std::string& root);

// For a file step whose failure the job may ignore: the job still ends when the path led off
// the target's own file systems, since that is a link into the live system, not a missing
// file. `what` begins the error line ("/etc/locale.conf yazılamadı: ").
JobResult unless_outside(const sys::in_root::Status& r, const std::string& what);

// Makes `rel` and its missing parents below the target through the in-root layer, where a
// mkdir command used to run: in demo mode it only waits like one (3.0 s), since what the
// directory is for (a mount) only pretends too. Fails with the path and the reason.
JobResult make_target_dirs(const std::string& target, const std::string& rel);

}  // namespace jobs

JobResult run_cmd(const std::string& program, const std::vector<std::string>& args);
JobResult run_chroot(const std::string& target, const std::vector<std::string>& args);
JobResult run_parted(const std::vector<std::string>& args);
std::expected<std::string, std::string> blkid_uuid(const std::string& device);
// Releases the disk before it is repartitioned, from one walk of what is stacked on it made
// before anything is released: swap off (the devices, and swap files on their file systems),
// then from the top down each device's mounts undone and the device taken down, so that a loop
// device reading a file on a partition is detached while that file system is still mounted;
// last the disk's own partitions unmounted. It cannot fail; whatever still holds the disk stops
// the partitioning job before it writes.
void prepare_disk(const std::string& disk, const UiSender& ui);
// The part of prepare_disk that takes down what is stacked on the disk, top ones first: loop
// devices detached, LUKS mappings closed, md arrays stopped, a logical volume's group
// deactivated, any other mapping removed. Logs each step; does nothing in demo mode.
void release_disk_mappings(const std::string& disk, const UiSender& ui);
void sync_partition_table(const std::string& disk);
// After the table is re-read and before anything is formatted: the kernel must use each
// partition at the place the table on the disk gives it (and no other one). A partition
// still held keeps its old extents, and mkfs would write there; then this fails with a line
// naming the disk, the differences and what still holds it. A view that differs is asked for
// once more, partition by partition (partprobe), before it counts. With `placed`, the table must
// also hold exactly those partitions (512-byte sectors, as the kernel counts): where parted put
// anything else, nothing is formatted. Nothing is checked in demo mode.
JobResult check_kernel_partitions(const std::string& disk, const std::vector<jobs::TablePartition>& placed = {});
std::string detect_source_dir();
