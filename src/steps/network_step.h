/*
 * Declares an installer step that overrides naming, drawing and the completion check, without data
 * of its own.
 */
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "installer/step.h"

class NetworkStep : public InstallerStep {
public:
    std::string name() const override;

    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;
};
