#pragma once
// The summary page: every choice in one table, and the warning that the disk will be erased.
#include <string>

#include "installer/step.h"

class SummaryStep : public InstallerStep {
public:
    std::string name() const override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;
};

// One table row: the label and the value, both in TEXT; ends the row.
void summary_row(const std::string& label, const std::string& value);
