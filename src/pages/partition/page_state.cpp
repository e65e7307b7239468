/*
 * Carries out the partitioning page's actions and keeps what it remembers between them: dialog
 * fields, the pending deletion, and one error shared by both dialogs. The layout itself lives in
 * the GlobalState passed in, and the rules for new entries come from manual_layout.h. load_disks
 * has to run before disk sizes can be looked up. A confirm either appends its entry and closes the
 * dialog, or leaves it open with an error tagged by its source.
 */
#include "pages/partition/page_state.h"

#include <utility>

#include "pages/partition/manual_layout.h"
#include "sys/meminfo.h"

PartitionPageState::PartitionPageState(DiskSources sources, bool uefi) : is_uefi(uefi), sources_(std::move(sources)) {}

void PartitionPageState::load_disks(GlobalState& state) {
    // Reads the machine once per page state. The flag is set last, so an exception on the way lets
    // the next call start over.
    if (disks_loaded) return;
    state.disks = discover_disks(sources_);
    existing_groups = read_existing_groups(sources_);
    dev_entries = sys::dev_entries(sources_.machine);
    disks_loaded = true;
}

std::uint64_t PartitionPageState::machine_memory() const {
    return sources_.total_memory ? sources_.total_memory() : sys::total_memory_bytes();
}

void PartitionPageState::choose_manual_disk(GlobalState& state, const std::string& path) {
    state.disk_choice.choose(path);
    // Replaces the whole list, so rows added by hand are lost, even when the same disk is chosen
    // again.
    state.custom_partitions = read_existing_partitions(path, sources_.run);
    clear_manual_error();
}

void PartitionPageState::open_add_dialog(const GlobalState& state) {
    show_add_dialog = true;
    new_size.clear();
    new_fs_index = preset_fs_index(state.custom_partitions.size(), is_uefi);
    new_mount_point = preset_mount_point(state.custom_partitions.size(), is_uefi);
}

void PartitionPageState::confirm_add(GlobalState& state, const std::string& disk) {
    const NewPartitionFields fields{new_fs_index, new_size, new_mount_point, new_encrypt, new_luks_password};
    auto row = make_partition_row(state.custom_partitions, disk, fields);
    if (!row) {
        manual_error = row.error();
        manual_error_source = ErrorSource::AddDialog;
        return;
    }
    state.custom_partitions.push_back(std::move(*row));
    // Reset so that the next partition does not inherit this one's encryption and password.
    new_encrypt = false;
    new_luks_password.clear();
    clear_manual_error();
    show_add_dialog = false;
}

void PartitionPageState::confirm_delete(GlobalState& state) {
    if (pending_delete && state.disk_choice.path())
        delete_partition_row(state.custom_partitions, *pending_delete, *state.disk_choice.path());
    // Dropped even when nothing was deleted, so an old index cannot hit another row later.
    pending_delete.reset();
}

void PartitionPageState::add_volume_group(GlobalState& state) {
    auto vg = make_volume_group(vg_name, state.custom_partitions, page_layout_facts(state, is_uefi));
    // Only an empty name yields no group; the click is then ignored without an error.
    if (!vg) return;
    state.volume_groups.push_back(std::move(*vg));
    vg_name.clear();
}

void PartitionPageState::clear_manual_error() {
    manual_error.reset();
    manual_error_source = ErrorSource::None;
}

// The pointer leads into manual_error and holds only until the error changes.
const std::string* PartitionPageState::dialog_error(ErrorSource source) const {
    return manual_error && manual_error_source == source ? &*manual_error : nullptr;
}

// Logical volumes naming the group stay and need deleting on their own.
void PartitionPageState::delete_volume_group(GlobalState& state, std::size_t index) {
    if (index < state.volume_groups.size())
        state.volume_groups.erase(state.volume_groups.begin() + static_cast<std::ptrdiff_t>(index));
}

void PartitionPageState::delete_logical_volume(GlobalState& state, std::size_t index) {
    if (index < state.logical_volumes.size())
        state.logical_volumes.erase(state.logical_volumes.begin() + static_cast<std::ptrdiff_t>(index));
}

void PartitionPageState::open_lv_dialog() {
    show_lv_dialog = true;
    lv_name.clear();
    lv_size.clear();
    lv_mount_point.clear();
    // With no group at all, make_logical_volume refuses this index.
    lv_vg_index = 0;
    lv_fs_index = 0;
}

void PartitionPageState::confirm_lv(GlobalState& state) {
    const NewVolumeFields fields{lv_vg_index, lv_name, lv_fs_index, lv_size, lv_mount_point};
    // Passes the group's current room, since its stored size may predate later row edits.
    auto lv = make_logical_volume(state.volume_groups, state.logical_volumes, fields,
                                  [&](const VolumeGroup& vg) { return group_room_mb(vg, state, is_uefi); });
    if (!lv) {
        manual_error = lv.error();
        manual_error_source = ErrorSource::VolumeDialog;
        return;
    }
    state.logical_volumes.push_back(std::move(*lv));
    clear_manual_error();
    show_lv_dialog = false;
}
