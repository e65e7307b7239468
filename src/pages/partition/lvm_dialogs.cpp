// The manual layout's LVM section: volume groups made of the "LVM PV" rows, logical volumes
// on them, and the logical-volume dialog; plus the drawing pieces both dialogs share.
#include "pages/partition/lvm_dialogs.h"

#include <cmath>
#include <optional>

#include <imgui_stdlib.h>

#include "i18n/i18n.h"
#include "pages/partition/manual_layout.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

// =======================================================================================
// Shared drawing pieces
// =======================================================================================

namespace dialogs {

void begin_centered(const std::string& title, const char* id) {
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings;
    const std::string label = glyphs::display(title) + "###" + id;
    ImGui::Begin(label.c_str(), nullptr, kFlags);
}

void end_centered() { ImGui::End(); }

bool tinted_button(const std::string& text, const char* id, float factor) {
    const auto scaled = [factor](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(c) * factor));
    };
    const std::uint32_t a = theme::ACCENT;
    const ImU32 fill = theme::over(scaled(a >> 16 & 0xFF), scaled(a >> 8 & 0xFF), scaled(a & 0xFF), scaled(255),
                                   theme::BG_DARK);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    const std::string label = glyphs::display(text) + "###" + id;
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleColor();
    return clicked;
}

void fs_combo(const char* id, std::size_t& index) {
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    if (!ImGui::BeginCombo(id, fs_choice_label(index).c_str())) return;
    for (std::size_t i = 0; i < FS_CHOICES.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string label = std::string(FS_CHOICES[i].label) + "##fs";
        if (ui::selectable(label, index == i)) index = i;
        if (index == i) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

bool begin_combo_plain(const char* id, const std::string& preview) {
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool open = ImGui::BeginCombo(id, "");
    const std::string shown = glyphs::display(preview);
    const float height = ImGui::GetFrameHeight();
    const ImVec2 clip_max(at.x + ui::kFieldWidth - height, at.y + height);
    draw->PushClipRect(at, clip_max, true);
    draw->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                  ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
    draw->PopClipRect();
    return open;
}

void refusal_line(const std::string* message) {
    if (!message) return;
    ui::vspace(8.0f);
    // Wrapped at the dialog's width, which its fields set: a long reason does not widen it.
    ui::colored_label(*message, theme::ACCENT);
}

void header_cell(const std::string& text) { theme::label(text, 14.0f, true, theme::TEXT, true); }

void label_cell(const std::string& text) {
    ImGui::AlignTextToFramePadding();
    ui::text(text);
}

bool begin_grid(const char* id, int columns, float spacing_x, float spacing_y, bool striped) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(spacing_x / 2.0f, spacing_y / 2.0f));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
    if (striped) flags |= ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable(id, columns, flags)) return true;
    ImGui::PopStyleVar();
    return false;
}

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace dialogs

// =======================================================================================
// The LVM section
// =======================================================================================

namespace {

constexpr const char* kTrash = "\U0001F5D1";

}  // namespace

void show_lvm_section(GlobalState& state, PartitionPageState& page) {
    const LvmSectionParts parts = lvm_section_parts(state.custom_partitions, state.volume_groups, state.logical_volumes);
    if (parts.groups_grid) {
        theme::label("LVM Volume Groups", 14.0f, true);
        ui::vspace(4.0f);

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
                dialogs::label_cell(group_size_text(group_room_mb(vg, state)));
                ImGui::TableNextColumn();
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::SmallButton((glyphs::display(kTrash) + "##vg_delete").c_str())) remove_group = i;
                ImGui::PopID();
            }
            if (parts.group_creation) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ui::text_field("##vg_name", page.vg_name);
                ImGui::SameLine();
                add_group = ImGui::SmallButton((glyphs::display("\u2795 VG") + "##vg_add").c_str());
                ImGui::TableNextColumn();
                ui::text("");
                ImGui::TableNextColumn();
                ui::text("");
            }
            dialogs::end_grid();
        }
        if (remove_group) page.delete_volume_group(state, *remove_group);
        if (add_group) page.add_volume_group(state);
    }

    if (parts.volumes_grid) {
        if (parts.groups_grid) ui::vspace(12.0f);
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

        if (parts.volume_add) {
            ui::vspace(8.0f);
            if (dialogs::tinted_button("\u2795  " + translate("lvm_lv_add"), "lv_open", 0.15f)) page.open_lv_dialog();
        }
    }

    if (!page.show_lv_dialog) return;
    dialogs::begin_centered(translate("lvm_lv_add"), "lv_dialog");
    if (dialogs::begin_grid("##lv_form", 2, 12.0f, 8.0f, false)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        dialogs::label_cell(translate("lvm_lv_vg"));
        ImGui::TableNextColumn();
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
    dialogs::refusal_line(page.dialog_error(PartitionPageState::ErrorSource::VolumeDialog));
    ui::vspace(8.0f);
    const bool add = dialogs::tinted_button(translate("mp_add_btn"), "lv_add_ok", 0.2f);
    ImGui::SameLine();
    const bool cancel = ImGui::Button((ui::tr("cancel") + "###lv_add_cancel").c_str());
    dialogs::end_centered();
    if (add) page.confirm_lv(state);
    else if (cancel) page.show_lv_dialog = false;
}
