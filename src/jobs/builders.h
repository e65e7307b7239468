#pragma once
// The two queue builders and everything a queue needs besides the disk layout.
#include <cstdint>
#include <string>
#include <vector>

#include "installer/disk_model.h"
#include "jobs/job.h"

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
};

// The automatic layout: 19 jobs, 20 with extra packages. Sets DEMO_MODE first.
JobQueue build_full_job_queue(PartitionPlan plan, InstallSettings settings);

// The manual layout: 20 jobs, 21 with extra packages. Sets DEMO_MODE first.
JobQueue build_custom_job_queue(std::string disk, std::vector<CustomPartition> partitions,
                                std::vector<VolumeGroup> volume_groups, std::vector<LogicalVolume> logical_volumes,
                                InstallSettings settings);

// The one check both callers run before the first job, so that nothing reaches the disk
// when the settings or the layout are unusable. Returns an error text naming the field.
JobResult check_install_settings(const InstallSettings& settings);
JobResult check_auto_layout(const PartitionPlan& plan);
JobResult check_custom_layout(const std::string& disk, const std::vector<CustomPartition>& partitions,
                              const std::vector<VolumeGroup>& volume_groups,
                              const std::vector<LogicalVolume>& logical_volumes);
