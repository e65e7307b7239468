#include "pages/partition/partition_step.h"

#include <cfloat>

#include <imgui.h>

#include <imgui_stdlib.h>

#include "i18n/i18n.h"
#include "pages/partition/dialogs.h"
#include "pages/partition/lvm_dialogs.h"
#include "pages/partition/manual_layout.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

constexpr float kBarHeight = 28.0f;
constexpr float kBarLabelSize = 12.0f;
constexpr float kSmallSize = 11.0f;

// `spacing` is the total, split evenly: 6 puts 3 above the line and 3 below it.
void separator(float spacing) {
    ui::vspace(spacing / 2.0f);
    ImGui::Separator();
    ui::vspace(spacing / 2.0f);
}

// A wrap position of 0 makes ImGui break lines at the right edge of the content region.
// TextUnformatted keeps a percent sign in a translation from being read as a format.
void wrapped_label(const std::string& text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

// Shared by the disk lists of both views, so the group keeps its look when the user switches
// between them.
ui::FrameStyle disk_group_style() {
    ui::FrameStyle st;
    st.stroke = true;
    st.stroke_rgb = theme::BORDER;
    st.rounding = 6.0f;
    st.margin = 6.0f;
    st.full_width = false;
    return st;
}

// The erase warning: a borderless, faintly filled box behind one line of text.
void erase_warning_box(const std::string& text) {
    ui::FrameStyle st;
    st.fill = true;
    // The fill is composed over the page as it looks with gamma-correct premultiplication
    // (67, 14, 7 at 25), which ImGui's straight-alpha blending cannot express.
    const ImU32 fill = theme::over(67, 14, 7, 25, theme::BG_DARK);
    st.fill_rgb = ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF);
    st.fill_alpha = 1.0f;
    st.stroke = false;
    st.rounding = 5.0f;
    st.margin = 8.0f;
    st.full_width = false;
    ui::Frame frame(st);
    ui::colored_label(text, theme::ERASE_WARNING);
}

// Reserves the strip as one layout item, then paints over it through the window's draw list, which
// does not move the cursor. What follows the bar is therefore placed below the reserved area,
// however many segments there are.
void plan_bar(const PartitionPlan& plan) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Must be read before Dummy, which advances the cursor past the strip.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, kBarHeight));  // shows only; takes no clicks

    const std::vector<PlanSegment> segments = plan_segments(plan);
    // The loop below indexes both vectors with the same i, so it relies on one span per segment,
    // in the same order.
    const std::vector<SegmentSpan> spans = layout_plan_bar(segments, origin.x, width);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = theme::font(kBarLabelSize);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentSpan& s = spans[i];
        // Has to be the explicit None flag: ImGui takes a plain 0 as "round all corners", which
        // would round the inner segments too. Adding Left or Right to None rounds just that side.
        ImDrawFlags corners = ImDrawFlags_RoundCornersNone;
        if (s.round_left) corners |= ImDrawFlags_RoundCornersLeft;
        if (s.round_right) corners |= ImDrawFlags_RoundCornersRight;
        const ImVec2 a(s.x0, origin.y), b(s.x1, origin.y + kBarHeight);
        draw->AddRectFilled(a, b, theme::color_u32(segments[i].rgb), 4.0f, corners);

        const char* text = segments[i].label.c_str();
        const ImVec2 size = font->CalcTextSizeA(kBarLabelSize, FLT_MAX, 0.0f, text);
        // Centres the label in the painted span. With a.x = 100, b.x = 199 and a text 29 wide, it
        // starts at (100 + 199 - 29) / 2 = 135, leaving 35 px on either side.
        const ImVec2 at((a.x + b.x - size.x) / 2.0f, (a.y + b.y - size.y) / 2.0f);
        draw->AddText(font, kBarLabelSize, at, IM_COL32_WHITE, text);
    }
}

void plan_table(const PartitionPlan& plan) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 3.0f));
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
    // EndTable may be called only when BeginTable returned true, whereas the style variable pushed
    // above must be popped in either case; hence PopStyleVar stands outside this block.
    if (ImGui::BeginTable("##plan_table", 3, kFlags)) {
        ImGui::TableNextRow();
        for (const char* key : {"plan_col_part", "plan_col_fs", "plan_col_size"}) {
            ImGui::TableNextColumn();
            theme::label(translate(key), 14.0f, false, theme::TEXT, true);
        }
        for (const PlanRow& row : plan_rows(plan, translate("plan_root_suffix"))) {
            ImGui::TableNextRow();
            for (const std::string* cell : {&row.partition, &row.fs, &row.size}) {
                ImGui::TableNextColumn();
                ui::text(*cell);
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Page record and lifecycle
// ---------------------------------------------------------------------------------------

PartitionStep::PartitionStep() : PartitionStep(DiskSources{}, sys::is_uefi(sys::firmware())) {}

// The page's memory sits in the PartitionPageState base; this class adds no fields. Tests can pass
// fake sources and either firmware mark here, while the default constructor asks the running
// machine.
PartitionStep::PartitionStep(DiskSources sources, bool uefi) : PartitionPageState(std::move(sources), uefi) {}

std::string PartitionStep::name() const { return translate("partition"); }

void PartitionStep::on_enter(GlobalState& state) { load_disks(state); }

bool PartitionStep::is_complete(const GlobalState& state) const {
    if (state.auto_partition) return auto_layout_complete(state);
    return manual_layout_complete(state, is_uefi, existing_groups, dev_entries);
}

// ---------------------------------------------------------------------------------------
// Page frame
// ---------------------------------------------------------------------------------------

void PartitionStep::show(GlobalState& state) {
    ui::page_heading(translate("partition_title"));
    wrapped_label(translate("partition_description"));
    ui::vspace(10.0f);

    if (state.disks.empty()) {
        ui::colored_label(translate("no_disks_found"), theme::NO_DISKS_RED);
        if (ImGui::Button(ui::tr("rescan_disks").c_str())) {
            disks_loaded = false;
            on_enter(state);
        }
        return;
    }

    const std::string auto_text = translate("erase_disk_label");
    const std::string manual_text = translate("manual_partition_label");
    const auto text_size = [](const std::string& text) {
        const std::string shown = glyphs::display(text);
        return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), true);
    };
    if (ui::selectable(auto_text, state.auto_partition, 0, text_size(auto_text))) state.auto_partition = true;
    ImGui::SameLine();
    if (ui::selectable(manual_text, !state.auto_partition, 0, text_size(manual_text))) state.auto_partition = false;
    ui::vspace(10.0f);

    if (state.auto_partition) show_auto_mode(state);
    else show_manual_mode(state);
}

// ---------------------------------------------------------------------------------------
// Automatic view
// ---------------------------------------------------------------------------------------

void PartitionStep::show_auto_mode(GlobalState& state) {
    {
        ui::Frame frame(disk_group_style());
        ImGui::TextUnformatted(ui::tr("select_disk_label").c_str());
        ui::vspace(4.0f);
        // Index loop: a click replaces the plan but never the disk list.
        for (std::size_t i = 0; i < state.disks.size(); ++i) {
            const DiskInfo& disk = state.disks[i];
            const bool usable = disk_can_hold_plan(disk, is_uefi);
            const bool selected = state.disk_choice.is(disk.path);
            ImGui::PushID(static_cast<int>(i));
            ImGui::BeginDisabled(!usable);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::text_rgb(theme::ACCENT)));
            // The model is outside text: drawn as a plain label beside an id-only radio button,
            // so nothing in it can act as an id marker.
            bool clicked = ImGui::RadioButton("##disk", selected);
            ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            // Through the glyph layer: a model may hold symbols the atlas has to learn first.
            ui::text(disk_entry_label(disk));
            clicked = clicked || ImGui::IsItemClicked(ImGuiMouseButton_Left);
            ImGui::PopStyleColor();
            ImGui::EndDisabled();
            ImGui::PopID();
            if (clicked && usable) choose_auto_disk(state, disk, is_uefi, machine_memory());
            if (!usable) theme::label(disk_plan_note(disk, is_uefi), kSmallSize);
        }
    }

    if (!state.disk_choice.plan()) return;
    const PartitionPlan& plan = *state.disk_choice.plan();
    const DiskChoice::PlanChoices choices = *state.disk_choice.plan_choices();

    ui::vspace(12.0f);
    separator(6.0f);
    ui::vspace(8.0f);
    theme::label(translate("partition_plan_title"), 14.0f, false, theme::TEXT, true);
    ui::vspace(6.0f);
    plan_bar(plan);
    ui::vspace(8.0f);
    plan_table(plan);
    ui::vspace(8.0f);
    ui::text(translate("partition_table_type") + ": " + std::string(to_string(plan.table_type)));

    ui::vspace(12.0f);
    separator(6.0f);
    ui::vspace(8.0f);
    ImGui::Checkbox(ui::tr("luks_enable_root").c_str(), &choices.encrypt);
    if (plan.encrypt) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(ui::tr("luks_password").c_str());
        ImGui::SameLine();
        passphrase_field("##luks_auto", choices.luks_password);
        if (passphrase_is_weak(plan.luks_password))
            ui::colored_label(translate("luks_password_weak"), theme::WEAK_PASSPHRASE_YELLOW);
    }

    ui::vspace(10.0f);
    erase_warning_box("\u26a0  " + translate("erase_warning") + ": " + plan.disk);
}

// The inner ids are fixed strings, so the caller's `id` is what tells the automatic field from the
// manual one. The text field takes a "hide" flag, hence the negation.
void PartitionStep::passphrase_field(const char* id, std::string& passphrase) {
    ImGui::PushID(id);
    ui::text_field("##passphrase", passphrase, !show_password);
    ImGui::SameLine();
    ui::show_hide_button("eye", show_password);
    ImGui::PopID();
}

// ---------------------------------------------------------------------------------------
// Manual view
// ---------------------------------------------------------------------------------------

namespace {

constexpr const char* kTrash = "\U0001F5D1";

void strong_accent_text(const std::string& text) {
    ImGui::PushFont(theme::font(14.0f, true));
    ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::text_rgb(theme::ACCENT)));
    ui::text(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace

void PartitionStep::show_manual_mode(GlobalState& state) {
    manual_disk_list(state);
    ui::vspace(8.0f);

    if (!state.disk_choice.path()) {
        ui::text(translate("mp_select_disk_first"));
        return;
    }
    const std::string disk = *state.disk_choice.path();

    theme::label(translate("mp_plan_title"), 14.0f, true, theme::TEXT, true);
    ui::vspace(4.0f);
    rows_grid(state);
    if (pending_delete) delete_confirmation(state);

    ui::vspace(8.0f);
    if (dialogs::tinted_button("\u2795  " + translate("mp_add"), "mp_add_open", 0.15f)) open_add_dialog(state);
    if (show_add_dialog) add_dialog(state, disk);

    ui::vspace(12.0f);
    show_lvm_section(state, *this);

    ui::vspace(6.0f);
    layout_status_lines(state);
}

void PartitionStep::manual_disk_list(GlobalState& state) {
    ui::Frame frame(disk_group_style());
    ui::text(translate("select_disk_label"));
    ui::vspace(4.0f);
    std::optional<std::string> chosen;
    for (std::size_t i = 0; i < state.disks.size(); ++i) {
        const DiskInfo& disk = state.disks[i];
        const bool selected = state.disk_choice.is(disk.path);
        ImGui::PushID(static_cast<int>(i));
        // As in the automatic list: the model is outside text, drawn beside an id-only button.
        bool clicked = ImGui::RadioButton("##manual_disk", selected);
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
        strong_accent_text(disk_entry_label(disk));
        clicked = clicked || ImGui::IsItemClicked(ImGuiMouseButton_Left);
        ImGui::PopID();
        if (clicked) chosen = disk.path;
    }
    // After the list: reading the disk must not change what this frame still draws.
    if (chosen) choose_manual_disk(state, *chosen);
}

void PartitionStep::rows_grid(GlobalState& state) {
    if (!dialogs::begin_grid("##mp_rows", 5, 12.0f, 6.0f, true)) return;
    ImGui::TableNextRow();
    for (const char* key : {"mp_device", "mp_size", "mp_fstype", "mp_mountpoint", "mp_action"}) {
        ImGui::TableNextColumn();
        dialogs::header_cell(translate(key));
    }
    const std::string remaining = translate("mp_size_remaining");
    for (std::size_t i = 0; i < state.custom_partitions.size(); ++i) {
        const CustomPartition& row = state.custom_partitions[i];
        ImGui::TableNextRow();
        for (const std::string& cell : {row.device, partition_size_text(row.size_mb, remaining),
                                        partition_fs_text(row), row.mount_point}) {
            ImGui::TableNextColumn();
            dialogs::label_cell(cell);
        }
        ImGui::TableNextColumn();
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton((glyphs::display(kTrash) + "##row_delete").c_str())) pending_delete = i;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui::tr("mp_delete").c_str());
        ImGui::PopID();
    }
    dialogs::end_grid();
}

void PartitionStep::delete_confirmation(GlobalState& state) {
    dialogs::begin_centered(translate("mp_delete_confirm_title"), "mp_delete_confirm");
    // One line: a wrapped label would squeeze a window that sizes itself to its content.
    ui::text(fill_placeholders(translate("mp_confirm_delete"), {"dev"},
                               {row_device(state.custom_partitions, *pending_delete)}));
    ui::vspace(8.0f);
    const bool yes = ImGui::Button((ui::tr("mp_delete_confirm_yes") + "###mp_delete_yes").c_str());
    ImGui::SameLine();
    const bool no = ImGui::Button((ui::tr("cancel") + "###mp_delete_cancel").c_str());
    dialogs::end_centered();
    if (yes) confirm_delete(state);
    else if (no) pending_delete.reset();
}

void PartitionStep::add_dialog(GlobalState& state, const std::string& disk) {
    dialogs::begin_centered(translate("mp_add"), "mp_add_dialog");
    add_dialog_form();
    dialogs::refusal_line(dialog_error(ErrorSource::AddDialog));
    ui::vspace(8.0f);
    const bool add = dialogs::tinted_button(translate("mp_add_btn"), "mp_add_ok", 0.2f);
    ImGui::SameLine();
    const bool cancel = ImGui::Button((ui::tr("cancel") + "###mp_add_cancel").c_str());
    dialogs::end_centered();
    if (add) confirm_add(state, disk);
    else if (cancel) show_add_dialog = false;
}

void PartitionStep::add_dialog_form() {
    if (!dialogs::begin_grid("##mp_add_form", 2, 12.0f, 8.0f, false)) return;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("mp_fstype"));
    ImGui::TableNextColumn();
    dialogs::fs_combo("##fs_combo", new_fs_index);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("mp_size_hint"));
    ImGui::TableNextColumn();
    ui::text_field("##new_size", new_size);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("mp_mountpoint"));
    ImGui::TableNextColumn();
    new_mount_point_field();

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    dialogs::label_cell(translate("luks_enable_root"));
    ImGui::TableNextColumn();
    const bool can_encrypt = fs_choice_can_encrypt(new_fs_index);
    ImGui::BeginDisabled(!can_encrypt);
    ImGui::Checkbox("##new_encrypt", &new_encrypt);
    ImGui::EndDisabled();
    if (!can_encrypt) new_encrypt = false;

    if (new_encrypt) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        dialogs::label_cell(translate("luks_password"));
        ImGui::TableNextColumn();
        passphrase_field("##luks_manual", new_luks_password);
    }
    dialogs::end_grid();
}

void PartitionStep::new_mount_point_field() {
    ImGui::SetNextItemWidth(ui::kFieldWidth);
    if (fs_choice_takes_mount_point(new_fs_index)) {
        ImGui::InputTextWithHint("##new_mount", ui::tr("mp_add_dialog_hint").c_str(), &new_mount_point);
        return;
    }
    // Faded and empty: what was typed stays in the buffer for another file system.
    std::string none;
    ImGui::BeginDisabled();
    ImGui::InputText("##new_mount_none", &none, ImGuiInputTextFlags_ReadOnly);
    ImGui::EndDisabled();
}

void PartitionStep::layout_status_lines(const GlobalState& state) const {
    if (manual_error) ui::colored_label(*manual_error, theme::ACCENT);
    if (state.custom_partitions.empty()) return;
    const auto verdict = check_manual_layout(state, is_uefi, existing_groups, dev_entries);
    if (verdict) ui::colored_label(translate("mp_plan_valid"), theme::LAYOUT_VALID_GREEN);
    else ui::colored_label(verdict.error(), theme::LAYOUT_INVALID_AMBER);
}
