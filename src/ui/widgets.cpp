#include "ui/widgets.h"

#include <algorithm>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/glyphs.h"

// =======================================================================================
// Wizard pages: choice lists, headings, text fields, frames and label grids
// =======================================================================================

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
        if (ImGui::Selectable("##choice", selected, 0, ImVec2(0.0f, line))) {
            value = item;
            chosen = static_cast<int>(i);
        }
        if (selected) ImGui::SetItemDefaultFocus();
        const std::string shown = glyphs::display(item);
        ImGui::GetWindowDrawList()->AddText(text_pos, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                            shown.data() + shown.size());
        ImGui::PopID();
    }
    return chosen;
}

void string_choice_items(std::string& value, const std::vector<std::string>& items) {
    string_choice_items_index(value, items);
}

namespace ui {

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
