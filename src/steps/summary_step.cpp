/*
 * Supplies a page's translated name and placeholder drawing; completion is unconditional, so
 * GlobalState is never consulted.
 */
#include "steps/summary_step.h"

#include "i18n/i18n.h"

std::string SummaryStep::name() const {
    return translate("summary");
}


void SummaryStep::show(GlobalState&) { draw_page_placeholder("summary_title"); }

bool SummaryStep::is_complete(const GlobalState& state) const {
    (void)state;
    return true;
}
