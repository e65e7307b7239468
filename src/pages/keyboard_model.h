#pragma once
// The keyboard page's rules as plain functions over GlobalState: the layout codes it offers,
// how a code splits into layout and variant, and the layout it starts from.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/global_state.h"

// The keyboard layouts the keyboard page offers: code and fixed Turkish display name.
const std::vector<std::pair<std::string, std::string>>& keyboard_layout_table();

// "tr:f" -> {"tr", "f"}; cut at the first ":" only; no ":" gives an empty variant.
std::pair<std::string, std::string> split_layout_code(std::string_view code);
// An empty layout becomes "tr" for the Turkish interface, else "us"; the variant is kept.
void keyboard_on_enter(GlobalState& state);
bool keyboard_row_selected(const GlobalState& state, std::string_view code);
void keyboard_choose(GlobalState& state, std::string_view code);
// "Selected: tr (f)", translated now.
std::string keyboard_selected_text(const GlobalState& state);
