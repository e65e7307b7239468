#include "pages/users_model.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

#include "i18n/i18n.h"
#include "sys/text.h"
#include "ui/colours.h"

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Title-case letters have a lower-case mapping, so the C library's upper class holds them,
// but they are not upper case.
bool titlecase(char32_t c) {
    return c == 0x01C5 || c == 0x01C8 || c == 0x01CB || c == 0x01F2 || (c >= 0x1F88 && c <= 0x1F8F) ||
           (c >= 0x1F98 && c <= 0x1F9F) || (c >= 0x1FA8 && c <= 0x1FAF) || c == 0x1FBC || c == 0x1FCC ||
           c == 0x1FFC;
}

// Upper case without a case mapping (circled, squared and negative letters, Roman numerals).
bool other_uppercase(char32_t c) {
    return (c >= 0x2160 && c <= 0x216F) || (c >= 0x24B6 && c <= 0x24CF) || (c >= 0x1F130 && c <= 0x1F149) ||
           (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

bool unicode_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    if (c == 0xFFFD) return false;  // what an invalid byte decodes to
    if (titlecase(c)) return false;
    if (other_uppercase(c)) return true;
    // Created once, for the first character that gets this far, and kept until the process ends.
    // Naming the locale makes the answer independent of the one the process has set. If newlocale
    // fails the handle is null, and such characters count as not upper case.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8 && iswupper_l(static_cast<wint_t>(c), utf8);
}

bool special_character(char c) {
    static constexpr std::string_view specials = "!\"#$%&'()*+,-./:;<=>?@[]^_{|}";
    return specials.find(c) != std::string_view::npos;
}

}  // namespace

int password_score(std::string_view password) {
    bool upper = false;
    for (char32_t c : sys::decode_utf8(password)) {
        if (unicode_uppercase(c)) {
            upper = true;
            break;
        }
    }
    // Bytes are enough here: in UTF-8 each byte of a non-ASCII character is 0x80 or above, so none
    // can match.
    const bool digit = std::any_of(password.begin(), password.end(), ascii_digit);
    const bool special = std::any_of(password.begin(), password.end(), special_character);
    // Twelve bytes earn both length points. "Passw0rd!" has an upper-case letter, a digit, a
    // special character and 9 bytes: 4 points, "pwd_strong".
    return int(upper) + int(digit) + int(special) + int(password.size() >= 8) + int(password.size() >= 12);
}

StrengthLevel password_strength_level(std::string_view password) {
    switch (password_score(password)) {
        case 0:
        case 1: return {"pwd_very_weak", theme::STRENGTH_VERY_WEAK};
        case 2: return {"pwd_weak", theme::STRENGTH_WEAK};
        case 3: return {"pwd_medium", theme::CAUTION_YELLOW};
        case 4: return {"pwd_strong", theme::OK_GREEN};
        default: return {"pwd_very_strong", theme::STRENGTH_VERY_STRONG};
    }
}

std::pair<std::string, std::uint32_t> password_strength(std::string_view password) {
    const StrengthLevel level = password_strength_level(password);
    return {translate(level.key), level.rgb};
}

void apply_hostname_default(GlobalState& state) {
    if (state.hostname.empty() && !state.username.empty()) state.hostname = state.username + "-pc";
}

void apply_same_admin_password(GlobalState& state, bool use_same_for_admin) {
    if (!use_same_for_admin) return;
    state.root_password = state.user_password;
    state.root_password_confirm = state.user_password_confirm;
}

bool users_complete(const GlobalState& state, bool use_same_for_admin) {
    if (!is_valid_username(state.username)) return false;
    if (!is_valid_hostname(state.hostname)) return false;
    if (state.user_password.size() < 4) return false;
    if (state.user_password_confirm != state.user_password) return false;
    if (password_refused(state.user_password)) return false;
    // The root pair needs no check of its own, since UsersStep::show fills it from the user pair
    // tested above.
    if (use_same_for_admin) return true;
    // An empty root password is accepted, whatever its confirmation holds.
    if (state.root_password.empty()) return true;
    if (password_refused(state.root_password)) return false;
    return state.root_password.size() >= 4 && state.root_password_confirm == state.root_password;
}
