#pragma once
// Page 2: the time zone of the new system, and network time or a date and time set by hand.
// Its first entry asks the geolocation service (which may preset the time zone and switch
// the interface language) and reads the live clock; both happen once per program run.
#include <string>
#include <vector>

#include "installer/step.h"

class LocationStep : public InstallerStep {
public:
    LocationStep();

    std::string name() const override;
    void on_enter(GlobalState& state) override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    // The network look-up; changes at most the language and the time zone.
    void geoip_lookup(GlobalState& state);

    std::vector<std::string> timezones;
    bool geo_checked = false;
    bool clock_read = false;
};
