#pragma once
// The page interface every wizard page and the rescue page implement.
#include <string>

#include "installer/global_state.h"

class InstallerStep {
public:
    virtual ~InstallerStep() = default;
    // The page title in the current interface language, as the sidebar lists it.
    virtual std::string name() const = 0;
    // Runs once each time the page becomes the current page.
    virtual void on_enter(GlobalState&) {}
    // Draws the page for one frame into the current ImGui window and applies the user's input.
    virtual void show(GlobalState& state) = 0;
    // Whether Next is enabled.
    virtual bool is_complete(const GlobalState& state) const = 0;
};
