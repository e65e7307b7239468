/*
 * Declares the keyboard page as an InstallerStep that owns a list of layouts as string pairs,
 * empty by default or moved in at construction, while completeness is judged from GlobalState.
 */
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "installer/step.h"

class KeyboardStep : public InstallerStep {
public:
    KeyboardStep() = default;
    explicit KeyboardStep(std::vector<std::pair<std::string, std::string>> layouts_) : layouts(std::move(layouts_)) {}
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    std::vector<std::pair<std::string, std::string>> layouts;
    std::string test_text;
};
