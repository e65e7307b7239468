#pragma once
// The jobs that mount the new file systems under the target root, bind the live system's
// kernel file systems into it, copy the live system there, and release the binds at the end.
#include <string>
#include <vector>

#include "installer/disk_model.h"
#include "jobs/job.h"

// Mounts the automatic layout: the root (or /dev/mapper/cryptroot when the plan encrypts)
// on the target, then the EFI partition on target/boot/efi when the plan has one.
// Built by build_full_job_queue with a copy of the plan and the target root.
class MountPartitionsJob : public Job {
public:
    MountPartitionsJob(PartitionPlan plan, std::string target);
    std::string name() const override { return "job_mount"; }
    JobResult run(const UiSender& ui) override;

    PartitionPlan plan;
    std::string target;
};

// One mount still to do in MountCustomPartitionsJob.
struct MountItem {
    std::string device;
    std::string mount_point;  // as the row gives it, such as "/home"
};

// Mounts the manual layout: the root first, then every other row and logical volume,
// parents before children. Swap rows and LVM physical volumes are not mounted.
// Built by build_custom_job_queue with the rows, the logical volumes and the target root.
class MountCustomPartitionsJob : public Job {
public:
    MountCustomPartitionsJob(std::vector<CustomPartition> partitions, std::vector<LogicalVolume> logical_volumes,
                             std::string target);
    std::string name() const override { return "job_mount_custom"; }
    JobResult run(const UiSender& ui) override;

    // The device a row is mounted from: its own device, or /dev/mapper/<mapping> when the
    // row is marked encrypted (whatever its passphrase).
    static std::string device_path(const CustomPartition& row);

    std::vector<CustomPartition> partitions;
    std::vector<LogicalVolume> logical_volumes;
    std::string target;
};

// Binds /proc, /sys, /dev, /dev/pts, /run (and the EFI variables when the live system has
// them) into the target, for the jobs that run commands through chroot.
// Built by both builders with the target root.
class MountBindJob : public Job {
public:
    explicit MountBindJob(std::string target);
    std::string name() const override { return "job_mount_bind"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};

// Copies the live system (the contents of `source`, which ends in "/") into the target with
// rsync. In demo mode, where nothing is copied, it leaves the target with the directories
// that the later jobs write their files into, as a real copy would.
// Built by both builders with the source directory and the target root.
class CopyFilesJob : public Job {
public:
    CopyFilesJob(std::string source, std::string target);
    std::string name() const override { return "job_copy_files"; }
    JobResult run(const UiSender& ui) override;

    // The directories a demo copy makes below the target, relative to it.
    static const std::vector<std::string>& demo_directories();

    std::string source;
    std::string target;
};

// Lazily unmounts the bind mounts of MountBindJob, deepest first. It never fails, and it
// runs its unmounts in demo mode too.
// Built by both builders with the target root.
class UnmountBindJob : public Job {
public:
    explicit UnmountBindJob(std::string target);
    std::string name() const override { return "job_umount_bind"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
};
