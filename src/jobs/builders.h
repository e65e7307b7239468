#pragma once
// The two queue builders and everything a queue needs besides the disk layout.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/disk_model.h"
#include "jobs/job.h"
#include "rules/layout_rules.h"
#include "rules/space_boot.h"
#include "sys/machine.h"

struct InstallSettings {
    std::string target_root;
    std::string source_dir;  // empty: detect_source_dir()
    std::string locale;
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
    std::uint32_t grub_timeout = 5;
    std::int32_t year = 2026;
    std::uint32_t month = 5;
    std::uint32_t day = 26;
    std::uint32_t hour = 12;
    std::uint32_t minute = 0;
    bool demo_mode = false;
    bool use_ntp = true;
    bool autologin = true;
    // How the machine booted: the manual layout's partition table and the boot loader follow
    // it (the automatic plan carries its own).
    sys::Firmware firmware = sys::Firmware::Bios;
};

// How the queue installs GRUB, which the check before the disk counts GRUB's files by: the
// automatic plan for UEFI when it has an EFI partition, through LUKS when its root is encrypted;
// the manual layout for the machine's firmware, through LUKS where GRUB reads an encrypted row.
space::BootInstall grub_install_of(const PartitionPlan& plan);
space::BootInstall grub_install_of(const std::vector<CustomPartition>& partitions, sys::Firmware firmware);

// The automatic layout: 19 jobs, 20 with extra packages. Sets DEMO_MODE first.
JobQueue build_full_job_queue(PartitionPlan plan, InstallSettings settings);

// The manual layout: 20 jobs, 21 with extra packages. Sets DEMO_MODE first.
JobQueue build_custom_job_queue(std::string disk, std::vector<CustomPartition> partitions,
                                std::vector<VolumeGroup> volume_groups, std::vector<LogicalVolume> logical_volumes,
                                InstallSettings settings);

// Whether `inner` is `outer` or lies below it, once the parts of both that exist are followed
// (links, ".", ".."): "/mnt/cdrom" lies below "/mnt", "/mnt2" does not, and everything lies
// below "/".
bool path_at_or_below(const std::string& inner, const std::string& outer);

// The live system's root directory to copy into `target_root`: the first of detect_source_dir's
// candidates that exists and lies neither at nor below the target root (the target's own mount
// hides such a one before the copy starts), with a trailing "/"; "/run/livecd/squashfs-root/"
// when none does. The candidates are looked up below `root` ("/" on the live system).
std::string detect_source_dir_for(const std::string& target_root, const std::string& root = "/");
// InstallSettings.source_dir, or detect_source_dir_for(target_root) when it is empty.
std::string install_source(const InstallSettings& settings);

// The one check both callers run before the first job, so that nothing reaches the disk
// when the settings or the layout are unusable. Returns an error text naming the field (and
// the value, unless it is a secret), with control characters written out.
//
// The settings: every text free of control characters and within its tool's limits; a clean
// target root that is not the running root; in a real run an existing source; source and target
// apart; a user name the source system has no account or group of; a time zone it has.
JobResult check_install_settings(const InstallSettings& settings);
// The automatic plan: its disk path and passphrase, and an MBR plan only for a disk whose end
// the table can reach, where `facts` knows the disk's size.
JobResult check_auto_layout(const PartitionPlan& plan, const LayoutFacts& facts = {});
// The layout rules the partitioning page applies (rules/layout_rules.h), plus what reaches a
// command line; the rules that need a fact of `facts` only where it is known (its disk is
// `disk` in any case).
JobResult check_custom_layout(const std::string& disk, const std::vector<CustomPartition>& partitions,
                              const std::vector<VolumeGroup>& volume_groups,
                              const std::vector<LogicalVolume>& logical_volumes, LayoutFacts facts = {});

// What the machine tells of a disk: its size and its geometry (sys::read_disk_geometry, which
// the partitioning job's pvcreate reads too); a size that cannot be read is left out.
LayoutFacts disk_facts_of(const std::string& disk, const sys::MachineRoots& machine = {});

// What is known about a manual layout's disk: the firmware, and what the machine tells, the
// disk's facts (disk_facts_of), the volume groups there are (pvs, LC_ALL=C) and the names
// under /dev; a fact that cannot be read is left out.
LayoutFacts layout_facts_of(const std::string& disk, sys::Firmware firmware, const sys::MachineRoots& machine = {});

// The disks (kernel names, such as "sda") whose storage holds the file system at `path`: the
// disk of its partition, through device-mapper and md members and the backing file of a loop
// device. Empty when the path has no block device below it (tmpfs, overlay) or cannot be read.
std::vector<std::string> disks_holding(const std::string& path, const sys::MachineRoots& machine = {});

// The disk a layout is laid out on: a whole disk the kernel lists under /sys/block, never a
// partition; in a real run not the disk of the running system or of the source (the demo
// writes to no disk, so it may use the one disk a machine has), nor one on which the walk of
// what is stacked on it meets a group or an array that the disk preparation could not release
// without harm to the running system (jobs::shared_holds).
JobResult check_install_disk(const std::string& disk, const InstallSettings& settings, const sys::MachineRoots& machine = {});
