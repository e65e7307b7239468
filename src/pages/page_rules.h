#pragma once
// The rules of the users, bootloader, keyboard, display-manager and summary pages as plain
// functions over GlobalState, so they are tested without a window. The pages draw on top.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/global_state.h"

// ---------------------------------------------------------------------------------------
// Users page
// ---------------------------------------------------------------------------------------

// Fixed colours of the users page.
inline constexpr std::uint32_t kMarkGreen = 0x4CAF50;  // rgb(76,175,80)
inline constexpr std::uint32_t kErrorRed = 0xF44336;   // rgb(244,67,54)

// 1 to 32 bytes; first a-z or "_", then a-z, 0-9, "_" or "-".
bool is_valid_username(std::string_view name);
// 1 to 63 bytes of ASCII letters, digits and "-", neither first nor last a "-".
bool is_valid_hostname(std::string_view name);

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

// Control characters (C0, DEL, C1) in a password would end its line on chpasswd's input
// and let the rest be read as another account's entry, so such passwords are refused.
bool has_control_characters(std::string_view text);

// A password the page refuses outright, whatever its confirmation says.
bool password_refused(std::string_view password);

// An empty host name takes the user name + "-pc" (the user name need not be valid).
void apply_hostname_default(GlobalState& state);

// Whether the users page lets the user go on.
bool users_complete(const GlobalState& state, bool use_same_for_admin);

// ---------------------------------------------------------------------------------------
// Bootloader page
// ---------------------------------------------------------------------------------------

// What the page remembers of a boot device it filled in itself: the value it wrote. While the
// boot device still holds that value, it follows the chosen disk; a hand-picked one stays.
struct BootDeviceMemory {
    std::optional<std::string> filled_in;
};

// On each entry: fill an empty boot device from the chosen disk, or move one the page filled
// in earlier to the disk chosen now.
void boot_device_on_enter(GlobalState& state, BootDeviceMemory& memory);
// The user picked an entry of the device list.
void boot_device_picked(GlobalState& state, BootDeviceMemory& memory, const std::string& device);

// The device list: every known disk, or the current boot device alone when none is known.
std::vector<std::string> boot_device_entries(const GlobalState& state);
// The closed face of the device list: the boot device, else the first entry (not stored).
std::string boot_device_face(const GlobalState& state, const std::vector<std::string>& entries);

inline constexpr int kGrubTimeoutMax = 60;
std::uint32_t clamp_grub_timeout(long long seconds);

// ---------------------------------------------------------------------------------------
// Keyboard page
// ---------------------------------------------------------------------------------------

// "tr:f" -> {"tr", "f"}; cut at the first ":" only; no ":" gives an empty variant.
std::pair<std::string, std::string> split_layout_code(std::string_view code);
// An empty layout becomes "tr" for the Turkish interface, else "us"; the variant is kept.
void keyboard_on_enter(GlobalState& state);
bool keyboard_row_selected(const GlobalState& state, std::string_view code);
void keyboard_choose(GlobalState& state, std::string_view code);
// "Selected: tr (f)", translated now.
std::string keyboard_selected_text(const GlobalState& state);

// ---------------------------------------------------------------------------------------
// Display-manager page
// ---------------------------------------------------------------------------------------

inline constexpr const char* kDisplayManagers[] = {"sddm", "lightdm", "gdm"};

// The raw value of XDG_CURRENT_DESKTOP (nullptr when unset), trimmed and lower-cased,
// replaces the desktop; an empty result keeps a desktop already known, else "plasma".
void detect_desktop(GlobalState& state, const char* xdg_current_desktop);
// The desktop counts as detected unless it is empty or "default".
bool desktop_detected(std::string_view desktop);

// ---------------------------------------------------------------------------------------
// Summary page
// ---------------------------------------------------------------------------------------

// MiB as GiB with one decimal, ties to the even tenth: 1280 -> "1.2", 1792 -> "1.8".
std::string format_gb_tenths(std::uint64_t mb);
// "EFI 512MB  |  swap 4096MB  |  / 44.0GB  (GPT)", the EFI piece only when there is one.
std::string summary_plan_line(const PartitionPlan& plan);
// One "device  ➔  mount  (fs, size)" line per row, joined by line feeds.
std::string summary_partition_lines(const std::vector<CustomPartition>& rows);
// "2026-05-26 12:00 (NTP off)".
std::string summary_date_line(const GlobalState& state);

struct SummaryRow {
    std::string label;
    std::string value;
    bool operator==(const SummaryRow&) const = default;
};
// The table rows, translated now; 10 or 11 rows.
std::vector<SummaryRow> summary_rows(const GlobalState& state);
