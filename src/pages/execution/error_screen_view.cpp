// The error screen drawn, and its copy button, which hands the log to the window's clipboard.
#include <algorithm>
#include <cfloat>

#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/execution/error_screen.h"
#include "ui/host.h"
#include "ui/glyphs.h"
#include "ui/text_blocks.h"
#include "ui/theme.h"

// =======================================================================================
// The screen
// =======================================================================================

namespace {

// Upper limit for the message's text width, and the base from which the log panel's width is
// derived.
constexpr float kColumnWidth = 560.0f;

// Moves the cursor so an item of width `w` stands in the middle of the column.
void centre(float x0, float avail, float w) { ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - w) * 0.5f)); }

// The width a button will take, needed before it is drawn so that it can be centred. ImGui does
// not show what follows "##", so the text is cut there before measuring. A text 80 wide with a
// side padding of 6 gives 92, which a minimum width of 100 raises to 100.
float look_width(const std::string& text, const theme::ButtonLook& look) {
    const std::string shown = glyphs::display(text);
    const std::size_t cut = shown.find("##");
    const std::string visible = cut == std::string::npos ? shown : shown.substr(0, cut);
    ImFont* f = theme::font(look.text_size);
    const float t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, visible.data(), visible.data() + visible.size()).x;
    return std::max(t + 2 * ImGui::GetStyle().FramePadding.x, look.min_size.x);
}

// The pressed look fills with the stroke colour. Retry passes one colour for both, so its fill
// stays the same when pressed.
theme::ButtonLook filled_look(std::uint32_t fill, std::uint32_t stroke) {
    theme::ButtonLook l;
    l.rest = {fill, 1.0f, stroke, 1.0f, theme::WHITE};
    l.hovered = {fill, 1.0f, theme::WHITE, 1.5f, theme::WHITE};
    l.pressed = {stroke, 1.0f, stroke, 2.0f, theme::WHITE};
    l.rounding = 6.0f;
    l.min_size = ImVec2(100, 32);
    return l;
}


}  // namespace

void ErrorScreen::show(bool& retry, bool& quit) {
    // The countdown is in frames; pacing them at display rate keeps it about two seconds long.
    if (count_down()) ui::host().request_repaint_after(std::chrono::milliseconds(16));

    theme::space(24.0f);
    // Taken once, so every later item is centred against the same left edge and width.
    const float x0 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;

    const std::string mark = "✗";
    centre(x0, avail, ui::sized_text_width(mark, 56.0f));
    ui::sized_text(mark, 56.0f, theme::ERROR);
    theme::space(10.0f);

    centre(x0, avail, std::min(avail, ui::sized_text_width(title, 22.0f)));
    ui::sized_text(title, 22.0f, theme::TEXT);
    theme::space(6.0f);

    // The message box, as wide as the column (the column narrower than 560 when the area is).
    {
        constexpr float margin = 12.0f;
        // With 800 available the text gets 560 and the box 584; with 400 it gets 376 and the box
        // fills all 400. The floor of 1 keeps the width positive in a very narrow area.
        const float inner = std::max(1.0f, std::min(avail - 2 * margin, kColumnWidth));
        theme::FrameLook look;
        look.fill = theme::color_u32(theme::ERROR, 18.0f / 255.0f);
        look.stroke = theme::color_u32(theme::ERROR);
        look.stroke_width = 1.0f;
        look.rounding = 8.0f;
        look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = margin;
        look.content_width = inner;
        centre(x0, avail, inner + 2 * margin);
        theme::begin_frame(look);
        theme::label(message, 14.0f, false, theme::ERROR, true);
        theme::end_frame();
    }

    theme::space(16.0f);
    {
        // ImGui derives the identity from the "###" part alone, so the button stays the same item
        // when its label switches between show and hide.
        const std::string toggle = translate(show_log ? "error_hide_log" : "error_show_log") + "###error_log_toggle";
        const theme::ButtonLook look = theme::default_look();
        centre(x0, avail, look_width(toggle, look));
        if (theme::button(toggle, look)) show_log = !show_log;
    }

    if (show_log) {
        theme::space(6.0f);
        // An area of 800 gives a panel of 580; an area of 500 gives 520, which the cap below
        // brings back to 500.
        const float width = std::min(avail, kColumnWidth) + 20.0f;
        ui::LogPanel panel;
        panel.id = "##error_log";
        panel.background = theme::ERROR_LOG_BACKGROUND;
        panel.width = std::min(width, avail);
        panel.max_height = 180.0f;
        panel.colour = error_line_colour;
        centre(x0, avail, panel.width);
        ui::log_panel(panel, log);

        theme::space(6.0f);
        const std::string copy = translate(copied ? "error_copied" : "error_copy_log") + "###error_copy";
        theme::ButtonLook look = theme::default_look();
        look.text_size = 13.0f;
        // Pushed before look_width, which reads the frame padding from the current style; measured
        // earlier, the button would be centred for the wrong width.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 2.0f));
        centre(x0, avail, look_width(copy, look));
        // The result can be dropped: copy_log itself ignores a click while the notice is up, and
        // the label follows `copied` on the next frame.
        if (theme::button(copy, look)) copy_log();
        ImGui::PopStyleVar();
    }

    theme::space(20.0f);
    // Centres the two buttons on a fixed width of 296, not on their measured labels: in an area of
    // 800 the row starts 252 from the left edge.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - 296.0f) * 0.5f));
    if (theme::button(translate("error_quit") + "###error_quit", filled_look(theme::ERROR_DARK, theme::ERROR)))
        quit = true;
    ImGui::SameLine(0.0f, 16.0f);
    if (theme::button(translate("error_retry") + "###error_retry", filled_look(theme::ACCENT, theme::ACCENT)))
        retry = true;
}

bool ErrorScreen::copy_log() {
    // A second click during the notice neither copies again nor restarts its countdown.
    if (copied) return false;
    ui::host().set_clipboard(joined_log());
    copied = true;
    copied_frames = kCopiedFrames;
    return true;
}
