#pragma once
// The finish page: restart into the installed system, or close and stay in the live desktop.
#include <functional>
#include <string>

#include "installer/step.h"

// Starts "systemctl reboot" without waiting for it; false when it could not be started.
bool request_restart();

class FinishStep : public InstallerStep {
public:
    std::string name() const override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    // What the restart button does; a start failure is dropped and a later click tries again.
    std::function<bool()> restart = request_restart;
};
