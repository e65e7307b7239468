/*
 * Draws the closing page of the installer with ImGui: a large check mark, a title, a description
 * and two centred buttons. FinishStep::show runs the whole page once a frame, measuring the column
 * first and handing its left edge and width to the helpers, which place each item from those two
 * numbers. Labels are measured and painted by hand on the window's draw list, while buttons go
 * through the theme with a look built anew for each frame. A click on the first button calls the
 * replaceable restart member, which is request_restart by default; a click on the second asks the
 * host to close the window.
 */
#include "pages/finish_step.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/host.h"
#include "sys/process.h"
#include "ui/glyphs.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

// Puts the cursor so that an item `width` wide stands in the middle of the page.
void center(float width, float left, float avail) { ImGui::SetCursorPosX(left + std::max(0.0f, (avail - width) / 2.0f)); }

// A label at exactly `size` points, centred: the atlas bakes a few sizes only, so larger ones
// are drawn scaled from the nearest.
void centered_label(const std::string& text, float size, std::uint32_t rgb, float left, float avail) {
    // Measuring and drawing both use this converted text, so the computed width belongs to exactly
    // the glyphs that are painted.
    const std::string shown = glyphs::display(text);
    ImFont* font = theme::font(size);
    // FLT_MAX and a wrap width of 0 keep the text on one line, however long it is. The measurement
    // takes the requested size rather than the font's baked size, so it matches the scaled drawing
    // below.
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size());
    // A text 300 wide in a column of 800 starts 250 to the right of the column's edge; one wider
    // than the column starts at the edge itself.
    center(std::min(avail, extent.x), left, avail);
    // Read only after the centring has moved the cursor. The draw list works in screen
    // coordinates, whereas the centring sets a position inside the window, so the two must not be
    // mixed.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, size, pos, theme::color_u32(theme::text_rgb(rgb)), shown.data(),
                                        shown.data() + shown.size());
    // Painting on the draw list does not move ImGui's cursor. This empty item claims the text's
    // area, so that the next item lands below the label instead of on top of it.
    ImGui::Dummy(extent);
}

// The filled look of the main action: the accent colour at rest, a white second colour under the
// pointer and the darker accent while pressed. It is built on each call, not stored, because the
// theme's colours may change between frames.
theme::ButtonLook restart_look() {
    theme::ButtonLook look;
    look.rest = {theme::ACCENT, 1.0f, theme::ACCENT, 1.0f, theme::WHITE};
    look.hovered = {theme::ACCENT, 1.0f, theme::WHITE, 1.0f, theme::WHITE};
    look.pressed = {theme::ACCENT_DARK, 1.0f, theme::ACCENT, 1.0f, theme::WHITE};
    look.rounding = 6.0f;
    look.min_size = ImVec2(200.0f, 44.0f);
    return look;
}

// The quieter look of the second action: its first colour has opacity 0 at rest, so the page shows
// through until the pointer is over it. Its minimum width of 200 equals that of the restart look,
// so two short labels give buttons of equal width, while the height of 36 against 44 keeps this
// one less prominent.
theme::ButtonLook live_look() {
    theme::ButtonLook look;
    look.rest = {0, 0.0f, theme::BORDER, 1.0f, theme::TEXT_DIM};
    look.hovered = {theme::hover_fill(), 1.0f, theme::BORDER, 1.0f, theme::TEXT};
    look.pressed = {theme::ACCENT_DARK, 1.0f, theme::BORDER, 1.0f, theme::WHITE};
    look.rounding = 6.0f;
    look.min_size = ImVec2(200.0f, 36.0f);
    return look;
}

// Returns true in the frame in which the button is clicked. The id is a fixed word and not the
// translated text, so two buttons whose translations happen to be equal still count as different
// items.
bool centered_button(const char* id, const std::string& text, const theme::ButtonLook& look, float left, float avail) {
    // The width must be asked for with the same text and look that are drawn below, otherwise the
    // button would stand off centre. With a width of 200 in a column of 800 it starts 300 from the
    // left edge.
    center(theme::button_size(text, look).x, left, avail);
    ImGui::PushID(id);
    const bool clicked = theme::button(text, look);
    // Must be reached on every path after the push, since ImGui's id stack has to be balanced;
    // this is why the click is kept in a variable and returned afterwards.
    ImGui::PopID();
    return clicked;
}

}  // namespace

// The result tells only whether the command could be started, not whether the machine will really
// go down. This is the default of FinishStep::restart, so another function put there replaces it
// without a change to the page.
bool request_restart() { return sys::spawn_detached("systemctl", {"reboot"}); }

std::string FinishStep::name() const { return translate("finish"); }

// Both buttons act at once, within the frame of the click. The restart member is tested before it
// is called because calling an empty std::function throws; with an empty one the button is still
// drawn but does nothing.
void FinishStep::show(GlobalState&) {
    theme::space(32.0f);
    // Taken once, before any item is placed, because the centring moves the cursor sideways. All
    // labels and buttons share these two values and so stand on the same axis.
    const float left = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;

    // U+2714 is the heavy check mark. It is drawn as text at 72 points, so it takes the same path
    // as the title, including the scaling from the nearest baked size.
    centered_label("\u2714", 72.0f, theme::SUCCESS, left, avail);
    theme::space(16.0f);
    centered_label(translate("finish_title"), 24.0f, theme::TEXT, left, avail);
    theme::space(8.0f);
    centered_label(translate("finish_description"), 14.0f, theme::TEXT_DIM, left, avail);
    theme::space(32.0f);

    // Colours are read at every frame, so the page follows a theme switch.
    if (centered_button("restart", translate("finish_restart"), restart_look(), left, avail) && restart) restart();
    theme::space(12.0f);
    // Closing goes through the host and leaves the installed system and the running desktop alone;
    // no command is started here.
    if (centered_button("live", translate("finish_live"), live_look(), left, avail)) ui::host().close();
}

// The page has nothing to fill in or wait for, so it counts as complete whatever the state holds.
bool FinishStep::is_complete(const GlobalState&) const { return true; }
