#pragma once
// The sidebar and the bottom navigation bar around every wizard page.
#include <cstddef>
#include <memory>
#include <vector>

#include "installer/step.h"

namespace ui {

using StepList = std::vector<std::unique_ptr<InstallerStep>>;

// Which navigation buttons a page shows, from the frame-start index alone. `complete` is the
// current page's is_complete (on the execution page: the run finished without error); an
// index outside the list counts as incomplete.
struct NavigationButtons {
    bool cancel = false;
    bool back = false;
    bool next = false;
    bool next_enabled = false;
    const char* next_key = "next";  // catalogue key of Next's text
};
NavigationButtons navigation_buttons(std::size_t frame_step, std::size_t page_count, bool complete);

// The theme button's work: flips GlobalState.dark_mode, writes the palette and applies it.
void toggle_theme(GlobalState& state);

// Logo, names, the numbered page list, version label and theme button.
void draw_sidebar(GlobalState& state, const StepList& steps, std::size_t frame_step);
// Cancel, Back and Next; the only place that changes GlobalState.current_step.
void draw_navigation_bar(GlobalState& state, const StepList& steps, std::size_t frame_step);

}  // namespace ui
