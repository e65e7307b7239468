#pragma once
// The application object: state, pages, branding, and the layout of every frame.
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "branding.h"
#include "installer/global_state.h"
#include "installer/step.h"

class MolvarApp {
public:
    // The app creator: theme, branding, state, pages, OEM preset, entry of page 0, demo flag.
    explicit MolvarApp(bool demo);

    // One frame, between ImGui::NewFrame and ImGui::Render.
    void update();

    GlobalState state;
    std::vector<std::unique_ptr<InstallerStep>> steps;
    std::unique_ptr<InstallerStep> rescue_step;
    BrandingConfig branding;
    std::string loaded_language;
    std::size_t entered_step = std::numeric_limits<std::size_t>::max();

private:
    void derive_from_branding(const BrandingConfig& b);
    void draw_rescue();
    void draw_wizard();
};
