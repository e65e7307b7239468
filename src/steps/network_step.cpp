/*
 * Shows a placeholder page and reports the step complete whatever the state holds.
 */
#include "steps/network_step.h"

#include "i18n/i18n.h"

std::string NetworkStep::name() const {
    return translate("network");
}


void NetworkStep::show(GlobalState&) { draw_page_placeholder("network_title"); }

bool NetworkStep::is_complete(const GlobalState& state) const {
    (void)state;
    return true;
}
