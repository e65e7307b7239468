#pragma once
// Page 1: the interface language, the system checks with a summary and Recheck, and the
// way into the rescue mode when an installed system is found.
#include <functional>
#include <string>
#include <vector>

#include "installer/checker.h"
#include "installer/step.h"
#include "pages/welcome/install_probe.h"

class WelcomeStep : public InstallerStep {
public:
    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    // Results of the last run of the checks, in their order, in `results_language`.
    std::vector<checker::CheckResult> results;
    std::string results_language;
    // The checks have run since the page was built or Recheck was pressed.
    bool results_ready = false;

    // What the page runs; the live machine unless a test puts something else here.
    std::function<std::vector<checker::CheckResult>()> run_checks = [] { return checker::run_all(); };
    install_probe::CachedProbe installation_probe;

private:
    void run_checks_for(const std::string& language);
};

// The language entries of the page's list: value and fixed display text.
struct LanguageEntry {
    const char* value;
    const char* label;
};
const std::vector<LanguageEntry>& welcome_languages();
// The closed combo box's text: Turkish for "tr", English for any other language.
const char* welcome_language_label(const std::string& language);
