/*
 * Declares the execution page as an InstallerStep with no data of its own; its methods work on the
 * GlobalState passed in.
 */
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "installer/step.h"

class ExecutionStep : public InstallerStep {
public:
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;
};
