#pragma once
// The sidebar and the bottom navigation bar around every wizard page.
#include <memory>
#include <vector>

#include "installer/step.h"

namespace ui {

using StepList = std::vector<std::unique_ptr<InstallerStep>>;

// Logo, names, the numbered page list, version label and theme button.
void draw_sidebar(GlobalState& state, const StepList& steps, std::size_t frame_step);
// Cancel, Back and Next; the only place that changes GlobalState.current_step.
void draw_navigation_bar(GlobalState& state, const StepList& steps, std::size_t frame_step);

}  // namespace ui
