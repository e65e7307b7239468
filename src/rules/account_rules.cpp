/*
 * Checks account input byte by byte against fixed ASCII ranges, so the locale plays no part.
 */
#include "rules/account_rules.h"

#include <algorithm>

namespace {

bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_username(std::string_view name) {
    // Ruling out an empty name first makes name[0] and begin() + 1 valid below. "_a-1" passes,
    // "1a" and "Ali" do not.
    if (name.empty() || name.size() > 32) return false;
    if (!ascii_lower(name[0]) && name[0] != '_') return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return ascii_lower(c) || ascii_digit(c) || c == '_' || c == '-'; });
}

bool is_valid_hostname(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    // A dot is refused too, so "a-b" passes but "a.b" does not.
    if (name.front() == '-' || name.back() == '-') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return ascii_lower(c) || ascii_upper(c) || ascii_digit(c) || c == '-'; });
}

bool has_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where plain char is signed, UTF-8 bytes would be negative and count as below 0x20
        // without this cast.
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// An empty password is not refused here.
bool password_refused(std::string_view password) { return has_control_characters(password); }
