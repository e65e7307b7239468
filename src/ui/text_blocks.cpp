/*
 * Measures and draws text at chosen sizes, centres wrapped lines in a column, and shows a log in a
 * scrolling child window. Text first passes through glyphs::display(), and measuring and drawing
 * work on that form so that both agree. layout_centred() splits the text into lines and
 * draw_centred() paints them, while log_panel() measures its lines to fix the area's height before
 * it draws them inside a theme frame.
 */
#include "ui/text_blocks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "ui/glyphs.h"
#include "ui/theme.h"

namespace ui {

namespace {

constexpr float kLogMargin = 10.0f;
constexpr float kLogRounding = 6.0f;

// A `wrap` of 0 means no wrapping; line breaks in the text still start new lines.
ImVec2 text_size_at(ImFont* f, float size, const std::string& shown, float wrap = 0.0f) {
    return f->CalcTextSizeA(size, FLT_MAX, wrap, shown.data(), shown.data() + shown.size());
}

}  // namespace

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
    // AddText() does not move the cursor, so an item of the measured size makes the text count in
    // the layout.
    ImGui::Dummy(extent);
}

CentredText layout_centred(const std::string& text, float size, float width) {
    CentredText t;
    // The pairs in `lines` point into this string, so it must be filled before the loop and stay
    // unchanged while the lines are in use.
    t.shown = glyphs::display(text);
    t.font = theme::font(size);
    t.size = size;
    // The wrap function expects a scale relative to the font's own size: 13 from a font of 16 is
    // 0.8125.
    const float scale = size / t.font->FontSize;
    const char* s = t.shown.data();
    const char* end = s + t.shown.size();
    while (s < end) {
        const char* nl = std::find(s, end, '\n');
        // An empty line keeps its place, so "a\n\nb" gives three lines; a break at the very end
        // adds none.
        if (s == nl) t.lines.emplace_back(s, s);
        while (s < nl) {
            const char* wrap = t.font->CalcWordWrapPositionA(scale, s, nl, std::max(1.0f, width));
            if (wrap <= s) {  // one glyph wider than the column: it stands alone on its line
                // Moves past a whole UTF-8 character, whose following bytes have the form
                // 10xxxxxx, and guarantees that the loop advances.
                wrap = s + 1;
                while (wrap < nl && (static_cast<unsigned char>(*wrap) & 0xC0) == 0x80) ++wrap;
            }
            // Blanks left at the break would count in the line's width and shift its visible text
            // to the left.
            const char* trimmed = wrap;
            while (trimmed > s && (trimmed[-1] == ' ' || trimmed[-1] == '\t')) --trimmed;
            t.lines.emplace_back(s, trimmed);
            s = wrap;
            while (s < nl && (*s == ' ' || *s == '\t')) ++s;
        }
        s = nl < end ? nl + 1 : end;
    }
    // Lines are exactly `size` apart, here and in draw_centred(): three lines at 13 are 39 high.
    t.height = static_cast<float>(t.lines.size()) * size;
    return t;
}

void draw_centred(const CentredText& t, float x0, float width, std::uint32_t rgb) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    float y = at.y;
    for (const auto& [b, e] : t.lines) {
        const float w = t.font->CalcTextSizeA(t.size, FLT_MAX, 0.0f, b, e).x;
        dl->AddText(t.font, t.size, ImVec2(std::floor(x0 + (width - w) * 0.5f), y), theme::color_u32(rgb), b, e);
        y += t.size;
    }
    ImGui::Dummy(ImVec2(width, t.height));
}


void log_panel(const LogPanel& panel, const std::vector<std::string>& lines) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // At least 21, so that 1 remains for the text between the two margins.
    const float width = std::max(panel.width, 2 * kLogMargin + 1.0f);

    // The height of everything inside, measured before drawing so the area is exactly as high
    // as its content from the first frame on.
    auto content_height = [&](float wrap) {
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
        // The scroll bar takes width from the text, which may then wrap into more lines, so the
        // height is measured again. Narrower text never gets shorter, so `scrolls` remains right.
        wrap = std::max(1.0f, wrap - style.ScrollbarSize);
        needed = content_height(wrap);
    }
    const float height = std::min(needed, panel.max_height);

    // EndChild() has to be called whatever this returns, so the result is not used.
    ImGui::BeginChild(panel.id, ImVec2(width, height), false);
    theme::FrameLook look;
    look.fill = theme::color_u32(panel.background);
    look.rounding = kLogRounding;
    look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = kLogMargin;
    look.content_width = wrap;
    theme::begin_frame(look);
    for (const std::string& line : lines) {
        const std::string shown = glyphs::display(line);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::color(panel.colour ? panel.colour(line) : theme::TEXT));
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        ImGui::PopStyleColor();
    }
    // Closed before scrolling, so that the end scrolled to includes the frame's bottom margin.
    theme::end_frame();
    // Measured against last frame's extent: at the bottom then means new lines are followed.
    if (panel.follow_end && ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

}  // namespace ui
