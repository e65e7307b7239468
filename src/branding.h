#pragma once
// The optional branding file: title, logos, slides and OEM presets.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SlideItem {
    std::string icon;
    std::string title;
    std::string description;
    std::string desktop;
    bool operator==(const SlideItem&) const = default;
};

std::string default_title();
std::string default_subtitle();
std::string default_logo_dark();
std::string default_logo_light();
std::string default_primary();
std::string default_accent();
std::string default_background();
std::string default_text();
std::string default_hostname();

struct GeneralConfig {
    std::string title = default_title();
    std::string subtitle = default_subtitle();
    std::string logo_dark = default_logo_dark();
    std::string logo_light = default_logo_light();
    bool operator==(const GeneralConfig&) const = default;
};

struct SlidesConfig {
    std::uint64_t interval_secs = 0;
    std::map<std::string, std::string> icons;
    std::vector<SlideItem> items;
    bool operator==(const SlidesConfig&) const = default;
};

struct ThemeConfig {
    std::string primary = default_primary();
    std::string accent = default_accent();
    std::string background = default_background();
    std::string text = default_text();
    bool operator==(const ThemeConfig&) const = default;
};

struct OemConfig {
    bool enabled = false;
    std::vector<std::string> skip_steps;
    std::string default_username;
    std::string default_hostname;
    std::string default_password;
    bool operator==(const OemConfig&) const = default;
};

struct BrandingConfig {
    GeneralConfig general;
    SlidesConfig slides;
    ThemeConfig theme;
    OemConfig oem;
    bool operator==(const BrandingConfig&) const = default;

    // Searches the six places for `lang` and uses the first usable file alone; never fails.
    static BrandingConfig load_for_lang(const std::string& lang);
};

namespace branding {

// The six candidate paths, in search order.
std::vector<std::string> candidate_paths(const std::string& lang);

// Parses one file's text; the error is the TOML reader's (or the schema's) message.
struct ParseResult {
    bool ok = false;
    BrandingConfig config;
    std::string error;
};
ParseResult parse(const std::string& text);

// Whether a branding file may be used: a regular file owned by root or by us, not writable
// by group or others (it is read as root and can preset a password). Sets `why` otherwise.
bool file_is_trusted(const std::string& path, std::string& why);

}  // namespace branding

// "file://" + path for file paths; URIs come back unchanged.
std::string path_to_file_uri(const std::string& path);
std::map<std::string, std::string> slide_icon_uris(const std::map<std::string, std::string>& icons);
