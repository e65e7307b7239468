#include "ui/widgets.h"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/glyphs.h"

// =======================================================================================
// Wizard pages: choice lists, headings, text fields, frames and label grids
// =======================================================================================

namespace {

// Where ImGui::Selectable puts its text: the cursor, lowered to the line's text baseline.
ImVec2 selectable_text_pos() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return ImVec2(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
}

// The colour of the text of the selectable drawn last: ImGui fills it with the selection
// fill while it is selected and not hovered, or pressed.
ImU32 selectable_text_colour(bool selected, ImU32 usual) {
    const bool hovered = ImGui::IsItemHovered();
    const bool on_fill = (ImGui::IsItemActive() && hovered) || (selected && !hovered);
    return on_fill ? ImGui::GetColorU32(theme::color(theme::selected_text_rgb())) : usual;
}

// Text over the selectable drawn last, clipped to it.
void paint_selectable_text(ImVec2 at, ImU32 colour, const char* begin, const char* end) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec4 clip(min.x, min.y, max.x, max.y);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, colour, begin, end, 0.0f, &clip);
}

}  // namespace

int string_choice_items_index(std::string& value, const std::vector<std::string>& items) {
    int chosen = -1;
    const float line = ImGui::GetTextLineHeight();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const bool selected = value == item;
        ImGui::PushID(static_cast<int>(i));
        // The entry has no label of its own: ImGui would read "##" in a text as the start
        // of an id, so the text is painted over the entry as plain characters.
        const ImVec2 text_pos = ImGui::GetCursorScreenPos();
        const ImU32 usual = ImGui::GetColorU32(ImGuiCol_Text);
        if (ImGui::Selectable("##choice", selected, 0, ImVec2(0.0f, line))) {
            value = item;
            chosen = static_cast<int>(i);
        }
        if (selected) ImGui::SetItemDefaultFocus();
        const std::string shown = glyphs::display(item);
        paint_selectable_text(text_pos, selectable_text_colour(selected, usual), shown.data(),
                              shown.data() + shown.size());
        ImGui::PopID();
    }
    return chosen;
}

void string_choice_items(std::string& value, const std::vector<std::string>& items) {
    string_choice_items_index(value, items);
}

namespace ui {

bool selectable(const std::string& label, bool selected, ImGuiSelectableFlags flags, const ImVec2& size) {
    const std::string shown = glyphs::display(label);
    const ImVec2 text_pos = selectable_text_pos();
    const ImU32 usual = ImGui::GetColorU32(ImGuiCol_Text);
    // ImGui draws the text in one colour whatever lies behind it: it draws it invisibly here,
    // and the text is painted again below in the colour that reads on the entry's fill.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    const bool clicked = ImGui::Selectable(shown.c_str(), selected, flags, size);
    ImGui::PopStyleColor();
    const char* end = ImGui::FindRenderedTextEnd(shown.data(), shown.data() + shown.size());
    paint_selectable_text(text_pos, selectable_text_colour(selected, usual), shown.data(), end);
    return clicked;
}

namespace {

// The length of the UTF-8 character that starts with byte `c` (1 for a stray byte).
std::size_t utf8_length(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Appends the lines of one paragraph (no line feeds in it).
void wrap_paragraph(std::string_view text, float width, const std::function<float(std::string_view)>& measure,
                    std::vector<std::string_view>& lines) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    if (start == text.size()) {
        lines.push_back(text.substr(0, 0));
        return;
    }
    while (start < text.size()) {
        // Take whole words while the line, from its first word to the end of this one, fits.
        std::size_t end = start;  // end of the last word that fits
        std::size_t pos = start;
        while (pos < text.size()) {
            std::size_t word_end = pos;
            while (word_end < text.size() && !is_blank(text[word_end])) ++word_end;
            if (end != start && measure(text.substr(start, word_end - start)) > width) break;
            end = word_end;
            pos = word_end;
            while (pos < text.size() && is_blank(text[pos])) ++pos;
        }
        // A first word wider than a line: as many characters of it as fit, at least one.
        if (measure(text.substr(start, end - start)) > width) {
            std::size_t cut = start + std::min(utf8_length(static_cast<unsigned char>(text[start])), end - start);
            while (cut < end) {
                const std::size_t next = cut + std::min(utf8_length(static_cast<unsigned char>(text[cut])), end - cut);
                if (measure(text.substr(start, next - start)) > width) break;
                cut = next;
            }
            end = cut;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
        while (start < text.size() && is_blank(text[start])) ++start;
    }
}

}  // namespace

std::vector<std::string_view> wrap_lines(std::string_view text, float width,
                                         const std::function<float(std::string_view)>& measure) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        wrap_paragraph(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start),
                       width, measure, lines);
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return lines;
}

void wrapped_label(const std::string& text, float size, bool strong, std::uint32_t rgb) {
    const std::string shown = glyphs::display(text);
    ImFont* f = theme::font(size, strong);
    const auto measure = [f](std::string_view piece) {
        return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, piece.data(), piece.data() + piece.size()).x;
    };
    // One text item of several lines: lines of one label stand a line height apart, without
    // the item spacing that separate labels would add.
    const std::vector<std::string_view> lines =
        wrap_lines(shown, std::max(1.0f, ImGui::GetContentRegionAvail().x), measure);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined.append(lines[i]);
    }
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::text_rgb(rgb)));
    ImGui::TextUnformatted(joined.data(), joined.data() + joined.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void page_heading(const std::string& text) { theme::label(text, 20.0f, false, theme::TEXT, true); }

void colored_label(const std::string& text, std::uint32_t rgb, float size) {
    theme::label(text, size, false, rgb, true);
}

namespace {

// Lets ImGui grow a std::string while the user types.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* str = static_cast<std::string*>(data->UserData);
        str->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = str->data();
    }
    return 0;
}

}  // namespace

bool text_field(const char* id, std::string& value, bool masked) {
    ImGui::SetNextItemWidth(kFieldWidth);
    return ImGui::InputText(id, &value, masked ? ImGuiInputTextFlags_Password : 0);
}

void show_hide_button(const char* id, bool& shown) {
    ImGui::PushID(id);
    const std::string label = glyphs::display(shown ? "\U0001F648" : "\U0001F441") + "###toggle";
    if (ImGui::SmallButton(label.c_str())) shown = !shown;
    ImGui::PopID();
}

bool multiline_field(const char* id, const char* hint, std::string& value, const ImVec2& size) {
    const ImGuiInputTextFlags flags =
        static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) | ImGuiInputTextFlags_CallbackResize;
    const std::string shown_hint = glyphs::display(hint);
    return ImGui::InputTextEx(id, shown_hint.c_str(), value.data(), static_cast<int>(value.capacity()) + 1, size,
                              flags, grow_string, &value);
}

theme::FrameLook frame_look(ImU32 fill, ImU32 stroke, float stroke_width, float rounding, float margin,
                            bool full_width) {
    theme::FrameLook look;
    look.fill = fill;
    look.stroke = stroke;
    look.stroke_width = stroke_width;
    look.rounding = rounding;
    look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = margin;
    if (full_width) look.content_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2.0f * margin);
    return look;
}

Frame::Frame(const FrameStyle& style) {
    const theme::FrameLook look =
        frame_look(style.fill ? theme::color_u32(style.fill_rgb, style.fill_alpha) : 0,
                   style.stroke ? theme::color_u32(style.stroke_rgb) : 0, style.stroke ? 1.0f : 0.0f, style.rounding,
                   style.margin, style.full_width);
    inner_width_ = look.content_width;
    theme::begin_frame(look);
}

Frame::~Frame() { theme::end_frame(); }

LabelGrid::LabelGrid(const std::vector<std::string>& labels, float column_gap, float row_gap, std::uint32_t label_rgb,
                     bool label_colored)
    : column_gap_(column_gap), row_gap_(row_gap), label_rgb_(label_rgb), label_colored_(label_colored) {
    x0_ = ImGui::GetCursorPosX();
    for (const std::string& l : labels) {
        const std::string shown = glyphs::display(l);
        label_width_ = std::max(label_width_, ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false).x);
    }
}

void LabelGrid::row(const std::string& label) {
    if (!first_) theme::space(std::max(0.0f, row_gap_ - ImGui::GetStyle().ItemSpacing.y));
    first_ = false;
    ImGui::SetCursorPosX(x0_);
    ImGui::AlignTextToFramePadding();
    if (label_colored_) ImGui::PushStyleColor(ImGuiCol_Text, theme::color(label_rgb_));
    ui::text(label);
    if (label_colored_) ImGui::PopStyleColor();
    ImGui::SameLine(x0_ + label_width_ + column_gap_);
}

}  // namespace ui
