#pragma once
// The keyboard page: the new system's layout, from a fixed list, and a box to type into.
#include <string>
#include <utility>
#include <vector>

#include "installer/step.h"

class KeyboardStep : public InstallerStep {
public:
    KeyboardStep() = default;
    // Pairs of layout code ("tr", "tr:f", ...) and display name.
    explicit KeyboardStep(std::vector<std::pair<std::string, std::string>> layouts_) : layouts(std::move(layouts_)) {}
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    std::vector<std::pair<std::string, std::string>> layouts;
    // Only for trying keys; never installed.
    std::string test_text;
};
