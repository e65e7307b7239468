/*
 * Rules behind five wizard pages, written as functions that read or change the GlobalState they
 * are given and do no drawing. The users page feeds its text through byte and UTF-8 checks that
 * decide both the strength label and whether the user may go on. The bootloader and keyboard
 * functions come in sets: one fills a default on entry, one stores a choice, and others say what
 * to display. The summary functions only read the state and turn it into label and value rows,
 * translating at call time, so rows must be rebuilt after a language change.
 */
#include "pages/page_rules.h"

#include <algorithm>
#include <cstdio>
#include <locale.h>
#include <wctype.h>

#include "i18n/i18n.h"
#include "sys/text.h"

namespace {

bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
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
    // ASCII is settled here, so plain passwords never need the locale below.
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    if (c == 0xFFFD) return false;  // what an invalid byte decodes to
    if (titlecase(c)) return false;
    // This list comes after the title-case exclusion and before the locale lookup, so its
    // characters count even if the locale cannot be created.
    if (other_uppercase(c)) return true;
    // Created on the first call that gets this far and kept for the life of the process. Passing
    // it to iswupper_l makes the answer independent of the global locale. If creation fails, the
    // handle is null and the remaining non-ASCII characters count as not upper case.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8 && iswupper_l(static_cast<wint_t>(c), utf8);
}

bool special_character(char c) {
    static constexpr std::string_view specials = "!\"#$%&'()*+,-./:;<=>?@[]^_{|}";
    // The view's length leaves out the terminating NUL, so a NUL byte in a password is not found
    // here as a special character.
    return specials.find(c) != std::string_view::npos;
}

std::string decimal(std::uint64_t n) { return std::to_string(n); }

std::string two_digits(std::uint32_t n) {
    char buf[16];
    // The width is a minimum: 7 gives "07", while 123 is printed whole. Sixteen bytes hold the
    // longest 32-bit value, ten digits and the terminator.
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(n));
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Users page
// ---------------------------------------------------------------------------------------

bool is_valid_username(std::string_view name) {
    // The empty test must come first, because the next line reads name[0].
    if (name.empty() || name.size() > 32) return false;
    if (!ascii_lower(name[0]) && name[0] != '_') return false;
    // A one-character name leaves an empty range, which all_of accepts, so "a" passes on its first
    // character alone.
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return ascii_lower(c) || ascii_digit(c) || c == '_' || c == '-'; });
}

bool is_valid_hostname(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    // Reading front and back relies on the empty name having been refused above. Dots fail the
    // test below, so only a single label passes, not a full domain name.
    if (name.front() == '-' || name.back() == '-') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return ascii_lower(c) || ascii_upper(c) || ascii_digit(c) || c == '-'; });
}

// Only the upper-case test decodes the text; digits and specials are sought in raw bytes, which
// works because every byte of a multi-byte UTF-8 character is 0x80 or above. "Passw0rd!" scores 4:
// upper case, digit, special, and 9 bytes for the first length point. Twelve bytes earn both
// length points.
int password_score(std::string_view password) {
    bool upper = false;
    for (char32_t c : sys::decode_utf8(password)) {
        if (unicode_uppercase(c)) {
            upper = true;
            break;
        }
    }
    const bool digit = std::any_of(password.begin(), password.end(), ascii_digit);
    const bool special = std::any_of(password.begin(), password.end(), special_character);
    return int(upper) + int(digit) + int(special) + int(password.size() >= 8) + int(password.size() >= 12);
}

// The score runs from 0 to 5, so the default case stands for 5 alone. Twelve lower-case letters
// score 2 through length only and come out as weak.
StrengthLevel password_strength_level(std::string_view password) {
    switch (password_score(password)) {
        case 0:
        case 1: return {"pwd_very_weak", 0xC83C28};
        case 2: return {"pwd_weak", 0xDC8C28};
        case 3: return {"pwd_medium", 0xC8B428};
        case 4: return {"pwd_strong", 0x50AA50};
        default: return {"pwd_very_strong", 0x288C3C};
    }
}

std::pair<std::string, std::uint32_t> password_strength(std::string_view password) {
    const StrengthLevel level = password_strength_level(password);
    return {translate(level.key), level.rgb};
}

bool has_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative, fall
        // below 0x20 and get every accented password refused.
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < text.size()) {
            // C2 85 is refused, while C2 A9, a printable character, passes. The bound check above
            // keeps a C2 in last place from reading past the end.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool password_refused(std::string_view password) { return has_control_characters(password); }

void apply_hostname_default(GlobalState& state) {
    // Only an empty host name is filled, so a later change of user name leaves the earlier default
    // in place.
    if (state.hostname.empty() && !state.username.empty()) state.hostname = state.username + "-pc";
}

// Lengths are in bytes, at least 4 for each password that is checked. The administrator's fields
// matter only when the user's password is not reused for it, and an empty administrator password
// is accepted without looking at its confirmation; the summary then reports root as disabled.
bool users_complete(const GlobalState& state, bool use_same_for_admin) {
    if (!is_valid_username(state.username)) return false;
    if (!is_valid_hostname(state.hostname)) return false;
    if (state.user_password.size() < 4) return false;
    if (state.user_password_confirm != state.user_password) return false;
    if (password_refused(state.user_password)) return false;
    if (use_same_for_admin) return true;
    if (state.root_password.empty()) return true;
    if (password_refused(state.root_password)) return false;
    return state.root_password.size() >= 4 && state.root_password_confirm == state.root_password;
}

// ---------------------------------------------------------------------------------------
// Bootloader page
// ---------------------------------------------------------------------------------------

void boot_device_on_enter(GlobalState& state, BootDeviceMemory& memory) {
    // Anything else that changed the boot device since we filled it in counts as a choice.
    if (memory.filled_in && state.boot_device != *memory.filled_in) memory.filled_in.reset();
    // The memory has already been checked against the state at this point, so a changed boot
    // device counts as a choice even when no disk is selected.
    if (!state.target_disk || state.target_disk->empty()) return;
    // If the page filled in /dev/sda and the user then selects /dev/sdb as target, the memory
    // still matches and the boot device moves to /dev/sdb. Without a memory, a non-empty boot
    // device is left alone.
    if (state.boot_device.empty() || memory.filled_in) {
        state.boot_device = *state.target_disk;
        memory.filled_in = state.boot_device;
    }
}

void boot_device_picked(GlobalState& state, BootDeviceMemory& memory, const std::string& device) {
    state.boot_device = device;
    // Forgetting the memory also matters when the picked device equals the filled-in one: it now
    // stays when the target disk changes.
    memory.filled_in.reset();
}

std::vector<std::string> boot_device_entries(const GlobalState& state) {
    std::vector<std::string> entries;
    if (state.disks.empty()) {
        // The result has at least one entry even without known disks, though that entry is an
        // empty string while no boot device is set.
        entries.push_back(state.boot_device);
        return entries;
    }
    entries.reserve(state.disks.size());
    for (const DiskInfo& disk : state.disks) entries.push_back(disk.path);
    return entries;
}

std::string boot_device_face(const GlobalState& state, const std::vector<std::string>& entries) {
    if (!state.boot_device.empty()) return state.boot_device;
    return entries.empty() ? std::string() : entries.front();
}

std::uint32_t clamp_grub_timeout(long long seconds) {
    // Clamping happens in the wide signed type before narrowing: -5 becomes 0 and 75 becomes 60,
    // whereas converting first would wrap -5 to a huge number.
    return static_cast<std::uint32_t>(std::clamp<long long>(seconds, 0, kGrubTimeoutMax));
}

// ---------------------------------------------------------------------------------------
// Keyboard page
// ---------------------------------------------------------------------------------------

std::pair<std::string, std::string> split_layout_code(std::string_view code) {
    // "a:b:c" gives the variant "b:c", and "de:" gives the same pair as "de".
    const auto colon = code.find(':');
    if (colon == std::string_view::npos) return {std::string(code), std::string()};
    return {std::string(code.substr(0, colon)), std::string(code.substr(colon + 1))};
}

void keyboard_on_enter(GlobalState& state) {
    if (state.keyboard_layout.empty()) state.keyboard_layout = state.language == "tr" ? "tr" : "us";
}

bool keyboard_row_selected(const GlobalState& state, std::string_view code) {
    auto [layout, variant] = split_layout_code(code);
    // Both halves must match, so the plain "tr" row is not selected while the variant is "f".
    return layout == state.keyboard_layout && variant == state.keyboard_variant;
}

void keyboard_choose(GlobalState& state, std::string_view code) {
    // Both fields are overwritten, so choosing a code without a variant clears the one chosen
    // before.
    auto [layout, variant] = split_layout_code(code);
    state.keyboard_layout = std::move(layout);
    state.keyboard_variant = std::move(variant);
}

std::string keyboard_selected_text(const GlobalState& state) {
    std::string text = translate("keyboard_selected") + ": " + state.keyboard_layout;
    if (!state.keyboard_variant.empty()) text += " (" + state.keyboard_variant + ")";
    return text;
}

// ---------------------------------------------------------------------------------------
// Display-manager page
// ---------------------------------------------------------------------------------------

void detect_desktop(GlobalState& state, const char* xdg_current_desktop) {
    // A std::string must not be built from a null pointer, so an unset variable becomes empty text
    // here.
    std::string value = xdg_current_desktop ? xdg_current_desktop : "";
    // Invalid UTF-8 is treated like an unset variable, before the text reaches the lower-casing.
    if (!sys::is_valid_utf8(value)) value.clear();
    value = sys::to_lower_unicode(sys::trim(value));
    // A list such as "ubuntu:GNOME" is not split; it is stored whole as "ubuntu:gnome".
    if (!value.empty()) state.desktop = std::move(value);
    else if (state.desktop.empty()) state.desktop = "plasma";
}

bool desktop_detected(std::string_view desktop) { return !desktop.empty() && desktop != "default"; }

// ---------------------------------------------------------------------------------------
// Summary page
// ---------------------------------------------------------------------------------------

std::string format_gb_tenths(std::uint64_t mb) {
    // Tenths of a GiB, exactly: mb * 10 / 1024, rounded half to even.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mb) * 10;
    // The product is held in 128 bits because ten times a large 64-bit size would overflow. For
    // 1792 it is 17920, giving 17 tenths and a rest of 512: an exact tie, and 17 is odd, so it
    // becomes 18.
    unsigned __int128 tenths = scaled / 1024;
    const unsigned __int128 rest = scaled % 1024;
    if (rest > 512 || (rest == 512 && (tenths & 1))) ++tenths;
    // Splitting after the rounding lets a carry reach the whole part: 1000 gives 9 tenths with a
    // rest of 784, rounds to 10 and prints "1.0".
    const auto whole = static_cast<std::uint64_t>(tenths / 10);
    const auto digit = static_cast<unsigned>(tenths % 10);
    return decimal(whole) + "." + std::to_string(digit);
}

std::string summary_plan_line(const PartitionPlan& plan) {
    std::string line;
    if (plan.efi_mb != 0) line = "EFI " + decimal(plan.efi_mb) + "MB  |  ";
    line += "swap " + decimal(plan.swap_mb) + "MB  |  / " + format_gb_tenths(plan.root_mb) + "GB  (" +
            std::string(to_string(plan.table_type)) + ")";
    return line;
}

std::string summary_partition_lines(const std::vector<CustomPartition>& rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CustomPartition& row = rows[i];
        std::string size;
        // A size of 0 means the partition takes the remaining space. The unit changes at 1024:
        // 1023 prints as "1023 MB", 1024 as "1.0 GB".
        if (row.size_mb == 0) size = translate("mp_size_remaining");
        else if (row.size_mb < 1024) size = decimal(row.size_mb) + " MB";
        else size = format_gb_tenths(row.size_mb) + " GB";
        if (i > 0) text += "\n";
        text += row.device + "  \u2794  " + row.mount_point + "  (" + std::string(to_string(row.fs)) + ", " + size + ")";
    }
    return text;
}

std::string summary_date_line(const GlobalState& state) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", static_cast<int>(state.year));
    return std::string(year) + "-" + two_digits(state.month) + "-" + two_digits(state.day) + " " +
           two_digits(state.hour) + ":" + two_digits(state.minute) + " (NTP off)";
}

std::vector<SummaryRow> summary_rows(const GlobalState& state) {
    std::vector<SummaryRow> rows;
    // Labels are translated as each row is added, and the order of the calls below is the order of
    // the table.
    auto add = [&rows](const char* key, std::string value) { rows.push_back({translate(key), std::move(value)}); };

    add("summary_language", state.language);
    add("summary_timezone", state.timezone);
    add("summary_keyboard", state.keyboard_variant.empty()
                                ? state.keyboard_layout
                                : state.keyboard_layout + " (" + state.keyboard_variant + ")");
    if (!state.target_disk) add("summary_disk", translate("summary_not_selected"));
    else
        add("summary_disk", *state.target_disk + " \u2014 " +
                                translate(state.auto_partition ? "summary_erase_mode" : "summary_manual_mode"));
    // This row and the next test auto_partition in opposite ways, so at most one of them appears,
    // and neither does when its plan or partition list is missing.
    if (state.auto_partition && state.partition_plan)
        add("summary_partition_plan", summary_plan_line(*state.partition_plan));
    if (!state.auto_partition && !state.custom_partitions.empty())
        add("summary_custom_partitions", summary_partition_lines(state.custom_partitions));
    // With NTP on, the date fields of the state are ignored.
    add("summary_datetime", state.use_ntp ? translate("summary_ntp_enabled") : summary_date_line(state));
    // Only the fact that a password is set goes into the text, here and in the root row, never the
    // password.
    add("summary_bootloader", state.boot_device + " (" + decimal(state.grub_timeout) + "s timeout" +
                                  (state.grub_password.empty() ? "" : ", password protected") + ")");
    add("summary_display_manager", state.display_manager + " / " + state.desktop + " (" +
                                       (state.autologin ? translate("summary_autologin") : "manual login") + ")");
    add("summary_root", translate(state.root_password.empty() ? "summary_root_disabled" : "summary_root_enabled"));
    add("summary_username", state.username);
    add("summary_hostname", state.hostname);
    return rows;
}
