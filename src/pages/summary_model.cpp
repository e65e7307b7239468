#include "pages/summary_model.h"

#include <cstdio>

#include "i18n/i18n.h"

namespace {

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// Two digits is the least width, not a limit: 7 gives "07", 123 gives "123". A 32-bit value has at
// most ten digits, so the buffer holds it.
std::string two_digits(std::uint32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(n));
    return buf;
}

}  // namespace

// The product is taken in 128 bits because mb * 10 can pass the 64-bit range; the whole part fits
// 64 bits again after the division.
std::string format_gb_tenths(std::uint64_t mb) {
    // Tenths of a GiB, exactly: mb * 10 / 1024, rounded half to even.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mb) * 10;
    unsigned __int128 tenths = scaled / 1024;
    const unsigned __int128 rest = scaled % 1024;
    // Rounding comes before the split into whole and digit, so it can carry into the next GiB:
    // 2047 gives 19 tenths with rest 1014, becomes 20 and prints "2.0".
    if (rest > 512 || (rest == 512 && (tenths & 1))) ++tenths;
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
        // Zero means the remaining space, not an empty partition, so it is tested before the
        // ranges. 1023 prints as "1023 MB", 1024 as "1.0 GB".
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
    auto add = [&rows](const char* key, std::string value) { rows.push_back({translate(key), std::move(value)}); };

    add("summary_language", state.language);
    add("summary_timezone", state.timezone);
    add("summary_keyboard", state.keyboard_variant.empty()
                                ? state.keyboard_layout
                                : state.keyboard_layout + " (" + state.keyboard_variant + ")");
    const auto& disk = state.disk_choice.path();
    if (!disk) add("summary_disk", translate("summary_not_selected"));
    else
        add("summary_disk", *disk + " \u2014 " +
                                translate(state.auto_partition ? "summary_erase_mode" : "summary_manual_mode"));
    if (state.auto_partition && state.disk_choice.plan())
        add("summary_partition_plan", summary_plan_line(*state.disk_choice.plan()));
    if (!state.auto_partition && !state.custom_partitions.empty())
        add("summary_custom_partitions", summary_partition_lines(state.custom_partitions));
    add("summary_datetime", state.use_ntp ? translate("summary_ntp_enabled") : summary_date_line(state));
    add("summary_bootloader", state.boot_device + " (" + decimal(state.grub_timeout) + "s timeout" +
                                  (state.grub_password.empty() ? "" : ", password protected") + ")");
    add("summary_display_manager", state.display_manager + " / " + state.desktop + " (" +
                                       (state.autologin ? translate("summary_autologin") : "manual login") + ")");
    add("summary_root", translate(state.root_password.empty() ? "summary_root_disabled" : "summary_root_enabled"));
    add("summary_username", state.username);
    add("summary_hostname", state.hostname);
    return rows;
}
