/*
 * Draws the sidebar (logo, system labels, page list, theme button) and the row of navigation
 * buttons. The sidebar is measured before it is drawn: entry heights, header and foot are added
 * up, `fit_sidebar` divides the window height between logo and list, and the drawing then follows
 * the same numbers from top to bottom. Any change to a drawn space or size therefore has to be
 * repeated in the matching measurement. Pages are judged by `frame_step` throughout the frame,
 * while button clicks change the shared GlobalState directly or ask the host to close.
 */
#include "ui/sidebar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/host.h"
#include "sys/text.h"
#include "ui/theme.h"

namespace ui {

namespace {

constexpr std::uint32_t kLaterPage = 0x505064;     // red 80, green 80, blue 100
constexpr std::uint32_t kVersionLabel = 0x3C3C5A;  // red 60, green 60, blue 90
// An entry's width inside its margins. `entry_height` wraps at it and `draw_page_entry` hands it
// to the frame, so both must use the same number.
constexpr float kEntryWidth = 175.0f;
constexpr float kLogoWidth = 120.0f;

// The current entry's fill is stored premultiplied (6, 53, 91 at alpha 30); it is shown as
// it would be laid over the sidebar.
ImU32 current_entry_fill() { return theme::over(6, 53, 91, 30, theme::SIDEBAR); }

// A single-line label centred in the sidebar's width (left-aligned and wrapped when too wide).
void centred_label(const std::string& text, float size, bool strong, std::uint32_t rgb) {
    ImFont* f = theme::font(size, strong);
    const std::string shown = glyphs::display(text);
    const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
    const float avail = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    const float left = ImGui::GetWindowContentRegionMin().x;
    ImGui::SetCursorPosX(w < avail ? left + std::floor((avail - w) * 0.5f) : left);
    theme::label(text, size, strong, rgb, true);
}

// Empty when the variable is unset or is not valid UTF-8, so the rest of the drawing code gets
// well-formed text.
std::string desktop_name() {
    const char* raw = std::getenv("XDG_CURRENT_DESKTOP");
    if (!raw || !sys::is_valid_utf8(raw)) return "";
    return raw;
}

// The logo's texture, when there is one that can be shown.
ui::Texture logo_texture(const GlobalState& state) {
    const std::string& uri = state.dark_mode ? state.logo_dark_uri : state.logo_light_uri;
    if (uri.empty()) return {};
    const ui::Texture tex = ui::host().texture(uri);
    // Besides hiding a failed image, this keeps zero out of the divisions in `logo_size`.
    if (!tex || tex.width <= 0.0f || tex.height <= 0.0f) return {};  // unreadable: nothing stands there
    return tex;
}

float sidebar_width() { return ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x; }

// The logo's size: the largest that keeps its aspect ratio within 120 units (or the sidebar's
// width) across and `max_h` down.
ImVec2 logo_size(const ui::Texture& tex, float max_h) {
    const float max_w = std::min(kLogoWidth, sidebar_width());
    // The tighter of the two limits sets the scale. A 240 x 80 logo with 120 across and 600 down
    // gives min(0.5, 7.5), so 120 x 40; with only 20 down it gives 0.25, so 60 x 20. Images
    // smaller than the limits are enlarged.
    const float k = std::min(max_w / tex.width, std::max(1.0f, max_h) / tex.height);
    return ImVec2(std::floor(tex.width * k), std::floor(tex.height * k));
}

void draw_logo(const ui::Texture& tex, const ImVec2& size) {
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMin().x + std::floor((sidebar_width() - size.x) * 0.5f));
    // Read before the Dummy, which reserves the space and moves the cursor on; the draw list
    // paints at screen positions and takes no part in the layout.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddImageRounded(tex.id, p, ImVec2(p.x + size.x, p.y + size.y), ImVec2(0, 0),
                                                ImVec2(1, 1), IM_COL32_WHITE, 8.0f);
}

void draw_separator() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    ImGui::Dummy(ImVec2(w, 6.0f));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 3.0f), ImVec2(p.x + w, p.y + 3.0f),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

constexpr float kEntryMarginX = 10.0f, kEntryMarginY = 5.0f;

// What an entry shows: a marker ("▶" current, "✅" done) and its text, or for a later page
// the text after two blanks.
struct EntryLook {
    // Null for a later page; measuring and drawing both test it to decide whether a marker column
    // exists.
    const char* marker = nullptr;
    std::uint32_t marker_rgb = 0;
    std::string text;
    std::uint32_t text_rgb = 0;
};

// With `frame_step` 2, entries 0 and 1 are done, 2 is current and those from 3 on are later pages.
EntryLook entry_look(const std::string& entry, std::size_t i, std::size_t frame_step) {
    if (i == frame_step) return {"▶", theme::ACCENT, entry, theme::TEXT};
    if (i < frame_step) return {"✅", theme::SUCCESS, entry, theme::TEXT_DIM};
    return {nullptr, 0, "  " + entry, kLaterPage};
}

// The height an entry takes in the list, its spaces included: its text wraps at the entry's
// width after the marker, as theme::label wraps it inside the entry's frame.
float entry_height(const EntryLook& look) {
    ImFont* f = theme::font(14.0f);
    const auto measure = [f](const std::string& text, float wrap) {
        const std::string shown = glyphs::display(text);
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, shown.data(), shown.data() + shown.size());
    };
    float width = kEntryWidth;
    float height = 0.0f;
    if (look.marker) {
        const ImVec2 marker = measure(look.marker, 0.0f);
        // The marker and the gap SameLine leaves come off the text's width: a marker 14 wide with
        // a spacing of 8 leaves 153 of 175.
        width -= marker.x + ImGui::GetStyle().ItemSpacing.x;
        height = marker.y;
    }
    // The wrap width stays at 1 or more because ImGui reads 0 as "do not wrap", which would
    // measure a long name as one line.
    height = std::max(height, measure(look.text, std::max(1.0f, width)).y);
    return kEntryMarginY + height + kEntryMarginY + ImGui::GetStyle().ItemSpacing.y + 2.0f;
}

void draw_page_entry(const EntryLook& entry, bool current) {
    theme::FrameLook look;
    look.fill = current ? current_entry_fill() : 0;
    look.rounding = 6.0f;
    look.margin_left = look.margin_right = kEntryMarginX;
    look.margin_top = look.margin_bottom = kEntryMarginY;
    look.content_width = kEntryWidth;
    theme::begin_frame(look);
    if (entry.marker) {
        theme::label(entry.marker, 14.0f, false, entry.marker_rgb, true);
        ImGui::SameLine();
    }
    theme::label(entry.text, 14.0f, false, entry.text_rgb, true);
    theme::end_frame();
    theme::space(2.0f);
}

constexpr float kFootGap = 6.0f;  // at least this much between the page list and the theme button

// The theme button and the version label at the foot of the sidebar.
struct Foot {
    std::string theme_text;
    theme::ButtonLook look;
    ImVec2 button;
    float label_h = 0.0f;
    // Must mirror `draw_foot`. With a button 28 high and a label of 14 this is 66: in a window 600
    // high the label starts at 574 and the button at 540, so the list has to end by 534.
    float height() const { return kFootGap + button.y + 6.0f + label_h + 12.0f; }
};

Foot foot_for(const GlobalState& state) {
    Foot foot;
    foot.theme_text = state.dark_mode ? "☀ Light" : "🌙 Dark";
    foot.look = theme::default_look();
    foot.look.text_size = 12.0f;
    foot.look.rounding = 6.0f;
    foot.look.min_size = ImVec2(100.0f, 28.0f);
    foot.button = theme::button_size(foot.theme_text, foot.look);
    foot.label_h = theme::font(14.0f)->FontSize;
    return foot;
}

void draw_foot(GlobalState& state, const Foot& foot) {
    const std::string version = "MOLVAR (v4.0.0)";
    const float area_w = sidebar_width();
    const float left = ImGui::GetWindowContentRegionMin().x;

    // Laid out from the bottom edge up; the list above was fitted to leave room for them.
    const float label_y = ImGui::GetWindowHeight() - 12.0f - foot.label_h;
    // In a window too short for everything, the button starts where the list ended instead of
    // covering it, and the label below is pushed down with it.
    const float button_y = std::max(label_y - 6.0f - foot.button.y, ImGui::GetCursorPosY());
    ImGui::SetCursorPos(ImVec2(left + std::floor((area_w - foot.button.x) * 0.5f), button_y));
    if (theme::button(foot.theme_text + "##theme", foot.look)) toggle_theme(state);
    ImGui::SetCursorPosY(std::max(label_y, button_y + foot.button.y + 6.0f));
    centred_label(version, 14.0f, false, kVersionLabel);
}

}  // namespace

// With five pages, step 3 is the execution page and step 4 the finish page. Execution offers
// neither Cancel nor Back, and shows Next only once complete; earlier pages show Next at once but
// enable it only when complete. The finish page gets the struct's defaults. The checks on
// `page_count` come first so that the unsigned subtractions cannot wrap.
NavigationButtons navigation_buttons(std::size_t frame_step, std::size_t page_count, bool complete) {
    NavigationButtons b;
    const bool execution = page_count >= 2 && frame_step == page_count - 2;
    const bool finish = page_count >= 1 && frame_step == page_count - 1;
    if (finish) return b;
    b.cancel = !execution;
    b.back = frame_step != 0 && !execution;
    b.next = !execution || complete;
    b.next_enabled = complete;
    b.next_key = execution ? "finish_next" : "next";
    return b;
}

void toggle_theme(GlobalState& state) {
    state.dark_mode = !state.dark_mode;
    theme::set_palette(state.dark_mode);
    theme::apply(state.dark_mode);
}

// The list is served first and the logo gets what is left. With room 350 and a logo of 80, a list
// of 300 leaves the logo 50; a list of 400 leaves it nothing, gets 350 itself and scrolls.
SidebarFit fit_sidebar(float panel_h, float fixed_h, float logo_h, float list_h) {
    SidebarFit fit;
    const float room = std::max(0.0f, panel_h - fixed_h);
    fit.logo_h = std::clamp(room - list_h, 0.0f, std::max(0.0f, logo_h));
    // A logo squeezed below the minimum is dropped whole, and its share goes back to the list in
    // the next line.
    if (fit.logo_h < kMinLogoHeight) fit.logo_h = 0.0f;
    fit.list_h = std::min(std::max(0.0f, list_h), room - fit.logo_h);
    fit.list_scrolls = fit.list_h < list_h;
    return fit;
}

void draw_sidebar(GlobalState& state, const StepList& steps, std::size_t frame_step) {
    const float gap = ImGui::GetStyle().ItemSpacing.y;  // after every item
    const std::string os_name = translate("os_name");
    const std::string desktop = desktop_name() + " Desktop";

    std::vector<EntryLook> entries;
    float list_h = 0.0f;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        entries.push_back(entry_look(std::to_string(i + 1) + ". " + steps[i]->name(), i, frame_step));
        list_h += entry_height(entries.back());
    }
    const Foot foot = foot_for(state);
    const ui::Texture logo = logo_texture(state);
    // Adds up the fixed parts in the order they are drawn below: spaces count bare, while labels,
    // separator and logo each bring one item gap. The logo's own height is left out because
    // `fit_sidebar` hands it out.
    const float header_h = 20.0f + (logo ? gap : 0.0f) + 8.0f + theme::font(16.0f, true)->FontSize + gap +
                           theme::font(14.0f)->FontSize + gap + 16.0f + 6.0f + gap + 12.0f;
    const float panel_h = ImGui::GetWindowHeight();
    // Measured against the whole panel to learn the height the logo would like; it is sized again
    // below with the height it was granted.
    const float logo_h = logo ? logo_size(logo, panel_h).y : 0.0f;
    const SidebarFit fit = fit_sidebar(panel_h, header_h + foot.height(), logo_h, list_h);

    theme::space(20.0f);
    if (fit.logo_h > 0.0f) draw_logo(logo, logo_size(logo, fit.logo_h));
    theme::space(8.0f);
    centred_label(os_name, 16.0f, true, theme::TEXT_DIM);
    centred_label(desktop, 14.0f, false, theme::TEXT_DIM);

    theme::space(16.0f);
    draw_separator();
    theme::space(12.0f);

    // Only a list too long for the window scrolls; it then keeps the current page in view
    // each time the page changes.
    static std::size_t shown_step = SIZE_MAX;
    if (fit.list_scrolls) ImGui::BeginChild("##page_list", ImVec2(0.0f, fit.list_h), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        draw_page_entry(entries[i], i == frame_step);
        // Runs right after the entry is drawn, since SetScrollHereY aims at the current cursor
        // position. Doing it only on a page change leaves the user free to scroll in between.
        if (fit.list_scrolls && i == frame_step && shown_step != frame_step) ImGui::SetScrollHereY(0.5f);
    }
    if (fit.list_scrolls) ImGui::EndChild();
    // Forgetting the step while everything fits makes the list jump to the current page again if
    // it later has to scroll.
    shown_step = fit.list_scrolls ? frame_step : SIZE_MAX;

    draw_foot(state, foot);
}

void draw_navigation_bar(GlobalState& state, const StepList& steps, std::size_t frame_step) {
    const std::size_t n = steps.size();
    // The bounds check guards the indexing; with no steps, or an index past the end, the page
    // counts as incomplete.
    const bool complete = frame_step < n && steps[frame_step]->is_complete(state);
    const NavigationButtons nav = navigation_buttons(frame_step, n, complete);
    const float row_y = ImGui::GetCursorPosY();
    const float row_h = 32.0f;
    const float left = ImGui::GetWindowContentRegionMin().x;

    if (nav.cancel) {
        ImGui::SetCursorPos(ImVec2(left + 8.0f, row_y));
        if (theme::button(translate("cancel") + "##cancel", theme::outline_look())) ui::host().close();
    }

    // Right to left: space, Next, space, Back.
    float right = ImGui::GetWindowContentRegionMax().x - 8.0f;
    if (nav.next) {
        const theme::ButtonLook look = nav.next_enabled ? theme::accent_look() : theme::outline_look();
        const std::string text = translate(nav.next_key) + "##next";
        const ImVec2 size = theme::button_size(text, look);
        // `right` is the left edge of the last button placed. From 792, a Next 90 wide starts at
        // 702, and a Back 80 wide then starts at 702 - 8 - 80 = 614.
        right -= size.x;
        ImGui::SetCursorPos(ImVec2(right, row_y + std::floor((row_h - size.y) * 0.5f)));
        // ImGui needs each BeginDisabled matched by an EndDisabled, so the pair runs whether or
        // not the button is enabled.
        ImGui::BeginDisabled(!nav.next_enabled);
        if (theme::button(text, look)) state.current_step += 1;
        ImGui::EndDisabled();
    }
    if (nav.back) {
        const theme::ButtonLook look = theme::outline_look();
        const std::string text = translate("back") + "##back";
        const ImVec2 size = theme::button_size(text, look);
        right -= 8.0f + size.x;
        ImGui::SetCursorPos(ImVec2(right, row_y + std::floor((row_h - size.y) * 0.5f)));
        // Back is not offered on step 0, which keeps this from stepping below the first page.
        if (theme::button(text, look)) state.current_step -= 1;
    }
    ImGui::SetCursorPosY(row_y + row_h);
    // Moving the cursor alone submits no item; the empty Dummy makes the window's content reach
    // the end of the row.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace ui
