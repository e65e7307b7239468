#pragma once
// The display-manager page: which login manager the new system starts, and automatic login.
#include <string>

#include "installer/step.h"

class DisplayManagerStep : public InstallerStep {
public:
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;
};
