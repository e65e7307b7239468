#pragma once
// The partitioning page: the disk choice, the automatic whole-disk plan with optional LUKS on
// the root, and the manual layout with its LVM groups and volumes. What it remembers and what
// its buttons do is PartitionPageState (page_state.h); this class draws it.
#include <string>

#include "installer/step.h"
#include "pages/partition/page_state.h"
#include "pages/partition/partition_model.h"

class PartitionStep : public InstallerStep, public PartitionPageState {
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
    // The rows, their dialogs and, below them, the LVM section (lvm_dialogs.h).
    void show_manual_mode(GlobalState& state);
    // A passphrase text field and its eye button, both following `show_password`.
    void passphrase_field(const char* id, std::string& passphrase);

private:
    // The pieces of the manual view, in the order it draws them.
    void manual_disk_list(GlobalState& state);
    void rows_grid(GlobalState& state);
    // Shown while `pending_delete` names a row.
    void delete_confirmation(GlobalState& state);
    // Shown while `show_add_dialog`; a confirmed row goes on `disk`.
    void add_dialog(GlobalState& state, const std::string& disk);
    void add_dialog_form();
    // An "LVM PV" row is never mounted itself: for it the field shows empty and faded.
    void new_mount_point_field();
    // Under the LVM section: the last action's refusal, then what the layout check says of the rows.
    void layout_status_lines(const GlobalState& state) const;
};
