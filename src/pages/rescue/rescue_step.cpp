#include "pages/rescue/rescue_step.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

#include "i18n/i18n.h"
#include "ui/glyphs.h"
#include "ui/theme.h"

// Every text from outside (device names, mount points, history lines, command output) is
// drawn as plain characters: through TextUnformatted or the draw list, never as an ImGui
// format string, and never as part of a widget's label, where "##" would start an id.

namespace {

// =======================================================================================
// Small drawing pieces
// =======================================================================================

constexpr float kInstallationsMaxHeight = 130.0f;
constexpr float kHistoryMaxHeight = 200.0f;
constexpr float kLogMaxHeight = 160.0f;
// Enters both the log's height estimate and the frame drawn around it, so the two have to use the
// same value.
constexpr float kLogMargin = 8.0f;
constexpr float kLogTextSize = 11.0f;

// A text in one font at any size, placed as one item at the cursor; wrapped at `wrap` when it
// is above 0.
void font_text(ImFont* font, float size, const std::string& text, std::uint32_t rgb, float wrap = 0.0f) {
    // The two pointers below lead into this string, so it must live until AddText returns. The
    // draw list turns the text into vertices at once and does not need it later.
    const std::string shown = glyphs::display(text);
    const char* begin = shown.data();
    const char* end = begin + shown.size();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Measured with the same wrap width as the drawing, so the space reserved below matches the
    // lines that appear.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, begin, end);
    ImGui::GetWindowDrawList()->AddText(font, size, at, theme::color_u32(rgb), begin, end, wrap);
    // Drawing through the draw list does not move the cursor, so an empty item takes the space.
    // The minimums give an empty line the height of one text line.
    ImGui::Dummy(ImVec2(std::max(extent.x, 1.0f), std::max(extent.y, size)));
}

// A line across the area with `spacing` units of room around it.
void horizontal_separator(float spacing) {
    // Taken before Dummy, which moves the cursor on to the next item.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(w, spacing));
    // Rounding down and adding a half puts the line on a pixel centre, which keeps it sharp. With
    // spacing 6 and a top of 100.3, the middle 103.3 becomes 103.5.
    const float y = std::floor(p.y + spacing * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(p.x + w, y), ImGui::GetColorU32(ImGuiCol_Separator));
}

// A vertical line `height` high after the item before it, with `spacing` units of room.
void vertical_separator(float spacing, float height) {
    // No gap is added, so `spacing` is the whole room between the neighbours.
    ImGui::SameLine(0.0f, 0.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(spacing, height));
    const float x = std::floor(p.x + spacing * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, p.y), ImVec2(x, p.y + height), ImGui::GetColorU32(ImGuiCol_Separator));
}

// A vertical scroll area with a fixed id that is as high as its content, at most `max_height`.
// Its content height is measured while it is drawn and used from the next frame on; before
// that, `estimate` stands for it.
void begin_fit_area(const char* id, float max_height, float estimate, const RescueStep::FitHeight& fit) {
    // A negative height means the area has not been measured yet.
    const float content = fit.content >= 0.0f ? fit.content : estimate;
    // The lower limit of 1 matters for empty content, since BeginChild reads a height of 0 as
    // "take all the room that is left".
    ImGui::BeginChild(id, ImVec2(0.0f, std::clamp(content, 1.0f, max_height)), false);
}

// The measurement has to happen before EndChild, while the child is still the current window. Both
// cursor positions shift with the scroll offset, so their difference is the full content height
// wherever the area is scrolled to.
void end_fit_area(RescueStep::FitHeight& fit) {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    fit.content = std::max(0.0f, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
    ImGui::EndChild();
}

// How high `n` rows of `row` units stand, with the item spacing between them.
float rows_height(std::size_t n, float row) {
    // Without this, n - 1 would wrap around to a huge unsigned number. Three rows of 16 with a
    // spacing of 4 give 3 * 16 + 2 * 4 = 56.
    if (n == 0) return 0.0f;
    return static_cast<float>(n) * row + static_cast<float>(n - 1) * ImGui::GetStyle().ItemSpacing.y;
}

std::uint32_t log_colour(std::string_view line) {
    // There is no default case, so a compiler can point out a tone added later; Plain leaves the
    // switch and takes the dim colour below.
    switch (rescue::log_tone(line)) {
        case rescue::LogTone::Success: return theme::SUCCESS;
        case rescue::LogTone::Failure: return theme::ERROR;
        case rescue::LogTone::Warning: return theme::WARNING;
        case rescue::LogTone::Plain: break;
    }
    return theme::TEXT_DIM;
}

std::uint32_t operation_colour(std::string_view operation) {
    switch (rescue::operation_tone(operation)) {
        case rescue::OperationTone::Remove: return theme::OPERATION_REMOVE;
        case rescue::OperationTone::Install: return theme::OPERATION_INSTALL;
        case rescue::OperationTone::Upgrade: return theme::OPERATION_UPGRADE;
        case rescue::OperationTone::Other: break;
    }
    return theme::TEXT_DIM;
}

// Selected labels are drawn in the accent colour; the theme's selection fill is a darker
// accent, under which that text would vanish, so these labels sit on a faint accent instead.
class FaintSelection {
public:
    // The destructor pops exactly the two colours pushed here, so the numbers must change
    // together. Inside a child window, the object needs a scope that ends before EndChild, because
    // the colour stack has to be balanced there.
    FaintSelection() {
        ImGui::PushStyleColor(ImGuiCol_Header, theme::color(theme::ACCENT, 0.16f));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, theme::color(theme::ACCENT, 0.28f));
    }
    ~FaintSelection() { ImGui::PopStyleColor(2); }
    // A copy would pop the same two colours a second time.
    FaintSelection(const FaintSelection&) = delete;
    FaintSelection& operator=(const FaintSelection&) = delete;
};

// A button that takes no clicks while `enabled` is false.
bool outline_button(const std::string& label, bool enabled = true) {
    // Called in both cases, with the condition as its argument, so that the EndDisabled below has
    // its partner either way.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = theme::button(label, theme::outline_look());
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace

// =======================================================================================
// The page interface
// =======================================================================================

std::string RescueStep::name() const { return translate("rescue"); }

// Entering the page runs lsblk again and forgets the mounted state, so the device has to be
// mounted again from the page before the repair buttons work.
void RescueStep::on_enter(GlobalState&) { detect_installations(); }

// The page has no finished state; it is left through the return button, which clears rescue_mode.
bool RescueStep::is_complete(const GlobalState&) const { return false; }

// =======================================================================================
// The page
// =======================================================================================

void RescueStep::show(GlobalState& state) {
    // Copied before any button is drawn, so an action clicked in this frame sees the current mode.
    demo_mode = state.demo_mode;
    section_heading(translate("rescue_title"));
    theme::label(translate("rescue_description"), 13.0f, false, theme::TEXT_DIM, true);
    theme::space(10.0f);

    // Both tabs need an installation to work on, so an empty list leaves only the warning and the
    // scan button.
    if (installations.empty()) {
        warning_box(translate("rescue_no_installations"));
        theme::space(6.0f);
        // Everything from "###" on sets the id alone, so the button stays the same widget when the
        // translated text changes.
        if (outline_button(translate("rescue_scan") + "###rescue_scan")) detect_installations();
        return;
    }

    draw_tab_row();
    horizontal_separator(6.0f);
    theme::space(4.0f);
    if (tab == 0)
        draw_chroot_tab();
    else
        draw_history_tab();
    theme::space(12.0f);

    // Tested after the tab was drawn, so a line logged by a click in this frame shows at once.
    if (!log.empty()) {
        horizontal_separator(6.0f);
        theme::space(4.0f);
        theme::label("Log", 11.0f, false, theme::TEXT_DIM, true);
        draw_log();
    }
    theme::space(8.0f);
    // Only the flag changes: a mounted partition stays mounted and the log is kept.
    if (outline_button(translate("rescue_return") + "###rescue_page_return")) state.rescue_mode = false;
}

void RescueStep::draw_tab_row() {
    static constexpr const char* kTabs[] = {"💻  Chroot & GRUB###rescue_tab_chroot",
                                            "📜  Vorna Geçmiş###rescue_tab_history"};
    const float height = ImGui::GetTextLineHeight();
    const FaintSelection faint;
    for (std::size_t t = 0; t < 2; ++t) {
        // Read before the click is handled, so a click switches the content below in this frame,
        // while the highlight follows in the next.
        const bool open = tab == t;
        const std::string label = glyphs::display(kTabs[t]);
        // The last argument leaves out the part from "###" on, so the tab is only as wide as its
        // visible text.
        const ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
        if (t > 0) ImGui::SameLine(0.0f, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::color(open ? theme::ACCENT : theme::TEXT_DIM));
        if (ImGui::Selectable(label.c_str(), open, 0, size)) tab = t;
        ImGui::PopStyleColor();
        // Drawn after each tab; the next tab then joins the line directly, because its SameLine
        // adds no gap.
        vertical_separator(6.0f, height);
    }
}

// --- tab 0: mount, chroot test, GRUB -----------------------------------------------------------

void RescueStep::draw_chroot_tab() {
    theme::space(6.0f);
    theme::label(translate("rescue_detected"), 14.0f, false, theme::TEXT, true);
    theme::space(4.0f);

    ImFont* mono = theme::mono_font();
    // One figure for the height of a row and for the estimate below, so the first frame already
    // comes close to the measured height.
    const float line = mono->FontSize;
    begin_fit_area("##rescue_installations", kInstallationsMaxHeight, rows_height(installations.size(), line),
                   installations_fit_);
    ImGui::PushFont(mono);
    {
        const FaintSelection faint;
        for (std::size_t i = 0; i < installations.size(); ++i) {
            const bool is_selected = selected == i;
            // The rows share one widget label, so the index is what gives each its own id.
            ImGui::PushID(static_cast<int>(i));
            // Saved before the Selectable, which moves the cursor. The row's text is then drawn
            // over the empty widget at this spot, and a "##" in a device name cannot change the
            // id.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (ImGui::Selectable("##installation", is_selected, 0, ImVec2(0.0f, line))) select_installation(i);
            // Drawn with the selection as it was before the click, so a newly chosen row takes the
            // accent colour in the next frame.
            const std::string shown = glyphs::display(installations[i]);
            ImGui::GetWindowDrawList()->AddText(mono, line, at,
                                                theme::color_u32(is_selected ? theme::ACCENT : theme::TEXT),
                                                shown.data(), shown.data() + shown.size());
            ImGui::PopID();
        }
    }
    ImGui::PopFont();
    end_fit_area(installations_fit_);

    theme::space(10.0f);
    // Each click is handled right after its button, so a mount enables the two buttons after
    // it within the same frame.
    if (outline_button("📂  /mnt'a Bağla###rescue_mount", can_mount())) mount_selected();
    ImGui::SameLine();
    // This and the GRUB button run programs inside the root, so they stay off until the mount
    // table has confirmed the device there.
    if (outline_button(translate("rescue_chroot") + "###rescue_chroot", mounted)) test_chroot();
    ImGui::SameLine();
    if (outline_button(translate("rescue_grub") + "###rescue_grub", mounted)) reinstall_grub();
}

// --- tab 1: package history and rollback -------------------------------------------------------

void RescueStep::draw_history_tab() {
    theme::space(6.0f);
    theme::label(translate("rescue_vorna_history_desc"), 12.0f, false, theme::TEXT_DIM, true);
    theme::space(8.0f);

    // vorna is run inside the root; with no confirmed mount, the chroot would enter whatever the
    // directory holds at the moment.
    if (!mounted) {
        warning_box("Önce 'Chroot & GRUB' sekmesinden bölümü /mnt'a bağlayın.");
        return;
    }

    // Noted before the button moves the cursor, because the count beside it is placed relative to
    // the top of the row.
    const float row_top = ImGui::GetCursorPosY();
    const float button_height = theme::button_size(translate("rescue_vorna_history_scan"), theme::outline_look()).y;
    if (outline_button(translate("rescue_vorna_history_scan") + "###rescue_history_scan")) scan_history();
    // Also true after a scan that could not start, in which case the count reads 0.
    if (history.loaded) {
        ImGui::SameLine();
        ImFont* small = theme::font(12.0f);
        // Centres the smaller text on the button: a button 30 high and a text of 12 move it down
        // by 9. The maximum keeps it from rising above the row when the text is the taller one.
        ImGui::SetCursorPosY(row_top + std::max(0.0f, (button_height - small->FontSize) * 0.5f));
        theme::label(std::to_string(history.entries.size()) + " işlem listelendi", 12.0f, false, theme::TEXT_DIM,
                     true);
    }

    if (!history.entries.empty()) {
        theme::space(8.0f);
        draw_history_grid();
        theme::space(10.0f);
        ImGui::BeginDisabled(!can_rollback());
        const bool clicked =
            theme::button(translate("rescue_vorna_takeback") + "###rescue_rollback", theme::accent_look());
        ImGui::EndDisabled();
        // Asked a second time after the click, so a rollback starts only if its conditions still
        // hold; rollback_selected tests them once more against the mount table.
        if (clicked && can_rollback()) rollback_selected();
        if (history.status) {
            theme::space(6.0f);
            // This asks whether a result exists, not whether it was good; the next branch looks at
            // the value. No result gives a plain line, true a success box, false an error box.
            if (!history.success)
                theme::label(*history.status);
            else if (*history.success)
                success_box(*history.status);
            else
                error_box(*history.status);
        }
    } else if (history.status) {
        // Without entries the status can only be the start error or the "empty" message from the
        // scan, so it is shown as a warning.
        theme::space(6.0f);
        warning_box(*history.status);
    }
}

void RescueStep::draw_history_grid() {
    ImFont* mono = theme::mono_font();
    ImFont* body = theme::font(14.0f);
    ImFont* small = theme::font(11.0f);
    const ImVec2 cell_padding(6.0f, 2.0f);  // 12 between columns, 4 between rows
    // The tallest of the three fonts sets the row height. With sizes 13, 14 and 11 and a padding
    // of 2 above and below, a row is 18 high.
    const float row = std::max({mono->FontSize, body->FontSize, small->FontSize}) + 2.0f * cell_padding.y;
    // One row more than there are entries, for the header. Ten entries at 18 give 198, just under
    // the area's limit.
    const float estimate = row * static_cast<float>(history.entries.size() + 1);

    begin_fit_area("##rescue_history_scroll", kHistoryMaxHeight, estimate, history_fit_);
    // Pushed before BeginTable, which reads the padding when the table starts, and popped once the
    // table is closed.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, cell_padding);
    {
        const FaintSelection faint;
        // EndTable belongs only to a BeginTable that returned true, so it stays inside this
        // branch.
        if (ImGui::BeginTable("##vorna_history_grid", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableNextRow();
            for (const char* header : {"#", "Tarih", "İşlem", "Paketler"}) {
                ImGui::TableNextColumn();
                theme::label(header, 14.0f, false, theme::TEXT_DIM, true);
            }
            for (std::size_t i = 0; i < history.entries.size(); ++i) {
                const VornaHistoryEntry& entry = history.entries[i];
                const bool is_selected = history.selected == i;
                // Number and date show the selection; the operation keeps its own colour and the
                // detail stays dim.
                const std::uint32_t marked = is_selected ? theme::ACCENT : theme::TEXT;
                ImGui::TableNextRow();

                ImGui::TableNextColumn();
                ImGui::PushID(static_cast<int>(i));
                // An entry without a number of its own shows 0 here. It can be selected, but the
                // rollback button then stays disabled.
                const std::string number = std::to_string(entry.number);
                const ImVec2 at = ImGui::GetCursorScreenPos();
                // The click area gets the width of the number alone, so a click elsewhere in the
                // row selects nothing.
                const float width = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0.0f, number.c_str()).x;
                if (ImGui::Selectable("##history_number", is_selected, 0, ImVec2(width, mono->FontSize)))
                    select_history(i);
                ImGui::GetWindowDrawList()->AddText(mono, mono->FontSize, at, theme::color_u32(marked), number.c_str());
                ImGui::PopID();

                ImGui::TableNextColumn();
                theme::label(entry.date, 11.0f, false, marked, true);
                ImGui::TableNextColumn();
                theme::label(entry.operation, 14.0f, false, operation_colour(entry.operation), true);
                ImGui::TableNextColumn();
                // Only the text shown is shortened; the entry keeps its full detail.
                theme::label(rescue::shorten_detail(entry.detail), 11.0f, false, theme::TEXT_DIM, true);
            }
            ImGui::EndTable();
        }
    }
    ImGui::PopStyleVar();
    end_fit_area(history_fit_);
}

// --- the log -------------------------------------------------------------------------------------

void RescueStep::draw_log() {
    ImFont* mono = theme::mono_font();
    // Only a guess, because it is taken outside the scroll area, where a scroll bar may later
    // narrow the text and make it wrap sooner. It serves until the first measured height is there.
    const float wrap_guess = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2.0f * kLogMargin);
    // Starts with the margins above and below the text, then adds each line at its wrapped height
    // plus the spacing after it.
    float estimate = 2.0f * kLogMargin;
    for (const std::string& line : log) {
        const std::string shown = glyphs::display(line);
        estimate += mono->CalcTextSizeA(kLogTextSize, FLT_MAX, wrap_guess, shown.data(), shown.data() + shown.size()).y +
                    ImGui::GetStyle().ItemSpacing.y;
    }

    begin_fit_area("##rescue_log", kLogMaxHeight, estimate, log_fit_);
    theme::FrameLook look;
    look.stroke = theme::color_u32(theme::BORDER);
    look.stroke_width = 1.0f;
    look.rounding = 6.0f;
    look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = kLogMargin;
    // Worked out again inside the scroll area, where the room left by a scroll bar is known; the
    // lines below wrap at this width.
    look.content_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2.0f * kLogMargin);
    theme::begin_frame(look);
    for (const std::string& line : log) font_text(mono, kLogTextSize, line, log_colour(line), look.content_width);
    theme::end_frame();
    // New lines always come into view; at the bottom last frame means following too.
    const bool grew = log.size() != log_lines_drawn_;
    // Remembered for the next frame, so added lines scroll the log once and do not hold it at the
    // bottom afterwards.
    log_lines_drawn_ = log.size();
    // Scrolls to the current cursor position, so it has to come after the last line and the
    // frame's end, but before the area is closed. Someone who has scrolled up keeps their place
    // until a new line arrives.
    if (grew || ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    end_fit_area(log_fit_);
}
