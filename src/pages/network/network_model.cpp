/*
 * Turns nmcli's text output into rows, labels and log lines, and builds the arguments it is called
 * with. Status, scan and connect each follow the same path: an argument builder, the runner passed
 * in by the caller, then a parser or clean-up step on the captured bytes. The terse listings go
 * through split_terse_fields, while the free text of a connect goes through clean_command_text and
 * has the password masked. Apart from the answer kept in CachedStatus, the functions hold no state
 * between calls.
 */
#include "pages/network/network_model.h"

#include <utility>

#include "i18n/i18n.h"
#include "sys/text.h"

namespace network {

namespace {

// Far beyond any real listing; a runaway child is stopped instead of filling memory.
constexpr std::size_t kMaxOutput = 4u << 20;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Six groups of one or two hex digits, each pair of groups joined by ":" or "-": the shapes
// nmcli reads as a hardware address.
bool looks_like_hwaddr(std::string_view s) {
    std::size_t i = 0;
    for (int group = 0; group < 6; ++group) {
        if (group > 0) {
            if (i >= s.size() || (s[i] != ':' && s[i] != '-')) return false;
            ++i;
        }
        // At most two digits are taken per group, so a third one fails the separator test of the
        // next group, or the length test at the end.
        std::size_t digits = 0;
        while (i < s.size() && is_hex(s[i]) && digits < 2) ++i, ++digits;
        if (digits == 0) return false;
    }
    return i == s.size();
}

// nmcli's own test for an option: one or two leading "-", then a non-empty beginning of the
// option's name.
bool reads_as_option(std::string_view s, std::string_view name) {
    // With the name "ask", "-a" and "--as" match, while "-" and "--" have nothing left to compare
    // and "-asks" is too long.
    if (s.empty() || s[0] != '-') return false;
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    return !s.empty() && s.size() <= name.size() && name.substr(0, s.size()) == s;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text matches everywhere and would loop forever; connect_wifi does pass one
    // when no password is used.
    if (what.empty()) return;
    // The search resumes behind the inserted text. Otherwise a password of "*" would keep matching
    // inside its own "***" and never finish.
    for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size())
        text.replace(pos, what.size(), with);
}

const char* bars_for_dbm(std::int32_t dbm) {
    if (dbm > -50) return "\u2582\u2584\u2586\u2588";
    if (dbm >= -66) return "\u2582\u2584\u2586";
    if (dbm >= -79) return "\u2582\u2584";
    return "\u2582";
}

}  // namespace

// The parsers compare with English words such as "yes" and ":connected:", so translated output
// would match nothing.
sys::ProcessResult run_nmcli(const std::vector<std::string>& args) {
    sys::ProcessOptions options;
    // LANGUAGE would otherwise still pick nmcli's translations for its states and messages.
    options.env = {{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}};
    options.max_output = kMaxOutput;
    return sys::run_process("nmcli", args, options);
}

// ---------------------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------------------

std::vector<std::string> status_args() { return {"-t", "-f", "DEVICE,TYPE,STATE,CONNECTION", "dev", "status"}; }

// BSSID comes last, so that the first four fields are read as they always are; it names the
// access point when its SSID cannot be handed to nmcli.
std::vector<std::string> scan_args() { return {"-t", "-f", "SSID,SIGNAL,SECURITY,ACTIVE,BSSID", "dev", "wifi", "list"}; }

bool nmcli_misreads_ssid(std::string_view ssid) { return reads_as_option(ssid, "ask") || looks_like_hwaddr(ssid); }

std::optional<std::vector<std::string>> connect_args(const WifiNetwork& network, const std::string& password) {
    std::string name = network.raw_ssid.empty() ? network.ssid : network.raw_ssid;
    if (nmcli_misreads_ssid(name)) {
        // The BSSID is empty when the scan line had fewer than five fields; a value of the wrong
        // shape would just be misread in its turn.
        if (!looks_like_hwaddr(network.bssid)) return std::nullopt;
        name = network.bssid;
    }
    std::vector<std::string> args = {"dev", "wifi", "connect", std::move(name)};
    if (!password.empty()) {
        args.emplace_back("password");
        args.push_back(password);
    }
    return args;
}

// ---------------------------------------------------------------------------------------
// Reading nmcli's output
// ---------------------------------------------------------------------------------------

std::vector<std::string> split_terse_fields(std::string_view line) {
    // Starts with one empty field, so back() is always valid: an empty line gives one empty field
    // and "a:" gives two.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Only a backslash before ":" or another backslash is an escape; any other is kept as
        // text. Stepping over the escaped character keeps it from acting as a separator, so
        // "a\:b:70" gives "a:b" and "70".
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == ':' || line[i + 1] == '\\')) {
            fields.back().push_back(line[++i]);
        } else if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

// The result is for display only: a ":" from inside a value now looks like a separator, so it must
// not be split again.
std::string unescape_terse_line(std::string_view line) { return join(split_terse_fields(line), ":"); }

std::vector<WifiNetwork> parse_wifi_list(std::string_view output) {
    std::vector<WifiNetwork> rows;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(output))) {
        std::vector<std::string> fields = split_terse_fields(line);
        if (fields.size() < 3) continue;
        WifiNetwork row;
        // The trimmed copy has to be made before the field is moved into raw_ssid below.
        row.ssid = sys::trim(fields[0]);
        if (row.ssid.empty() || row.ssid == "--") continue;
        // The connect names the network exactly as nmcli printed it, surrounding blanks and all.
        row.raw_ssid = std::move(fields[0]);
        row.signal = std::move(fields[1]);
        row.secured = !(fields[2].empty() || fields[2] == "--" || fields[2] == "(none)");
        row.active = fields.size() >= 4 && sys::trim(fields[3]) == "yes";
        if (fields.size() >= 5) row.bssid = sys::trim(fields[4]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// "wlan0:wifi:connected:Home" is kept. "eth0:ethernet:disconnected:" is not, because the match
// needs a ":" right before "connected".
std::vector<std::string> active_device_lines(std::string_view output) {
    std::vector<std::string> kept;
    for (const std::string& line : sys::split_lines(sys::lossy_utf8(output))) {
        // On the line as printed: an escaped "\:" inside a connection name cannot match.
        if (sys::contains(line, ":connected:") || sys::contains(line, ":connecting:"))
            kept.push_back(unescape_terse_line(line));
    }
    return kept;
}

// Works in two passes over decoded characters, and the order matters: the second pass drops a bare
// ESC as a control character, which would leave the "[2K" behind it as visible text.
std::string clean_command_text(std::string_view bytes) {
    const std::u32string in = sys::decode_utf8(bytes);
    std::u32string text;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (c != 0x1B) {
            text.push_back(c);
            continue;
        }
        if (i + 1 >= in.size()) break;
        const char32_t kind = in[++i];
        if (kind == U'[') {
            // Control sequence: parameter and intermediate bytes up to one final byte.
            while (i + 1 < in.size() && !(in[i + 1] >= 0x40 && in[i + 1] <= 0x7E)) ++i;
            // Takes the final byte, such as the "K" of ESC [2K. A sequence cut off by the end of
            // the text swallows what is left.
            if (i + 1 < in.size()) ++i;
        } else if (kind == U']') {
            // Operating-system command: up to BEL or ESC "\".
            while (i + 1 < in.size() && in[i + 1] != 0x07 && in[i + 1] != 0x1B) ++i;
            // An ESC that is not followed by a backslash is left in place, and the outer loop
            // reads it as the start of a new sequence.
            if (i + 1 < in.size() && in[i + 1] == 0x07) ++i;
            else if (i + 2 < in.size() && in[i + 1] == 0x1B && in[i + 2] == U'\\') i += 2;
        }
        // Any other escape is ESC and one character, both dropped.
    }

    std::u32string out;
    std::size_t start = 0;
    // The "<=" gives empty text, or text ending in a newline, one last empty line; the break below
    // ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(U'\n', start);
        if (end == std::u32string::npos) end = text.size();
        std::u32string_view line(text.data() + start, end - start);
        while (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
        // Trailing carriage returns are already gone, otherwise a line ending in one would be
        // erased entirely. "10%\r50%\rdone\r" becomes "done".
        if (const std::size_t cr = line.rfind(U'\r'); cr != std::u32string_view::npos) line.remove_prefix(cr + 1);
        if (start > 0) out.push_back(U'\n');
        for (char32_t c : line)
            if (c == U'\t' || (c >= 0x20 && c != 0x7F)) out.push_back(c);
        if (end == text.size()) break;
        start = end + 1;
    }
    return sys::trim(sys::encode_utf8(out));
}

// ---------------------------------------------------------------------------------------
// Status label
// ---------------------------------------------------------------------------------------

std::string status_text(const StatusLabel& label) {
    if (!label.connected) return translate("network_disconnected");
    return translate("network_connected") + " " + join(label.lines, ", ");
}

std::optional<StatusLabel> connection_status(const NmcliRunner& run) {
    const sys::ProcessResult r = run(status_args());
    // No label means nmcli never ran, which differs from a label saying disconnected; a run that
    // prints no matching line gives the latter.
    if (!r.started) return std::nullopt;
    StatusLabel label;
    label.lines = active_device_lines(r.out);
    label.connected = !label.lines.empty();
    return label;
}

// Validity hangs on last_ rather than on answer_, so a failure to start is cached as well. With
// the default age, a call 999 ms after the query reuses the answer and one at 1000 ms asks again.
// The reference points at the member, so the next query changes what it shows.
const std::optional<StatusLabel>& CachedStatus::get(const NmcliRunner& run, Clock::time_point now) {
    // A clock that went backwards (only possible with a caller's own time points) asks again.
    if (last_ && now >= *last_ && now - *last_ < max_age_) return answer_;
    answer_ = connection_status(run);
    last_ = now;
    return answer_;
}

// ---------------------------------------------------------------------------------------
// Scan and connect
// ---------------------------------------------------------------------------------------

std::vector<WifiNetwork> scan_networks(const NmcliRunner& run) {
    const sys::ProcessResult r = run(scan_args());
    // A failed scan and a scan without networks look the same to the caller.
    if (!r.success()) return {};
    return parse_wifi_list(r.out);
}

ConnectResult connect_wifi(const NmcliRunner& run, const WifiNetwork& network, const std::string& wifi_password) {
    // A password typed for another row is dropped for an open network. This same value is the one
    // masked below.
    const std::string password = network.secured ? wifi_password : std::string();
    ConnectResult result;
    const auto args = connect_args(network, password);
    if (!args) {
        result.line = "Wi-Fi error: nmcli would misread the network name \"" + network.ssid + "\"";
        return result;
    }
    const sys::ProcessResult r = run(*args);
    if (!r.started) {
        result.line = "Wi-Fi error: nmcli error: " + r.start_error;
        return result;
    }
    // nmcli repeats arguments it could not use in its messages; a password among them must
    // not reach the log.
    auto shown = [&](const std::string& bytes) {
        // Masking comes after the clean-up, so it searches the text as it will be shown, including
        // a password that control sequences had split.
        std::string text = clean_command_text(bytes);
        replace_all(text, password, "***");
        return text;
    };
    if (r.success()) {
        result.success = true;
        result.line = "Wi-Fi: " + network.ssid + " \u2014 " + shown(r.out);
    } else {
        result.line = "Wi-Fi error: " + shown(r.err);
    }
    return result;
}

std::string scan_count_text(std::size_t count) {
    return translate("network_scan_count") + " " + std::to_string(count);
}

// ---------------------------------------------------------------------------------------
// Signal bars
// ---------------------------------------------------------------------------------------

std::optional<std::int32_t> parse_signal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "-" is rejected like empty text.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Stopping here keeps long digit strings from overflowing. The limit is one above the
        // positive maximum so that "-2147483648" still passes; the later check rejects the same
        // number without the minus.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string signal_bars(std::string_view signal) {
    const auto value = parse_signal(signal);
    // The 0 standing in for unparsable text lies above -50 and therefore gives four bars.
    return bars_for_dbm(value ? *value : 0);
}

std::string scan_signal_bars(std::string_view signal) {
    const auto value = parse_signal(signal);
    // Each point is 0.6 dB, and the 5 rounds to the nearest whole number: 70 gives 425 / 10 = 42,
    // so -58 dBm and three bars. The range check keeps the division non-negative, where truncation
    // rounds as intended.
    if (value && *value >= 0 && *value <= 100) return bars_for_dbm(-100 + (6 * *value + 5) / 10);
    return signal_bars(signal);
}

}  // namespace network
