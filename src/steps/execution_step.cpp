/*
 * Supplies the execution page, which draws a placeholder and never reports itself complete,
 * whatever the state holds.
 */
#include "steps/execution_step.h"

#include "i18n/i18n.h"

std::string ExecutionStep::name() const {
    return translate("execution");
}
void ExecutionStep::on_enter(GlobalState&) {}

void ExecutionStep::show(GlobalState&) { draw_page_placeholder("execution_title"); }

bool ExecutionStep::is_complete(const GlobalState& state) const {
    (void)state;
    return false;
}
