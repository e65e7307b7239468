#pragma once
// The manual layout's LVM section; the dialog and grid pieces it shares with the partition
// rows are in dialogs.h.
#include "installer/global_state.h"
#include "pages/partition/page_state.h"

// The volume groups, the logical volumes and the logical-volume dialog, drawn from `page` and
// the layout in `state`; a click goes to `page`'s actions.
void show_lvm_section(GlobalState& state, PartitionPageState& page);
