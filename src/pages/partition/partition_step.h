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
};
