/*
 * Supplies a page's translated name and placeholder drawing, and reports it incomplete whatever
 * the state holds.
 */
#include "steps/rescue_step.h"

#include "i18n/i18n.h"

std::string RescueStep::name() const {
    return translate("rescue");
}


void RescueStep::show(GlobalState&) { draw_page_placeholder("rescue_title"); }

bool RescueStep::is_complete(const GlobalState& state) const {
    (void)state;
    return false;
}
