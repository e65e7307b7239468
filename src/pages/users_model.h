#pragma once
// The users page's rules as plain functions over GlobalState, so they are tested without a
// window: the password strength meter, the host name's default, the administrator password
// that follows the user's, and when Next is enabled. The names and password refusals it
// shares with the installation are in rules/account_rules.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "installer/global_state.h"
#include "rules/account_rules.h"

// One point each for: an uppercase character, an ASCII digit, an ASCII special character
// (punctuation but "\", "`" and "~"), at least 8 bytes, at least 12 bytes.
int password_score(std::string_view password);

struct StrengthLevel {
    const char* key;    // catalogue key of the label
    std::uint32_t rgb;  // 0xRRGGBB
};
StrengthLevel password_strength_level(std::string_view password);
// The strength label, translated now, and its colour.
std::pair<std::string, std::uint32_t> password_strength(std::string_view password);

// An empty host name takes the user name + "-pc" (the user name need not be valid).
void apply_hostname_default(GlobalState& state);

// While "use the same password for the administrator" is ticked, the administrator's password
// and its confirmation are copies of the user's: the installation and the summary know the
// administrator's password only from those fields, so they follow every edit of the user's.
// Unticked, the administrator's fields are the user's own to edit and are left alone (they
// start from the last copy). The page applies it every frame, after the user's fields and the
// box have taken that frame's input.
void apply_same_admin_password(GlobalState& state, bool use_same_for_admin);

// Whether the users page lets the user go on.
bool users_complete(const GlobalState& state, bool use_same_for_admin);
