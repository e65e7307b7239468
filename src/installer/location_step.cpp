/*
 * Titles the location page from two translated words and draws only a placeholder.
 */
#include "installer/location_step.h"

#include "i18n/i18n.h"

std::string LocationStep::name() const {
    return translate("location") + " / " + translate("datetime");
}
void LocationStep::on_enter(GlobalState&) {}

void LocationStep::show(GlobalState&) { draw_page_placeholder("location_title"); }

bool LocationStep::is_complete(const GlobalState& state) const {
    (void)state;
    // The default record already names a zone, so only clearing it disables Next.
    return !state.timezone.empty();
}
