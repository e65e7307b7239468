#pragma once
// The fixed colours of the window, 0xRRGGBB, the same in both palettes (the light palette only
// darkens them as text, through theme::text_rgb). They are plain numbers with no ImGui in
// sight, so models that pick a colour (log lines, the error screen, the strength meter) name
// them too; ui/theme.h includes this header for the pages.
//
// One name per value: a colour that serves one role is named for it, one that several pages
// share for what it says there.
#include <cstdint>

namespace theme {

// --- shared by the whole window ----------------------------------------------------------------
inline constexpr std::uint32_t ACCENT = 0xD9005B;
inline constexpr std::uint32_t ACCENT_DARK = 0xAD0048;
inline constexpr std::uint32_t SUCCESS = 0x4CAF50;
inline constexpr std::uint32_t WARNING = 0xFF9800;
inline constexpr std::uint32_t ERROR = 0xF44336;
inline constexpr std::uint32_t WHITE = 0xFFFFFF;
inline constexpr std::uint32_t HOVER_DARK = 0x353555;
inline constexpr std::uint32_t HOVER_LIGHT = 0xD5D5E5;
inline constexpr std::uint32_t CODE_BG_DARK = 0x181828;
inline constexpr std::uint32_t CODE_BG_LIGHT = 0xEEEEF5;
// The stock neutral button fill at rest, which the theme keeps.
inline constexpr std::uint32_t BUTTON_DARK = 0x3C3C3C;
inline constexpr std::uint32_t BUTTON_LIGHT = 0xE6E6E6;

// --- shared by several pages -------------------------------------------------------------------
// The deeper red under ERROR: the fill of the error screen's Quit button.
inline constexpr std::uint32_t ERROR_DARK = 0xC62828;
// Something that is there and fine: the rescue icon, a connected network, a strong password.
inline constexpr std::uint32_t OK_GREEN = 0x50AA50;
// A mild caution: a boot loader left without a password, a password of medium strength.
inline constexpr std::uint32_t CAUTION_YELLOW = 0xC8B428;
// Small print that steps back: hints, counts, the signal bars, a rescue mode not on offer.
inline constexpr std::uint32_t HINT_GREY = 0x78788C;
// Long text read on a dark surface: the licence, the plain lines of the error screen's log.
inline constexpr std::uint32_t PALE_TEXT = 0xB4B4C8;

// --- the installation log and the error screen -------------------------------------------------
inline constexpr std::uint32_t LOG_TEXT = 0xB9B9CD;  // a line with no mark
inline constexpr std::uint32_t LOG_BACKGROUND = 0x0C0C14;
inline constexpr std::uint32_t ERROR_LOG_BACKGROUND = 0x0E0E16;

// --- the password strength meter, weakest first (medium is CAUTION_YELLOW, strong OK_GREEN) ----
inline constexpr std::uint32_t STRENGTH_VERY_WEAK = 0xC83C28;
inline constexpr std::uint32_t STRENGTH_WEAK = 0xDC8C28;
inline constexpr std::uint32_t STRENGTH_VERY_STRONG = 0x288C3C;

// --- single pages ------------------------------------------------------------------------------
// Display manager: a value found or set (the desktop, the auto-login user), a desktop not
// found, and the note at the foot of the page.
inline constexpr std::uint32_t VALUE_GREEN = 0x78B478;
inline constexpr std::uint32_t NOT_FOUND_AMBER = 0xC8A028;
inline constexpr std::uint32_t NOTE_GREY = 0x8C8CA0;
// Summary: the warning that going on erases the disk.
inline constexpr std::uint32_t SUMMARY_WARNING = 0xB43C28;
// Network: the status label of a device that is not connected.
inline constexpr std::uint32_t DISCONNECTED_AMBER = 0xC88C28;
// Rescue: the operation column of the package history.
inline constexpr std::uint32_t OPERATION_REMOVE = 0xC84646;
inline constexpr std::uint32_t OPERATION_INSTALL = 0x50B450;
inline constexpr std::uint32_t OPERATION_UPGRADE = 0x468CDC;
// Disks: no disk found, a weak encryption passphrase, the erase warning, and the verdict on a
// manual layout.
inline constexpr std::uint32_t NO_DISKS_RED = 0xFF0000;
inline constexpr std::uint32_t WEAK_PASSPHRASE_YELLOW = 0xFFFF00;
inline constexpr std::uint32_t ERASE_WARNING = 0xD2503C;
inline constexpr std::uint32_t LAYOUT_VALID_GREEN = 0x3CB45A;
inline constexpr std::uint32_t LAYOUT_INVALID_AMBER = 0xDCA028;
// The automatic plan's bar: EFI, swap and the root.
inline constexpr std::uint32_t PLAN_EFI = 0x50A0DC;
inline constexpr std::uint32_t PLAN_SWAP = 0xDCA028;
inline constexpr std::uint32_t PLAN_ROOT = 0x50BE64;

}  // namespace theme
