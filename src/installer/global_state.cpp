/*
 * Builds the starting record of an installation, taking its desktop from the environment.
 */
#include "installer/global_state.h"

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <locale.h>

#include "sys/text.h"

std::string default_desktop(const char* raw) {
    std::string value = raw ? raw : "";
    // Malformed bytes are dropped before the Unicode helpers see them and end as "plasma".
    if (!sys::is_valid_utf8(value)) value.clear();
    value = sys::to_lower_unicode(sys::trim(value));
    return value.empty() ? "plasma" : value;
}

GlobalState GlobalState::make_default() {
    GlobalState s;
    s.desktop = default_desktop(std::getenv("XDG_CURRENT_DESKTOP"));
    return s;
}
