#pragma once
// The plain logic behind the network page: the three nmcli command lines, reading nmcli's
// terse listings, the connection-status label, the signal bars and the connect result line.
// Nothing here draws; nmcli is reached through a runner that tests replace.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/process.h"

// One row of the Wi-Fi list, from one line of the scan.
struct WifiNetwork {
    std::string ssid;      // the first field, trimmed
    std::string signal;    // the second field exactly as printed
    bool secured = false;
    bool active = false;
    std::string bssid;     // the access point's address (fifth field), empty when not printed
    std::string raw_ssid;  // the first field untrimmed: the name as nmcli knows it
};

// Runs nmcli with these arguments and waits for it.
using NmcliRunner = std::function<sys::ProcessResult(const std::vector<std::string>& args)>;

namespace network {

// The live nmcli: found through PATH, stdin /dev/null, both streams captured. It runs in the
// C.UTF-8 locale rather than plain C: under C nmcli turns every non-ASCII character of an SSID
// into "?", and the connect would then ask for a network that does not exist.
sys::ProcessResult run_nmcli(const std::vector<std::string>& args);

// ---------------------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------------------

std::vector<std::string> status_args();
std::vector<std::string> scan_args();

// Whether nmcli would not take this SSID as a network name when it stands first after
// "connect": "-a", "--ask" and every other "-"/"--" + beginning of "ask" is taken as nmcli's
// --ask option, and a text shaped like a hardware address is taken as a BSSID.
bool nmcli_misreads_ssid(std::string_view ssid);

// The connect arguments for a row: the network's name as nmcli printed it (untrimmed), or, when
// nmcli would misread that name, the row's BSSID, which names the same access point; none when
// such a row has no usable BSSID. "password" and the password follow only when `password` is
// not empty.
std::optional<std::vector<std::string>> connect_args(const WifiNetwork& network, const std::string& password);

// ---------------------------------------------------------------------------------------
// Reading nmcli's output
// ---------------------------------------------------------------------------------------

// The fields of one terse line. nmcli writes a ":" inside a value as "\:" and a "\" as "\\";
// both are read back as the character itself. A lone "\" at the end stays.
std::vector<std::string> split_terse_fields(std::string_view line);
// The line with nmcli's escapes undone and its fields joined by ":" again, for showing.
std::string unescape_terse_line(std::string_view line);

// The rows of the scan's output (raw bytes), in the order printed; lines of fewer than three
// fields and lines whose SSID is empty or "--" give no row. Nothing is merged or sorted.
std::vector<WifiNetwork> parse_wifi_list(std::string_view output);

// The status lines (raw bytes) of the devices that are connected or connecting: those
// holding ":connected:" or ":connecting:", in output order, shown with escapes undone.
std::vector<std::string> active_device_lines(std::string_view output);

// What drawing a command's output shows: terminal control sequences (nmcli clears its progress
// line with ESC [2K and a carriage return even when writing to a pipe) are dropped, a line keeps
// what follows its last carriage return, and the result is trimmed.
std::string clean_command_text(std::string_view bytes);

// ---------------------------------------------------------------------------------------
// Status label
// ---------------------------------------------------------------------------------------

// Drawn in theme::OK_GREEN when connected, theme::DISCONNECTED_AMBER otherwise.
struct StatusLabel {
    bool connected = false;
    std::vector<std::string> lines;  // the matching device lines
};

// The label's text in the current language.
std::string status_text(const StatusLabel& label);

// Runs the status query; none when nmcli cannot be started. The exit status is not looked at.
std::optional<StatusLabel> connection_status(const NmcliRunner& run);

// The status query as the page asks it, in every frame it draws: the answer is reused for up
// to `max_age`, so that frames following one another (a mouse moving over the page) do not
// each wait for nmcli.
class CachedStatus {
public:
    using Clock = std::chrono::steady_clock;

    explicit CachedStatus(std::chrono::milliseconds max_age = std::chrono::seconds(1)) : max_age_(max_age) {}

    const std::optional<StatusLabel>& get(const NmcliRunner& run, Clock::time_point now = Clock::now());
    // Forget the answer: the next frame queries afresh.
    void reset() { last_.reset(); }

private:
    std::chrono::milliseconds max_age_;
    std::optional<Clock::time_point> last_;
    std::optional<StatusLabel> answer_;
};

// ---------------------------------------------------------------------------------------
// Scan and connect
// ---------------------------------------------------------------------------------------

// Runs the scan; the rows when nmcli started and ended with status 0, else none.
std::vector<WifiNetwork> scan_networks(const NmcliRunner& run);

struct ConnectResult {
    bool success = false;
    std::string line;  // the result line for the log
};

// Connects to a row: the password goes to nmcli only for a secured row, and only when not
// empty. The line never holds the password, even where nmcli echoes it back in a message.
ConnectResult connect_wifi(const NmcliRunner& run, const WifiNetwork& network, const std::string& wifi_password);

// "Networks found:" and the count, in the current language.
std::string scan_count_text(std::size_t count);

// ---------------------------------------------------------------------------------------
// Signal bars
// ---------------------------------------------------------------------------------------

// A signed 32-bit decimal: an optional sign, then ASCII digits, and nothing else.
std::optional<std::int32_t> parse_signal(std::string_view text);

// Bars for a signal in dBm: unparsable or above -50 four, -66..-50 three, -79..-67 two,
// -80 and below one.
std::string signal_bars(std::string_view signal);

// Bars for the SIGNAL column of the scan. nmcli prints a strength from 0 to 100 there, which
// NetworkManager makes from the access point's dBm linearly (-100 dBm is 0, -40 dBm is 100);
// such a value is put back on the dBm scale, to the nearest whole dBm, before the thresholds
// apply. A negative value is taken as dBm already, anything else as signal_bars takes it.
std::string scan_signal_bars(std::string_view signal);

}  // namespace network
