/*
 * Supplies the license page, which draws a placeholder and is complete exactly while the shared
 * state's license_accepted is set.
 */
#include "steps/license_step.h"

#include "i18n/i18n.h"

std::string LicenseStep::name() const {
    return translate("license");
}


void LicenseStep::show(GlobalState&) { draw_page_placeholder("license_title"); }

bool LicenseStep::is_complete(const GlobalState& state) const {
    (void)state;
    return state.license_accepted;
}
