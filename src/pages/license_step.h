#pragma once
// The licence page: the GNU GPL version 3 and its acceptance.
#include <string>
#include <string_view>

#include "installer/step.h"

// The complete licence text, plain ASCII, one line feed after each line: the GNU General
// Public License, version 3 of 29 June 2007, byte for byte as the Free Software Foundation
// publishes it. It is data, assets/license.txt, compiled in at build time.
std::string_view license_text();

class LicenseStep : public InstallerStep {
public:
    std::string name() const override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;
};
