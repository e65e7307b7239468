/*
 * Draws the error screen in one top-to-bottom pass per frame: mark, title, message, an optional
 * log with its copy button, then quit and retry. Clicks change the screen's own state or set the
 * caller's flags; a button's label is built before its click is tested, so a new label shows in
 * the next frame. Items are measured first and centred from that width, so measuring and drawing
 * must agree on font, size and displayed text. log_panel takes its colouring as a callback, here
 * error_line_colour.
 */
#include "ui/error_screen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "i18n/i18n.h"
#include "platform/host.h"
#include "ui/glyphs.h"
#include "ui/theme.h"

// =======================================================================================
// Line colours and the copied notice
// =======================================================================================

namespace {

// Only ASCII letters have lower-case forms among "hata" and "error", and no other character
// lower-cases to one of them, so an ASCII fold finds exactly what a full Unicode fold finds.
bool contains_folded(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < word.size() && match; ++j) {
            char c = text[i + j];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            // word is compared as given, so callers must pass it in lower case.
            match = c == word[j];
        }
        if (match) return true;
    }
    return false;
}

}  // namespace

std::uint32_t error_line_colour(std::string_view line) {
    using namespace error_colours;
    if (line.starts_with("✗")) return kRed;
    // Tested before the check mark, so a line such as "✓ 0 errors" is red, not green.
    if (contains_folded(line, "hata") || contains_folded(line, "error")) return kRed;
    if (line.starts_with("✓")) return kGreen;
    if (line.starts_with("▶")) return kAccent;
    if (line.starts_with("⚠")) return kOrange;
    return kNeutral;
}

bool ErrorScreen::count_down() {
    if (!copied || copied_frames == 0) return false;
    // From 1 this clears the notice and still returns true, so the caller asks for one more
    // repaint. A notice with copied_frames at 0 is left standing.
    if (--copied_frames == 0) copied = false;
    return true;
}

bool ErrorScreen::copy_log() {
    // While the notice stands, a further click copies nothing and does not restart the countdown.
    if (copied) return false;
    platform::host().set_clipboard(joined_log());
    copied = true;
    copied_frames = kCopiedFrames;
    return true;
}

// Joins the lines as logged, not in their displayed form, with no line feed after the last.
std::string ErrorScreen::joined_log() const {
    std::string r;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (i) r += '\n';
        r += log[i];
    }
    return r;
}

// =======================================================================================
// Shared drawing pieces
// =======================================================================================

namespace ui {

namespace {

constexpr float kLogMargin = 10.0f;
constexpr float kLogRounding = 6.0f;

ImVec2 text_size_at(ImFont* f, float size, const std::string& shown, float wrap = 0.0f) {
    return f->CalcTextSizeA(size, FLT_MAX, wrap, shown.data(), shown.data() + shown.size());
}

}  // namespace

// Measures the same displayed string in the same font as sized_text draws, so a width taken here
// fits when centring.
float sized_text_width(const std::string& text, float size, bool strong) {
    const std::string shown = glyphs::display(text);
    return text_size_at(theme::font(size, strong), size, shown).x;
}

void sized_text(const std::string& text, float size, std::uint32_t rgb, bool strong) {
    const std::string shown = glyphs::display(text);
    ImFont* f = theme::font(size, strong);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 extent = text_size_at(f, size, shown);
    ImGui::GetWindowDrawList()->AddText(f, size, at, theme::color_u32(rgb), shown.data(), shown.data() + shown.size());
    // The draw list does not move the layout cursor; the dummy item claims the space so that what
    // follows lands below.
    ImGui::Dummy(extent);
}

// Breaks text into lines no wider than width where it can. The pairs in lines point into t.shown,
// so they hold only while that string stays unchanged and in place.
CentredText layout_centred(const std::string& text, float size, float width) {
    CentredText t;
    t.shown = glyphs::display(text);
    t.font = theme::font(size);
    t.size = size;
    // Wrapping works at the font's own size times a scale: text of 28 in a font of 14 needs 2.
    const float scale = size / t.font->FontSize;
    const char* s = t.shown.data();
    const char* end = s + t.shown.size();
    while (s < end) {
        const char* nl = std::find(s, end, '\n');
        if (s == nl) t.lines.emplace_back(s, s);
        while (s < nl) {
            const char* wrap = t.font->CalcWordWrapPositionA(scale, s, nl, std::max(1.0f, width));
            if (wrap <= s) {  // one glyph wider than the column: it stands alone on its line
                // Takes one whole UTF-8 character, skipping continuation bytes (10xxxxxx); without
                // this step s would not advance and the loop would not end.
                wrap = s + 1;
                while (wrap < nl && (static_cast<unsigned char>(*wrap) & 0xC0) == 0x80) ++wrap;
            }
            // Blanks at a break are cut on both sides, as they would push the line off centre.
            const char* trimmed = wrap;
            while (trimmed > s && (trimmed[-1] == ' ' || trimmed[-1] == '\t')) --trimmed;
            t.lines.emplace_back(s, trimmed);
            s = wrap;
            while (s < nl && (*s == ' ' || *s == '\t')) ++s;
        }
        // A line feed at the very end adds no further line, while "a\n\nb" makes three, the middle
        // one empty.
        s = nl < end ? nl + 1 : end;
    }
    t.height = static_cast<float>(t.lines.size()) * size;
    return t;
}

void draw_centred(const CentredText& t, float x0, float width, std::uint32_t rgb) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float y = at.y;
    for (const auto& [b, e] : t.lines) {
        const float w = t.font->CalcTextSizeA(t.size, FLT_MAX, 0.0f, b, e).x;
        // Rounded down to a whole pixel: x0 10, width 100 and w 41 give 39.5, so 39.
        dl->AddText(t.font, t.size, ImVec2(std::floor(x0 + (width - w) * 0.5f), y), theme::color_u32(rgb), b, e);
        y += t.size;
    }
    ImGui::Dummy(ImVec2(width, t.height));
}


void log_panel(const LogPanel& panel, const std::vector<std::string>& lines) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = std::max(panel.width, 2 * kLogMargin + 1.0f);

    // The height of everything inside, measured before drawing so the area is exactly as high
    // as its content from the first frame on.
    auto content_height = [&](float wrap) {
        // Margins plus lines plus the gaps between them: three lines of 13 with a spacing of 4
        // need 20 + 39 + 8 = 67.
        float h = 2 * kLogMargin;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string shown = glyphs::display(lines[i]);
            h += ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, wrap).y;
            if (i + 1 < lines.size()) h += style.ItemSpacing.y;
        }
        return h;
    };
    float wrap = width - 2 * kLogMargin;
    float needed = content_height(wrap);
    const bool scrolls = needed > panel.max_height;
    if (scrolls) {
        // The scroll bar takes width from the text, so lines may wrap more often; the height is
        // measured again with the narrower wrap.
        wrap = std::max(1.0f, wrap - style.ScrollbarSize);
        needed = content_height(wrap);
    }
    const float height = std::min(needed, panel.max_height);

    ImGui::BeginChild(panel.id, ImVec2(width, height), false);
    theme::FrameLook look;
    look.fill = theme::color_u32(panel.background);
    look.rounding = kLogRounding;
    look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = kLogMargin;
    // Must equal the wrap used for measuring, or the area no longer fits its content.
    look.content_width = wrap;
    theme::begin_frame(look);
    for (const std::string& line : lines) {
        const std::string shown = glyphs::display(line);
        // The colour callback sees the line as logged, before glyphs::display; without a callback
        // the normal text colour applies.
        ImGui::PushStyleColor(ImGuiCol_Text, theme::color(panel.colour ? panel.colour(line) : theme::TEXT));
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        ImGui::PopStyleColor();
    }
    theme::end_frame();
    // Measured against last frame's extent: at the bottom then means new lines are followed.
    if (panel.follow_end && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

}  // namespace ui

// =======================================================================================
// The screen
// =======================================================================================

namespace {

constexpr float kColumnWidth = 560.0f;

// Moves the cursor so an item of width `w` stands in the middle of the column.
void centre(float x0, float avail, float w) { ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - w) * 0.5f)); }

// Works out a button's width before it is drawn. Text from "##" on is ImGui's hidden ID part and
// is left out; FramePadding is read from the current style, so a pushed padding has to be in force
// already.
float look_width(const std::string& text, const theme::ButtonLook& look) {
    const std::string shown = glyphs::display(text);
    const std::size_t cut = shown.find("##");
    const std::string visible = cut == std::string::npos ? shown : shown.substr(0, cut);
    ImFont* f = theme::font(look.text_size);
    const float t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, visible.data(), visible.data() + visible.size()).x;
    return std::max(t + 2 * ImGui::GetStyle().FramePadding.x, look.min_size.x);
}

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

// Draws one frame. retry and quit are only set to true here, so the caller has to clear them.
void ErrorScreen::show(bool& retry, bool& quit) {
    using namespace error_colours;
    // The countdown is in frames; pacing them at display rate keeps it about two seconds long.
    if (count_down()) platform::host().request_repaint_after(std::chrono::milliseconds(16));

    theme::space(24.0f);
    const float x0 = ImGui::GetCursorPosX();
    const float avail = ImGui::GetContentRegionAvail().x;

    const std::string mark = "✗";
    centre(x0, avail, ui::sized_text_width(mark, 56.0f));
    ui::sized_text(mark, 56.0f, kRed);
    theme::space(10.0f);

    centre(x0, avail, std::min(avail, ui::sized_text_width(title, 22.0f)));
    ui::sized_text(title, 22.0f, theme::TEXT);
    theme::space(6.0f);

    // The message box, as wide as the column (the column narrower than 560 when the area is).
    {
        constexpr float margin = 12.0f;
        // With avail 800 the text gets 560 and the frame 584; with avail 400 they are 376 and 400.
        const float inner = std::max(1.0f, std::min(avail - 2 * margin, kColumnWidth));
        theme::FrameLook look;
        look.fill = theme::color_u32(kRed, 18.0f / 255.0f);
        look.stroke = theme::color_u32(kRed);
        look.stroke_width = 1.0f;
        look.rounding = 8.0f;
        look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = margin;
        look.content_width = inner;
        centre(x0, avail, inner + 2 * margin);
        theme::begin_frame(look);
        theme::label(message, 14.0f, false, kRed, true);
        theme::end_frame();
    }

    theme::space(16.0f);
    {
        // ImGui takes the ID from "###" on, so the button keeps its identity while its label
        // changes.
        const std::string toggle = translate(show_log ? "error_hide_log" : "error_show_log") + "###error_log_toggle";
        const theme::ButtonLook look = theme::default_look();
        centre(x0, avail, look_width(toggle, look));
        if (theme::button(toggle, look)) show_log = !show_log;
    }

    if (show_log) {
        theme::space(6.0f);
        // With the panel's margins of 10 on each side, 20 more leaves the text the full column
        // width; the clamp to avail below keeps the panel inside the area.
        const float width = std::min(avail, kColumnWidth) + 20.0f;
        ui::LogPanel panel;
        panel.id = "##error_log";
        panel.background = kLogBackground;
        panel.width = std::min(width, avail);
        panel.max_height = 180.0f;
        panel.colour = error_line_colour;
        centre(x0, avail, panel.width);
        ui::log_panel(panel, log);

        theme::space(6.0f);
        const std::string copy = translate(copied ? "error_copied" : "error_copy_log") + "###error_copy";
        theme::ButtonLook look = theme::default_look();
        look.text_size = 13.0f;
        // Pushed before look_width, which reads the padding, and popped after the button so that
        // both see the same value.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 2.0f));
        centre(x0, avail, look_width(copy, look));
        if (theme::button(copy, look)) copy_log();
        ImGui::PopStyleVar();
    }

    theme::space(20.0f);
    // Places both buttons as a row 296 wide: with avail 600 it starts 152 past x0, and with avail
    // below 296 at x0.
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - 296.0f) * 0.5f));
    if (theme::button(translate("error_quit") + "###error_quit", filled_look(kDarkRed, kRed))) quit = true;
    ImGui::SameLine(0.0f, 16.0f);
    if (theme::button(translate("error_retry") + "###error_retry", filled_look(kAccent, kAccent))) retry = true;
}
