/*
 * Turns layout codes into the separate layout and variant fields of the state and back into row
 * selection and display text. Choosing and highlighting both go through the same split, so a
 * chosen row is the one shown as selected.
 */
#include "pages/keyboard_model.h"

#include "i18n/i18n.h"

const std::vector<std::pair<std::string, std::string>>& keyboard_layout_table() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"tr", "Türkçe (Q)"}, {"tr:f", "Türkçe (F)"}, {"us", "İngilizce (US)"}, {"de", "Almanca"},
        {"fr", "Fransızca"},  {"es", "İspanyolca"},   {"ru", "Rusça"},          {"ar", "Arapça"},
    };
    return table;
}

std::pair<std::string, std::string> split_layout_code(std::string_view code) {
    const auto colon = code.find(':');
    if (colon == std::string_view::npos) return {std::string(code), std::string()};
    return {std::string(code.substr(0, colon)), std::string(code.substr(colon + 1))};
}

void keyboard_on_enter(GlobalState& state) {
    // Only an empty layout is filled, so coming back to the page keeps an earlier choice.
    if (state.keyboard_layout.empty()) state.keyboard_layout = state.language == "tr" ? "tr" : "us";
}

bool keyboard_row_selected(const GlobalState& state, std::string_view code) {
    auto [layout, variant] = split_layout_code(code);
    // Both halves must match: with "tr" and "f" stored, row "tr:f" is selected and row "tr" is
    // not.
    return layout == state.keyboard_layout && variant == state.keyboard_variant;
}

void keyboard_choose(GlobalState& state, std::string_view code) {
    auto [layout, variant] = split_layout_code(code);
    state.keyboard_layout = std::move(layout);
    // Written even when empty, so going from "tr:f" to "us" clears the old "f".
    state.keyboard_variant = std::move(variant);
}

std::string keyboard_selected_text(const GlobalState& state) {
    std::string text = translate("keyboard_selected") + ": " + state.keyboard_layout;
    if (!state.keyboard_variant.empty()) text += " (" + state.keyboard_variant + ")";
    return text;
}
