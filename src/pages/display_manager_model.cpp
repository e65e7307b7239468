/*
 * Turns the desktop named by the environment into the state's desktop, and decides whether that
 * counts as detected.
 */
#include "pages/display_manager_model.h"

#include <string>

#include "sys/text.h"

void detect_desktop(GlobalState& state, const char* xdg_current_desktop) {
    std::string value = xdg_current_desktop ? xdg_current_desktop : "";
    // Bytes that are not valid UTF-8 count as unset, and are dropped before the Unicode
    // lower-casing sees them.
    if (!sys::is_valid_utf8(value)) value.clear();
    value = sys::to_lower_unicode(sys::trim(value));
    if (!value.empty()) state.desktop = std::move(value);
    else if (state.desktop.empty()) state.desktop = "plasma";
}

bool desktop_detected(std::string_view desktop) { return !desktop.empty() && desktop != "default"; }
