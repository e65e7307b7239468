/*
 * Supplies the keyboard page: it draws a placeholder and counts as complete once the shared state
 * holds a non-empty keyboard layout.
 */
#include "steps/keyboard_step.h"

#include "i18n/i18n.h"

std::string KeyboardStep::name() const {
    return translate("keyboard");
}
void KeyboardStep::on_enter(GlobalState&) {}

void KeyboardStep::show(GlobalState&) { draw_page_placeholder("keyboard_title"); }

bool KeyboardStep::is_complete(const GlobalState& state) const {
    (void)state;
    return !state.keyboard_layout.empty();
}
