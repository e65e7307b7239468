#pragma once
// What an account may be called and which passwords it refuses: the users page checks them as
// they are typed, and the installation's settings check refuses the same names before the
// first job.
#include <string_view>

// 1 to 32 bytes; first a-z or "_", then a-z, 0-9, "_" or "-".
bool is_valid_username(std::string_view name);
// 1 to 63 bytes of ASCII letters, digits and "-", neither first nor last a "-".
bool is_valid_hostname(std::string_view name);

// Control characters (C0, DEL, C1) in a password would end its line on chpasswd's input
// and let the rest be read as another account's entry, so such passwords are refused.
bool has_control_characters(std::string_view text);

// A password the page refuses outright, whatever its confirmation says.
bool password_refused(std::string_view password);
