#pragma once
// The drawing pieces the manual layout's dialogs and grids share: the partition rows
// (partition_step.cpp) and the LVM section (lvm_dialogs.cpp).
#include <cstddef>
#include <string>

namespace dialogs {

// A floating window at the centre of the screen that cannot be moved, resized, collapsed or
// closed; its title follows the language while `id` keeps it one window. Always pair with end_centered().
void begin_centered(const std::string& title, const char* id);
void end_centered();

// A button filled with the accent colour scaled by `factor` in all four channels, laid over
// the page's background.
bool tinted_button(const std::string& text, const char* id, float factor);

// A combo box over the eight file-system choices, bound to an index ("?" past them).
void fs_combo(const char* id, std::size_t& index);

// ImGui::BeginCombo whose closed text is painted as plain characters (a typed name may hold
// "##"); pair with ImGui::EndCombo when it returns true.
bool begin_combo_plain(const char* id, const std::string& preview);

// Inside a dialog, under its fields: why its "✓ Add" was refused, when it was (null: nothing).
void refusal_line(const std::string* message);

// Grid cells: a header in bold TEXT, a label lined up with the controls beside it.
void header_cell(const std::string& text);
void label_cell(const std::string& text);

// A striped grid of `columns` with the given spacing between cells; pair with end_grid()
// when it returns true.
bool begin_grid(const char* id, int columns, float spacing_x, float spacing_y, bool striped);
void end_grid();

}  // namespace dialogs
