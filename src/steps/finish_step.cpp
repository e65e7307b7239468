/*
 * Supplies the finish page, which draws a placeholder and is complete from the start, whatever the
 * state holds.
 */
#include "steps/finish_step.h"

#include "i18n/i18n.h"

std::string FinishStep::name() const {
    return translate("finish");
}


void FinishStep::show(GlobalState&) { draw_page_placeholder("finish_title"); }

bool FinishStep::is_complete(const GlobalState& state) const {
    (void)state;
    return true;
}
