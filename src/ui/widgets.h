#pragma once
// Small drawing pieces shared by several pages.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/theme.h"

// =======================================================================================
// Wizard pages: choice lists, headings, text fields, frames and label grids
// (string_choice_items is shared with the location page)
// =======================================================================================

// The body of an open combo box: one selectable entry per text, in list order, drawn
// selected when `value` equals it; choosing an entry sets `value` to a copy of it.
// The texts are drawn as they are ("##" and "%" in them are plain characters).
void string_choice_items(std::string& value, const std::vector<std::string>& items);
// The same, telling which entry was chosen this frame (its index), or -1.
int string_choice_items_index(std::string& value, const std::vector<std::string>& items);

namespace ui {

// A selectable entry (ImGui::Selectable with the same label, id and behaviour) whose text is
// drawn in a colour that reads on what lies behind it: selected_text_rgb on the selection
// fill, the style's text colour elsewhere. The label goes through glyphs::display.
bool selectable(const std::string& label, bool selected, ImGuiSelectableFlags flags = 0,
                const ImVec2& size = ImVec2(0.0f, 0.0f));

// The lines a text breaks into when none may be wider than `width`: breaks fall at blanks
// (spaces and tabs, which are dropped there) and at line feeds; only a word wider than a whole
// line is broken inside, between two characters, never inside one. `measure` gives the drawn
// width of a piece; the pieces are views into `text`. Measure the text as it is drawn (after
// glyphs::display), since a symbol above U+FFFF is drawn as one stand-in character.
std::vector<std::string_view> wrap_lines(std::string_view text, float width,
                                         const std::function<float(std::string_view)>& measure);

// A label broken into lines at word boundaries (wrap_lines) at the right edge of the space
// available, a grid cell included; size, weight and colour as theme::label.
void wrapped_label(const std::string& text, float size, bool strong, std::uint32_t rgb);

// A page heading in the heading text style (20 points, TEXT).
void page_heading(const std::string& text);

// A label in one colour at a given size.
void colored_label(const std::string& text, std::uint32_t rgb, float size = 14.0f);

// Width of the single-line text fields and combo boxes of the pages.
inline constexpr float kFieldWidth = 280.0f;

// A single-line text field, masked when asked; the text is kept exactly as typed.
bool text_field(const char* id, std::string& value, bool masked = false);
// The small button after a password field: "🙈" while the text is shown, "👁" while masked;
// a click flips `shown`. Its id is `id` + "###toggle", whatever it shows.
void show_hide_button(const char* id, bool& shown);

// A multi-line text field with a hint shown while it is empty.
bool multiline_field(const char* id, const char* hint, std::string& value, const ImVec2& size);

// The look of a frame with the same margin on every side; `full_width` widens its content
// to the width available now.
theme::FrameLook frame_look(ImU32 fill, ImU32 stroke, float stroke_width, float rounding, float margin,
                            bool full_width);

// A frame around what is drawn while the object lives, on top of theme::begin_frame:
// fill (optional), 1-unit stroke (optional), rounding and one inner margin on every side.
struct FrameStyle {
    bool fill = false;
    std::uint32_t fill_rgb = 0;
    float fill_alpha = 1.0f;
    bool stroke = true;
    std::uint32_t stroke_rgb = 0;
    float rounding = 6.0f;
    float margin = 12.0f;
    bool full_width = true;
};

class Frame {
public:
    explicit Frame(const FrameStyle& style);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // Width inside the margins (0 when the frame is as wide as its content).
    float inner_width() const { return inner_width_; }

private:
    float inner_width_ = 0.0f;
};

// Vertical space of `height` units beyond the usual item spacing.
inline void vspace(float height) { theme::space(height); }

// A two-column grid of label and content rows: the left column is as wide as its widest
// label, `column_gap` apart from the right one, and rows stand `row_gap` apart.
class LabelGrid {
public:
    LabelGrid(const std::vector<std::string>& labels, float column_gap, float row_gap, std::uint32_t label_rgb,
              bool label_colored);
    // Draws the label of the next row and puts the cursor at the start of its right cell.
    void row(const std::string& label);

private:
    float x0_ = 0.0f;
    float label_width_ = 0.0f;
    float column_gap_;
    float row_gap_;
    std::uint32_t label_rgb_;
    bool label_colored_;
    bool first_ = true;
};

}  // namespace ui

// =======================================================================================
