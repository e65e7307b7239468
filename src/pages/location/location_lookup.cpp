/*
 * Presets the language and time zone from a web answer, and reads the local clock. A lookup
 * fetches the text through curl, picks two values out of it by plain text search and checks each
 * before it reaches the state. The two values are judged independently, so a refused zone does not
 * undo an accepted language. The clock functions share nothing with the lookup except the state
 * they fill.
 */
#include "pages/location/location_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "sys/process.h"
#include "sys/text.h"

namespace location {

std::string geoip_url() {
    const char* value = std::getenv("MOLVAR_GEOIP_URL");
    if (value && *value) return value;
    return kDefaultGeoipUrl;
}

std::optional<std::string> extract_value(std::string_view response, std::string_view key) {
    std::string pattern;
    pattern.reserve(key.size() + 5);
    pattern += '"';
    pattern += key;
    pattern += "\":\"";
    // The first match wins and the match is exact: a space after the colon would make the key
    // count as absent.
    const auto at = response.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + pattern.size();
    const auto close = response.find('"', start);
    if (close == std::string_view::npos) return std::nullopt;
    // For {"timezone":"Europe/Berlin"} this yields Europe/Berlin. An empty value gives an empty
    // string, not an absent one.
    return std::string(response.substr(start, close - start));
}

std::optional<std::string> language_for_country(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"TR", "tr"}, {"DE", "de"}, {"FR", "fr"}, {"IT", "it"},
        {"ES", "es"}, {"RU", "ru"}, {"NL", "nl"}, {"PL", "pl"},
    };
    // The comparison is case-sensitive, so "tr" as a country code finds nothing.
    for (const auto& [country, language] : table)
        if (code == country) return std::string(language);
    return std::nullopt;
}

bool is_plain_zone_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxZoneNameBytes) return false;
    // True while the current part has no character yet. In "Europe/Berlin" it turns false at "E",
    // true at "/" and false at "B", so the name passes; "Europe/" ends with it true and is
    // refused.
    bool part_empty = true;
    for (char c : name) {
        if (c == '/') {
            if (part_empty) return false;  // leading "/" or "//"
            part_empty = true;
            continue;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '+' || c == '-';
        // Refusing dots also rules out "..", so a name cannot climb out of the directory it is
        // later joined to.
        if (!ok) return false;
        part_empty = false;
    }
    return !part_empty;  // no trailing "/"
}

bool is_known_zone(std::string_view name, const std::filesystem::path& zoneinfo_root) {
    // Must come before the join: an absolute name would replace zoneinfo_root instead of being
    // appended to it.
    if (!is_plain_zone_name(name)) return false;
    std::error_code ec;
    // With the error code a failed check returns false instead of throwing. A directory such as
    // "Europe" is no regular file and is refused too.
    return std::filesystem::is_regular_file(zoneinfo_root / std::string(name), ec);
}

void apply_response(GlobalState& state, std::string_view response, const std::filesystem::path& zoneinfo_root) {
    if (auto code = extract_value(response, "countryCode"); code && code->size() == 2) {
        if (auto language = language_for_country(*code)) state.language = *language;
    }
    // The zone later names the target's /etc/localtime link, so only a real zone of the
    // live system is taken; anything else keeps the current one.
    if (auto zone = extract_value(response, "timezone"); zone && is_known_zone(*zone, zoneinfo_root))
        state.timezone = *zone;
}

std::optional<std::string> fetch(const std::string& url) {
    // The address is a setting; one that is no web address would be read by curl as options.
    if (!sys::starts_with(url, "http://") && !sys::starts_with(url, "https://")) return std::nullopt;
    sys::ProcessOptions options;
    options.env = {{"LC_ALL", "C"}};
    options.max_output = kMaxResponseBytes;
    const sys::ProcessResult r = sys::run_process(
        "curl", {"-s", "--connect-timeout", "3", "--max-time", std::to_string(kMaxSeconds), url}, options);
    if (!r.started || r.out.empty() || r.out.size() > kMaxResponseBytes) return std::nullopt;
    if (!sys::is_valid_utf8(r.out)) return std::nullopt;
    return r.out;
}

void lookup(GlobalState& state, const std::string& url, const std::filesystem::path& zoneinfo_root) {
    if (auto response = fetch(url)) apply_response(state, *response, zoneinfo_root);
}

std::optional<ClockReading> read_clock(std::time_t now) {
    std::tm local{};
    if (!::localtime_r(&now, &local)) return std::nullopt;
    char text[64];
    // strftime returns 0 when the text does not fit the buffer.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return std::nullopt;
    // Read back from the text, so the fields are exactly what the format shows.
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0;
    // Reading the text back avoids the offsets of std::tm, which counts months from 0 and years
    // from 1900. "2024-03-09 07:05" gives 2024, 3, 9, 7 and 5, as %u reads leading zeros as
    // decimal.
    if (std::sscanf(text, "%d-%u-%u %u:%u", &year, &month, &day, &hour, &minute) != 5) return std::nullopt;
    return ClockReading{year, month, day, hour, minute};
}

void apply_clock(GlobalState& state, const ClockReading& reading) {
    state.year = reading.year;
    state.month = reading.month;
    state.day = reading.day;
    state.hour = reading.hour;
    state.minute = reading.minute;
}

}  // namespace location
