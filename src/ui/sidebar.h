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

// How the sidebar's content shares a panel `panel_h` high. `fixed_h` (spaces, names, the
// separator, the theme button and the version label) always shows; when the rest does not
// fit, the logo (`logo_h` high as it would be drawn) gives up height first, and is left out
// once it would be smaller than kMinLogoHeight; only then does the page list (`list_h`
// high) scroll in the height that is left.
inline constexpr float kMinLogoHeight = 32.0f;
struct SidebarFit {
    float logo_h = 0.0f;
    float list_h = 0.0f;
    bool list_scrolls = false;
};
SidebarFit fit_sidebar(float panel_h, float fixed_h, float logo_h, float list_h);

// The theme button's work: flips GlobalState.dark_mode, writes the palette and applies it.
void toggle_theme(GlobalState& state);

// Logo, names, the numbered page list, version label and theme button.
void draw_sidebar(GlobalState& state, const StepList& steps, std::size_t frame_step);
// Cancel, Back and Next; the only place that changes GlobalState.current_step.
void draw_navigation_bar(GlobalState& state, const StepList& steps, std::size_t frame_step);

}  // namespace ui
