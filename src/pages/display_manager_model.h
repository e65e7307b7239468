#pragma once
// The display-manager page's rules as plain functions over GlobalState: the managers it
// offers and the desktop it detects.
#include <string_view>

#include "installer/global_state.h"

inline constexpr const char* kDisplayManagers[] = {"sddm", "lightdm", "gdm"};

// The raw value of XDG_CURRENT_DESKTOP (nullptr when unset), trimmed and lower-cased,
// replaces the desktop; an empty result keeps a desktop already known, else "plasma".
void detect_desktop(GlobalState& state, const char* xdg_current_desktop);
// The desktop counts as detected unless it is empty or "default".
bool desktop_detected(std::string_view desktop);
