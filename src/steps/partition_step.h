#pragma once
// The partitioning page: the disk choice, the automatic whole-disk plan with optional LUKS on
// the root, and the switch to the manual layout.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer/step.h"
#include "steps/partition_model.h"

class PartitionStep : public InstallerStep {
public:
    // The real machine: lsblk, /sys, the kernel's memory figure; UEFI when /sys/firmware/efi exists.
    PartitionStep();
    // Discovery and the plan read from `sources`; the firmware mark is given.
    PartitionStep(DiskSources sources, bool uefi);

    std::string name() const override;
    // Discovers the disks on the first entry only (and after Rescan).
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    void show_auto_mode(GlobalState& state);
    void show_manual_mode(GlobalState& state);
    // A passphrase text field and its eye button, both following `show_password`.
    void passphrase_field(const char* id, std::string& passphrase);

    // Manual layout: delete confirmation and add dialog.
    std::optional<std::size_t> pending_delete;
    bool show_add_dialog = false;
    std::size_t new_fs_index = 0;
    std::string new_size;
    std::string new_mount_point;
    bool new_encrypt = false;
    std::string new_luks_password;
    std::optional<std::string> manual_error;
    // Manual layout: volume groups and the logical-volume dialog.
    std::string vg_name;
    bool show_lv_dialog = false;
    std::string lv_name;
    std::size_t lv_vg_index = 0;
    std::string lv_size;
    std::size_t lv_fs_index = 0;
    std::string lv_mount_point;

    bool disks_loaded = false;
    // Fixed for the run once the page exists.
    bool is_uefi = false;
    // One flag for every passphrase field of the page.
    bool show_password = false;

private:
    DiskSources sources_;
};
