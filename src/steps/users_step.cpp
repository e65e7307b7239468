/*
 * Supplies a page's translated name and placeholder drawing; entering leaves GlobalState
 * untouched, and no state makes it complete.
 */
#include "steps/users_step.h"

#include "i18n/i18n.h"

std::string UsersStep::name() const {
    return translate("users");
}
void UsersStep::on_enter(GlobalState&) {}

void UsersStep::show(GlobalState&) { draw_page_placeholder("users_title"); }

bool UsersStep::is_complete(const GlobalState& state) const {
    (void)state;
    return false;
}
