/*
 * Shows the welcome title as a placeholder page that reads no answers and never holds back Next.
 */
#include "installer/welcome_step.h"

#include "i18n/i18n.h"

std::string WelcomeStep::name() const {
    return translate("welcome");
}
void WelcomeStep::on_enter(GlobalState&) {}

void WelcomeStep::show(GlobalState&) { draw_page_placeholder("welcome_title"); }

bool WelcomeStep::is_complete(const GlobalState& state) const {
    (void)state;
    return true;
}
