#pragma once
// The location page's outside inputs: one question to an IP-geolocation service (through
// curl) that may preset the time zone and the interface language, and one read of the
// live system's clock.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer/global_state.h"

namespace location {

// The service answers a plain GET with compact JSON holding "countryCode" and "timezone".
inline constexpr const char* kDefaultGeoipUrl = "http://ip-api.com/json";
// The whole request is bounded: a stalled or flooding service must not hold the frame.
inline constexpr int kMaxSeconds = 6;
inline constexpr std::size_t kMaxResponseBytes = 64 * 1024;
// Time-zone names longer than this are refused.
inline constexpr std::size_t kMaxZoneNameBytes = 64;

// MOLVAR_GEOIP_URL when set and not empty, else the public service.
std::string geoip_url();

// The value of `key` in the response: the text after "\"key\":\"" up to the next double
// quote, verbatim (no unescaping). Absent when the pattern or the closing quote is missing.
std::optional<std::string> extract_value(std::string_view response, std::string_view key);

// The interface language a country code switches to ("TR" -> "tr", ...), absent for others.
std::optional<std::string> language_for_country(std::string_view country_code);

// A name that may become the target's /etc/localtime link: parts of letters, digits, "_",
// "+" and "-" between single "/", no dots, at most 64 bytes.
bool is_plain_zone_name(std::string_view name);
// A plain zone name that is a file under `zoneinfo_root`.
bool is_known_zone(std::string_view name, const std::filesystem::path& zoneinfo_root);

// Applies one response to the state: the language for a listed country code, the time zone
// when it is a known zone. Anything else leaves the fields as they were.
void apply_response(GlobalState& state, std::string_view response,
                    const std::filesystem::path& zoneinfo_root = "/usr/share/zoneinfo");

// Asks the service through curl; absent when curl cannot be started or its output is empty,
// larger than the bound or not valid UTF-8.
std::optional<std::string> fetch(const std::string& url);

// fetch + apply_response. Never reports anything; a failure changes nothing.
void lookup(GlobalState& state, const std::string& url = geoip_url(),
            const std::filesystem::path& zoneinfo_root = "/usr/share/zoneinfo");

// The local wall-clock time to the minute.
struct ClockReading {
    std::int32_t year = 0;
    std::uint32_t month = 0, day = 0, hour = 0, minute = 0;
};
// `now` in the live system's own time zone, written as "%Y-%m-%d %H:%M" and read back;
// absent only when the C library cannot convert the time.
std::optional<ClockReading> read_clock(std::time_t now = std::time(nullptr));
void apply_clock(GlobalState& state, const ClockReading& reading);

}  // namespace location
