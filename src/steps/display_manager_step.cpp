/*
 * Supplies the display-manager page, which draws a placeholder and reports itself complete
 * whatever the state holds, so it demands no choice.
 */
#include "steps/display_manager_step.h"

#include "i18n/i18n.h"

std::string DisplayManagerStep::name() const {
    return translate("display_manager");
}
void DisplayManagerStep::on_enter(GlobalState&) {}

void DisplayManagerStep::show(GlobalState&) { draw_page_placeholder("display_manager_title"); }

bool DisplayManagerStep::is_complete(const GlobalState& state) const {
    (void)state;
    return true;
}
