#pragma once
// The licence page: the GNU GPL version 3 and its acceptance.
#include <string>
#include <string_view>

#include "installer/step.h"

// The complete licence text, plain ASCII, one line feed after each line.
std::string_view license_text();

class LicenseStep : public InstallerStep {
public:
    std::string name() const override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;
};
