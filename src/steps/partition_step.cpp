#include "steps/partition_step.h"

#include "i18n/i18n.h"

std::string PartitionStep::name() const {
    return translate("partition");
}
void PartitionStep::on_enter(GlobalState&) {}

void PartitionStep::show(GlobalState&) { draw_page_placeholder("partition_title"); }

bool PartitionStep::is_complete(const GlobalState& state) const {
    (void)state;
    return false;
}
