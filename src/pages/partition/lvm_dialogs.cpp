// The manual layout's LVM section: volume groups made of the "LVM PV" rows, logical volumes
// on them, and the logical-volume dialog.
#include "pages/partition/lvm_dialogs.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include <imgui_stdlib.h>

#include "i18n/i18n.h"
#include "pages/partition/dialogs.h"
#include "pages/partition/manual_layout.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

constexpr const char* kTrash = "\U0001F5D1";

// ---------------------------------------------------------------------------------------
// Volume groups
// ---------------------------------------------------------------------------------------

// The last row of the groups grid: the new group's name and its "+ VG" button, true when pressed.
bool group_creation_row(PartitionPageState& page) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::text_field("##vg_name", page.vg_name);
    ImGui::SameLine();
    const bool add = ImGui::SmallButton((glyphs::display("\u2795 VG") + "##vg_add").c_str());
    ImGui::TableNextColumn();
    ui::text("");
    ImGui::TableNextColumn();
    ui::text("");
    return add;
}

void volume_groups_grid(GlobalState& state, PartitionPageState& page, bool group_creation) {
    theme::label("LVM Volume Groups", 14.0f, true);
    ui::vspace(4.0f);

    // Both acted on after the grid, which still draws the groups as they were.
    std::optional<std::size_t> remove_group;
    bool add_group = false;
    if (dialogs::begin_grid("##vg_grid", 4, 12.0f, 6.0f, true)) {
        ImGui::TableNextRow();
        for (const char* title : {"VG Name", "PV Devices", "Size", ""}) {
            ImGui::TableNextColumn();
            ui::text(title);
        }
        for (std::size_t i = 0; i < state.volume_groups.size(); ++i) {
            const VolumeGroup& vg = state.volume_groups[i];
            std::string devices;
            for (const std::string& pv : vg.physical_volumes) devices += (devices.empty() ? "" : ", ") + pv;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            dialogs::label_cell(vg.name);
            ImGui::TableNextColumn();
            dialogs::label_cell(devices);
            ImGui::TableNextColumn();
            dialogs::label_cell(group_size_text(group_room_mb(vg, state, page.is_uefi)));
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::SmallButton((glyphs::display(kTrash) + "##vg_delete").c_str())) remove_group = i;
            ImGui::PopID();
        }
        if (group_creation) add_group = group_creation_row(page);
        dialogs::end_grid();
    }
    if (remove_group) page.delete_volume_group(state, *remove_group);
    if (add_group) page.add_volume_group(state);
}

// ---------------------------------------------------------------------------------------
// Logical volumes
// ---------------------------------------------------------------------------------------

void logical_volumes_grid(GlobalState& state, PartitionPageState& page, bool volume_add) {
    theme::label(translate("lvm_lv_title"), 14.0f, true);
    ui::vspace(4.0f);
    std::optional<std::size_t> remove_volume;
    if (dialogs::begin_grid("##lv_grid", 5, 12.0f, 6.0f, true)) {
        ImGui::TableNextRow();
        for (const char* key : {"lvm_lv_name", "lvm_lv_vg", "mp_size", "mp_mountpoint", "mp_action"}) {
            ImGui::TableNextColumn();
            dialogs::header_cell(translate(key));
        }
        const std::string remaining = translate("mp_size_remaining");
        for (std::size_t i = 0; i < state.logical_volumes.size(); ++i) {
            const LogicalVolume& lv = state.logical_volumes[i];
            ImGui::TableNextRow();
            for (const std::string& cell :
                 {lv.name, lv.vg_name, volume_size_text(lv.size_mb, remaining), lv.mount_point}) {
                ImGui::TableNextColumn();
                dialogs::label_cell(cell);
            }
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::SmallButton((glyphs::display(kTrash) + "##lv_delete").c_str())) remove_volume = i;
            ImGui::PopID();
        }
        dialogs::end_grid();
    }
    if (remove_volume) page.delete_logical_volume(state, *remove_volume);

    if (volume_add) {
        ui::vspace(8.0f);
        if (dialogs::tinted_button("\u2795  " + translate("lvm_lv_add"), "lv_open", 0.15f)) page.open_lv_dialog();
    }
}

// ---------------------------------------------------------------------------------------
// The logical-volume dialog
// ---------------------------------------------------------------------------------------

// The groups by name; "?" while the chosen index points past them.
void volume_group_combo(GlobalState& state, PartitionPageState& page) {
    const bool have_group = page.lv_vg_index < state.volume_groups.size();
    std::string chosen = have_group ? state.volume_groups[page.lv_vg_index].name : std::string("?");
    if (dialogs::begin_combo_plain("##lv_vg_combo", chosen)) {
        std::vector<std::string> names;
        for (const VolumeGroup& vg : state.volume_groups) names.push_back(vg.name);
        if (!have_group) chosen.clear();
        const int picked = string_choice_items_index(chosen, names);
        if (picked >= 0) page.lv_vg_index = static_cast<std::size_t>(picked);
        ImGui::EndCombo();
    }
}

void logical_volume_form(GlobalState& state, PartitionPageState& page) {
    if (!dialogs::begin_grid("##lv_form", 2, 12.0f, 8.0f, false)) return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("lvm_lv_vg"));
    ImGui::TableNextColumn();
    volume_group_combo(state, page);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("lvm_lv_name"));
    ImGui::TableNextColumn();
    ui::text_field("##lv_name", page.lv_name);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("mp_fstype"));
    ImGui::TableNextColumn();
    dialogs::fs_combo("##lv_fs_combo", page.lv_fs_index);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("mp_size_hint"));
    ImGui::TableNextColumn();
    ui::text_field("##lv_size", page.lv_size);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("mp_mountpoint"));
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    ImGui::InputTextWithHint("##lv_mount", ui::tr("mp_add_dialog_hint").c_str(), &page.lv_mount_point);
    dialogs::end_grid();
}

void logical_volume_dialog(GlobalState& state, PartitionPageState& page) {
    dialogs::begin_centered(translate("lvm_lv_add"), "lv_dialog");
    logical_volume_form(state, page);
    dialogs::refusal_line(page.dialog_error(PartitionPageState::ErrorSource::VolumeDialog));
    ui::vspace(8.0f);
    const bool add = dialogs::tinted_button(translate("mp_add_btn"), "lv_add_ok", 0.2f);
    ImGui::SameLine();
    const bool cancel = ImGui::Button((ui::tr("cancel") + "###lv_add_cancel").c_str());
    dialogs::end_centered();
    if (add) page.confirm_lv(state);
    else if (cancel) page.show_lv_dialog = false;
}

}  // namespace

// =======================================================================================
// The LVM section
// =======================================================================================

void show_lvm_section(GlobalState& state, PartitionPageState& page) {
    const LvmSectionParts parts = lvm_section_parts(state.custom_partitions, state.volume_groups, state.logical_volumes);
    if (parts.groups_grid) volume_groups_grid(state, page, parts.group_creation);
    if (parts.volumes_grid) {
        if (parts.groups_grid) ui::vspace(12.0f);
        logical_volumes_grid(state, page, parts.volume_add);
    }
    if (page.show_lv_dialog) logical_volume_dialog(state, page);
}
