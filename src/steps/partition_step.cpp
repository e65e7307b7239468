/*
 * Draws the partitioning page and turns clicks into edits of the shared GlobalState. on_enter
 * fills state.disks once; show then drops a plan that no longer fits the chosen disk, lets the
 * user pick a view and draws it. In the automatic view, a click on a large enough disk goes to
 * choose_auto_disk, and the bar, table and encryption fields below work on the plan held in the
 * state. is_complete reads that state back to decide whether the user may go on. The free helper
 * functions only draw or describe a style and keep nothing between frames.
 */
#include "steps/partition_step.h"

#include <cfloat>

#include <imgui.h>

#include "i18n/i18n.h"
#include "sys/meminfo.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kYellow = 0xFFFF00;
constexpr std::uint32_t kWarningText = 0xD2503C;
constexpr std::uint32_t kWarningFill = 0xC83C28;
// The division gives about 0.098, so the fill is roughly a tenth opaque and the text over it stays
// readable.
constexpr float kWarningFillAlpha = 25.0f / 255.0f;
constexpr float kBarHeight = 28.0f;
constexpr float kBarLabelSize = 12.0f;
constexpr float kSmallSize = 11.0f;

// Splits the spacing evenly around the rule: separator(6.0f) asks for 3 above and 3 below.
void separator(float spacing) {
    ui::vspace(spacing / 2.0f);
    ImGui::Separator();
    ui::vspace(spacing / 2.0f);
}

void wrapped_label(const std::string& text) {
    // A wrap position of 0 breaks lines at the right edge of the content area; the pop below keeps
    // later text unaffected.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
}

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
    st.fill_rgb = kWarningFill;
    st.fill_alpha = kWarningFillAlpha;
    st.stroke = false;
    st.rounding = 5.0f;
    st.margin = 8.0f;
    st.full_width = false;
    // Has to stay in scope while the label is drawn, because the box encloses it.
    ui::Frame frame(st);
    ui::colored_label(text, kWarningText);
}

void plan_bar(const PartitionPlan& plan) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Read before the Dummy, which moves the cursor. Draw list calls take screen coordinates,
    // hence the screen position.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, kBarHeight));  // shows only; takes no clicks

    const std::vector<PlanSegment> segments = plan_segments(plan);
    // Passing origin.x gives the spans in screen coordinates. The loop relies on spans[i]
    // belonging to segments[i], so the layout must keep the order and return a span for each
    // segment.
    const std::vector<SegmentSpan> spans = layout_plan_bar(segments, origin.x, width);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = theme::font(kBarLabelSize);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentSpan& s = spans[i];
        // Starts square and rounds only the ends the layout marks, so inner edges between segments
        // stay straight.
        ImDrawFlags corners = ImDrawFlags_RoundCornersNone;
        if (s.round_left) corners |= ImDrawFlags_RoundCornersLeft;
        if (s.round_right) corners |= ImDrawFlags_RoundCornersRight;
        const ImVec2 a(s.x0, origin.y), b(s.x1, origin.y + kBarHeight);
        draw->AddRectFilled(a, b, theme::color_u32(segments[i].rgb), 4.0f, corners);

        const char* text = segments[i].label.c_str();
        const ImVec2 size = font->CalcTextSizeA(kBarLabelSize, FLT_MAX, 0.0f, text);
        // Centres the label on both axes. For a segment from x 100 to 300 and text 60 wide, the
        // text starts at (100 + 300 - 60) / 2 = 170.
        const ImVec2 at((a.x + b.x - size.x) / 2.0f, (a.y + b.y - size.y) / 2.0f);
        draw->AddText(font, kBarLabelSize, at, IM_COL32_WHITE, text);
    }
}

void plan_table(const PartitionPlan& plan) {
    // Must be pushed before BeginTable to affect the cells. The pop stands outside the if, because
    // it is due even when BeginTable returns false, while EndTable is allowed only after true.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 3.0f));
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
    if (ImGui::BeginTable("##plan_table", 3, kFlags)) {
        ImGui::TableNextRow();
        for (const char* key : {"plan_col_part", "plan_col_fs", "plan_col_size"}) {
            ImGui::TableNextColumn();
            theme::label(translate(key), 14.0f, false, theme::TEXT, true);
        }
        for (const PlanRow& row : plan_rows(plan, translate("plan_root_suffix"))) {
            ImGui::TableNextRow();
            // Pointers into the row avoid copying the three strings; the row outlives this inner
            // loop.
            for (const std::string* cell : {&row.partition, &row.fs, &row.size}) {
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(cell->c_str());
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

PartitionStep::PartitionStep() : PartitionStep(DiskSources{}, firmware_is_uefi()) {}

// The firmware mark is kept here and handed to choose_auto_disk on each disk click.
PartitionStep::PartitionStep(DiskSources sources, bool uefi) : is_uefi(uefi), sources_(std::move(sources)) {}

std::string PartitionStep::name() const { return translate("partition"); }

void PartitionStep::on_enter(GlobalState& state) {
    // Entering the page again keeps the list already found. The rescan button clears the flag
    // first, as its on_enter call would otherwise return here.
    if (disks_loaded) return;
    state.disks = discover_disks(sources_);
    disks_loaded = true;
}

bool PartitionStep::is_complete(const GlobalState& state) const {
    if (state.auto_partition) return auto_layout_complete(state);
    // The manual layout cannot be checked yet, so it never lets the user on.
    return false;
}

// ---------------------------------------------------------------------------------------
// Page frame
// ---------------------------------------------------------------------------------------

void PartitionStep::show(GlobalState& state) {
    // Whatever view changed the chosen disk, a plan for another disk must not survive it.
    drop_stale_plan(state);

    ui::page_heading(translate("partition_title"));
    wrapped_label(translate("partition_description"));
    ui::vspace(10.0f);

    // With no disks there is nothing to choose, so the page ends here. After a rescan the return
    // still applies, and new disks appear on the next show call.
    if (state.disks.empty()) {
        ui::colored_label(translate("no_disks_found"), kRed);
        if (ImGui::Button(translate("rescan_disks").c_str())) {
            disks_loaded = false;
            on_enter(state);
        }
        return;
    }

    const std::string auto_text = translate("erase_disk_label");
    const std::string manual_text = translate("manual_partition_label");
    // The entry gets the size of its own text, since a Selectable of width 0 would take the rest
    // of the row and leave no room for the second one beside it.
    if (ImGui::Selectable(auto_text.c_str(), state.auto_partition, 0, ImGui::CalcTextSize(auto_text.c_str(), nullptr, true)))
        state.auto_partition = true;
    ImGui::SameLine();
    if (ImGui::Selectable(manual_text.c_str(), !state.auto_partition, 0,
                          ImGui::CalcTextSize(manual_text.c_str(), nullptr, true)))
        state.auto_partition = false;
    ui::vspace(10.0f);

    // Tested after both entries, so a click switches the view within the same frame.
    if (state.auto_partition) show_auto_mode(state);
    else show_manual_mode(state);
}

// ---------------------------------------------------------------------------------------
// Automatic view
// ---------------------------------------------------------------------------------------

void PartitionStep::show_auto_mode(GlobalState& state) {
    {
        ui::Frame frame(disk_group_style());
        ImGui::TextUnformatted(translate("select_disk_label").c_str());
        ui::vspace(4.0f);
        // Index loop: a click replaces the plan but never the disk list.
        for (std::size_t i = 0; i < state.disks.size(); ++i) {
            const DiskInfo& disk = state.disks[i];
            const bool usable = disk_can_hold_plan(disk);
            const bool selected = state.target_disk && *state.target_disk == disk.path;
            // The row index makes the repeated "##disk" id unique; without it the radio buttons of
            // different disks would collide.
            ImGui::PushID(static_cast<int>(i));
            ImGui::BeginDisabled(!usable);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::ACCENT));
            // The model is outside text: drawn as a plain label beside an id-only radio button,
            // so nothing in it can act as an id marker.
            bool clicked = ImGui::RadioButton("##disk", selected);
            ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            ImGui::TextUnformatted(disk_entry_label(disk).c_str());
            // IsItemClicked asks about the last item, so it must directly follow the text. A click
            // on the button or on the model then counts alike.
            clicked = clicked || ImGui::IsItemClicked(ImGuiMouseButton_Left);
            ImGui::PopStyleColor();
            ImGui::EndDisabled();
            ImGui::PopID();
            // The size test is repeated here, so a disk that is too small cannot reach
            // choose_auto_disk whatever the widgets report.
            if (clicked && usable) {
                // A memory function given with the sources takes precedence; an empty one means
                // the figure of the running machine.
                const std::uint64_t memory =
                    sources_.total_memory ? sources_.total_memory() : sys::total_memory_bytes();
                choose_auto_disk(state, disk, is_uefi, memory);
            }
            if (!usable) {
                // Names and values pair by position: "err" takes the too-small text and "n" the
                // minimum size.
                theme::label(fill_placeholders(translate("disk_min_required"), {"err", "n"},
                                               {translate("disk_too_small"), std::to_string(kMinPlanDiskGb)}),
                             kSmallSize);
            }
        }
    }

    if (!state.partition_plan) return;
    // Bound only after the disk loop, because a click there may replace the plan. As a reference,
    // it lets the checkbox and passphrase field write straight into the state.
    PartitionPlan& plan = *state.partition_plan;

    ui::vspace(12.0f);
    separator(6.0f);
    ui::vspace(8.0f);
    theme::label(translate("partition_plan_title"), 14.0f, false, theme::TEXT, true);
    ui::vspace(6.0f);
    plan_bar(plan);
    ui::vspace(8.0f);
    plan_table(plan);
    ui::vspace(8.0f);
    ImGui::TextUnformatted(
        (translate("partition_table_type") + ": " + std::string(to_string(plan.table_type))).c_str());

    ui::vspace(12.0f);
    separator(6.0f);
    ui::vspace(8.0f);
    ImGui::Checkbox(translate("luks_enable_root").c_str(), &plan.encrypt);
    if (plan.encrypt) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("luks_password").c_str());
        ImGui::SameLine();
        passphrase_field("##luks_auto", plan.luks_password);
        if (passphrase_is_weak(plan.luks_password))
            ui::colored_label(translate("luks_password_weak"), kYellow);
    }

    ui::vspace(10.0f);
    erase_warning_box("\u26a0  " + translate("erase_warning") + ": " + plan.disk);
}

void PartitionStep::passphrase_field(const char* id, std::string& passphrase) {
    // Puts the fixed "##passphrase" and "eye" ids under the caller's id, so several passphrase
    // fields can share the page.
    ImGui::PushID(id);
    ui::text_field("##passphrase", passphrase, !show_password);
    ImGui::SameLine();
    ui::show_hide_button("eye", show_password);
    ImGui::PopID();
}

// ---------------------------------------------------------------------------------------
// Manual view
// ---------------------------------------------------------------------------------------

void PartitionStep::show_manual_mode(GlobalState&) {
    wrapped_label(translate("partition_manual_pending"));
}
