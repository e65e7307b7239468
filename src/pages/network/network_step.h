#pragma once
// The network page: whether the live system is online, a Wi-Fi scan with a connect per
// network through nmcli, and three proxy fields. It never holds the wizard back.
#include <optional>
#include <string>
#include <vector>

#include "installer/step.h"
#include "pages/network/network_model.h"

class NetworkStep : public InstallerStep {
public:
    // Talks to the live nmcli.
    NetworkStep();
    // Talks to nmcli through `run` (tests hand in their own).
    explicit NetworkStep(NmcliRunner run);

    std::string name() const override;
    void show(GlobalState& state) override;
    bool is_complete(const GlobalState& state) const override;

    // The rows of the last scan, in nmcli's order; replaced by each scan.
    std::vector<WifiNetwork> networks;
    // Per row: its password field shows the text in the clear. All false after each scan.
    std::vector<bool> show_password;
    // false: the Scan button is shown; true: the Rescan row.
    bool scanned = false;
    bool show_proxy = false;
    // The last connect's outcome, shown under the scan row until the next scan.
    std::optional<network::ConnectResult> last_result;

private:
    void scan();
    void connect(GlobalState& state, std::size_t row);

    void draw_status();
    void draw_proxy_grid(GlobalState& state);
    void draw_scan_row();
    void draw_list(GlobalState& state);
    // True when the row's Connect button was clicked.
    bool draw_row(GlobalState& state, std::size_t i, float width);

    NmcliRunner run_;
    network::CachedStatus status_;
    // Height of the list's frame as last drawn: the scroll area is no taller than that.
    float list_height_ = 0.0f;
};
