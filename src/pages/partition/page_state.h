#pragma once
// What the partitioning page remembers between frames and what its buttons do, apart from the
// drawing: the disk list, the fields of the add and logical-volume dialogs, the refusal a
// dialog shows, and the changes the manual view's buttons make to the layout. The page
// (partition_step.h) and its LVM section (lvm_dialogs.h) draw from this state and call these
// actions; nothing here draws or calls back into them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "installer/global_state.h"
#include "pages/partition/partition_model.h"

class PartitionPageState {
public:
    // Discovery and the plan read from `sources`; the firmware mark is given.
    PartitionPageState(DiskSources sources, bool uefi);

    // Manual layout: delete confirmation and add dialog.
    std::optional<std::size_t> pending_delete;
    bool show_add_dialog = false;
    std::size_t new_fs_index = 0;
    std::string new_size;
    std::string new_mount_point;
    bool new_encrypt = false;
    std::string new_luks_password;
    std::optional<std::string> manual_error;
    // Which dialog refused with `manual_error`: that dialog repeats the reason inside itself,
    // since it covers the line under the layout while it is open.
    enum class ErrorSource { None, AddDialog, VolumeDialog };
    ErrorSource manual_error_source = ErrorSource::None;
    // Manual layout: volume groups and the logical-volume dialog.
    std::string vg_name;
    bool show_lv_dialog = false;
    std::string lv_name;
    std::size_t lv_vg_index = 0;
    std::string lv_size;
    std::size_t lv_fs_index = 0;
    std::string lv_mount_point;

    // Discovers the disks unless `disks_loaded` says they are read (Rescan clears it).
    void load_disks(GlobalState& state);
    // The memory figure the automatic plan sizes swap by.
    std::uint64_t machine_memory() const;

    // What the manual view's buttons do.
    // A disk of the manual list: chosen, and its partitions read afresh into the layout.
    void choose_manual_disk(GlobalState& state, const std::string& path);
    // The add button: opens the dialog with the size empty, ext4 and a mount point to suit.
    void open_add_dialog(const GlobalState& state);
    // "✓ Add" of the add dialog for the chosen disk.
    void confirm_add(GlobalState& state, const std::string& disk);
    // The delete confirmation's first button.
    void confirm_delete(GlobalState& state);
    // "➕ VG".
    void add_volume_group(GlobalState& state);
    // The trash buttons of the LVM grids: gone at once, without asking.
    void delete_volume_group(GlobalState& state, std::size_t index);
    void delete_logical_volume(GlobalState& state, std::size_t index);
    // The "lvm_lv_add" button: opens the logical-volume dialog with empty fields.
    void open_lv_dialog();
    // "✓ Add" of the logical-volume dialog.
    void confirm_lv(GlobalState& state);

    bool disks_loaded = false;
    // The machine's volume groups, read with the disks: a new group may not take the name of
    // one on another disk.
    std::optional<std::vector<ExistingGroup>> existing_groups;
    // The names under /dev, read with the disks: vgcreate takes none of them for a group.
    std::optional<std::set<std::string>> dev_entries;
    // Fixed for the run once the page exists.
    bool is_uefi = false;
    // One flag for every passphrase field of the page.
    bool show_password = false;

    // The message shown inside `source`'s dialog while it is open, if that dialog refused last.
    const std::string* dialog_error(ErrorSource source) const;

private:
    void clear_manual_error();
    DiskSources sources_;
};
