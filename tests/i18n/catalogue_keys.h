/*
 * Supplies two independent views of the catalogue for tests to compare: a hand-kept vocabulary,
 * and the rows parsed from the text file in the source tree. expected_keys() flattens areas() and
 * slide_names() into one set, each slide name giving two keys, while read_catalogue_file() turns
 * every data line into a Row that remembers its line number for failure messages. placeholders()
 * then works on a single text of such a row. The two lists are built on first use and stay
 * constant, so the functions can be called in any order.
 */
#pragma once
// What the catalogue must hold, and a reader for the catalogue file itself, shared by the
// catalogue tests. The key lists are the installer's vocabulary, grouped by the area that
// uses each key first.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cattest {

// The job names that have a Turkish text only; in English they read as their keys.
inline const std::set<std::string> kTurkishOnly = {"job_setup_lvm", "job_display_manager",
                                                   "job_netinstall"};

// One group of the vocabulary. A key that several areas use must stand in one list only, because
// the contents test compares the sum of the list sizes with the size of the merged set.
struct Area {
    const char* name;
    // Written by hand beside the list, so a key lost or added by accident makes it disagree with
    // keys.size(). A deliberate change has to touch both, and the totals in contents_test.cpp as
    // well.
    std::size_t count;
    std::vector<std::string> keys;
};

// Returns a reference to a list that lives until the program ends, so callers may keep references
// to its elements.
inline const std::vector<Area>& areas() {
    // A function-local static is built once, on the first call, which avoids any dependence on the
    // order in which globals of different files are initialised.
    static const std::vector<Area> list = {
        {"window and navigation", 7,
         {
             "back", "cancel", "finish_next", "installer", "next", "os_name", "rescue_return",
         }},
        {"welcome page and system checks", 35,
         {
             "check_all_pass", "check_bios_pass", "check_boot_mode", "check_cpu", "check_cpu_pass",
             "check_cpu_warn", "check_disk_fail", "check_disk_pass", "check_disk_space",
             "check_disk_warn", "check_fail_warning", "check_internet", "check_live_fail",
             "check_live_pass", "check_live_sys", "check_net_pass", "check_net_warn", "check_nvme",
             "check_nvme_pass1", "check_nvme_pass2", "check_nvme_pass3", "check_ram", "check_ram_fail",
             "check_ram_pass", "check_ram_warn", "check_uefi_pass", "check_warn_notice", "recheck",
             "rescue_button", "rescue_not_available", "select_language", "system_checks_title",
             "welcome", "welcome_description", "welcome_title",
         }},
        {"location page", 16,
         {
             "datetime", "datetime_date_label", "datetime_day", "datetime_description",
             "datetime_manual_info", "datetime_month", "datetime_ntp_info", "datetime_ntp_label",
             "datetime_ntp_off", "datetime_ntp_on", "datetime_time_label", "datetime_title",
             "datetime_year", "location", "location_description", "location_title",
         }},
        {"licence page", 4,
         {
             "license", "license_accept", "license_description", "license_title",
         }},
        {"keyboard page", 7,
         {
             "keyboard", "keyboard_description", "keyboard_layout_label", "keyboard_selected",
             "keyboard_test_hint", "keyboard_test_label", "keyboard_title",
         }},
        {"network page", 11,
         {
             "network", "network_connect", "network_connected", "network_description",
             "network_disconnected", "network_password_hint", "network_proxy_label", "network_rescan",
             "network_scan", "network_scan_count", "network_title",
         }},
        {"partition page and LVM dialogs", 46,
         {
             "disk_min_required", "disk_too_small", "erase_disk_label", "erase_warning",
             "luks_enable_root", "luks_password", "luks_password_weak", "lvm_lv_add",
             "lvm_lv_error_size", "lvm_lv_error_vg", "lvm_lv_name", "lvm_lv_title", "lvm_lv_vg",
             "manual_partition_label", "mp_action", "mp_add", "mp_add_btn", "mp_add_dialog_hint",
             "mp_confirm_delete", "mp_delete", "mp_delete_confirm_title", "mp_delete_confirm_yes",
             "mp_device", "mp_error_empty_mountpoint", "mp_fstype", "mp_mountpoint", "mp_no_efi",
             "mp_no_root", "mp_plan_title", "mp_plan_valid", "mp_select_disk_first", "mp_size",
             "mp_size_hint", "mp_size_remaining", "no_disks_found", "partition",
             "partition_description", "partition_plan_title", "partition_table_type", "partition_title",
             "plan_col_fs", "plan_col_part", "plan_col_size", "plan_root_suffix", "rescan_disks",
             "select_disk_label",
         }},
        {"users page", 20,
         {
             "admin_description", "admin_password_confirm_label", "admin_password_label",
             "admin_password_short", "hostname_invalid", "hostname_label", "password_confirm_label",
             "password_label", "passwords_no_match", "pwd_medium", "pwd_strong", "pwd_very_strong",
             "pwd_very_weak", "pwd_weak", "use_same_for_admin", "username_invalid", "username_label",
             "users", "users_description", "users_title",
         }},
        {"bootloader page", 10,
         {
             "bootloader", "bootloader_description", "bootloader_device_hint",
             "bootloader_device_label", "bootloader_kernel_hint", "bootloader_kernel_label",
             "bootloader_password_label", "bootloader_timeout_label", "bootloader_timeout_suffix",
             "bootloader_title",
         }},
        {"display-manager page", 10,
         {
             "display_manager", "display_manager_autologin", "display_manager_autologin_hint",
             "display_manager_autologin_user", "display_manager_de", "display_manager_de_not_found",
             "display_manager_description", "display_manager_note", "display_manager_select",
             "display_manager_title",
         }},
        {"summary page", 23,
         {
             "summary", "summary_autologin", "summary_bootloader", "summary_custom_partitions",
             "summary_datetime", "summary_description", "summary_disk", "summary_display_manager",
             "summary_erase_mode", "summary_hostname", "summary_keyboard", "summary_language",
             "summary_manual_mode", "summary_not_selected", "summary_ntp_enabled",
             "summary_partition_plan", "summary_root", "summary_root_disabled", "summary_root_enabled",
             "summary_timezone", "summary_title", "summary_username", "summary_warning",
         }},
        {"execution page and error screen", 16,
         {
             "error_copied", "error_copy_log", "error_hide_log", "error_partition_plan_not_found",
             "error_quit", "error_retry", "error_show_log", "error_target_disk_not_selected",
             "error_thread_unexpectedly_terminated", "execution", "execution_description",
             "execution_title", "install_done", "install_failed", "install_in_progress",
             "install_starting",
         }},
        {"installation jobs", 23,
         {
             "job_bootloader", "job_cleanup_live", "job_copy_files", "job_custom_partition",
             "job_datetime", "job_display_manager", "job_fstab", "job_hostname", "job_initramfs",
             "job_keyboard", "job_ldconfig", "job_locale", "job_mount", "job_mount_bind",
             "job_mount_custom", "job_netinstall", "job_nuvek", "job_partition", "job_setup_lvm",
             "job_timezone", "job_umount_bind", "job_update_env", "job_user",
         }},
        {"finish page", 5,
         {
             "finish", "finish_description", "finish_live", "finish_restart", "finish_title",
         }},
        {"rescue page", 17,
         {
             "rescue", "rescue_chroot", "rescue_chroot_start", "rescue_description", "rescue_detected",
             "rescue_grub", "rescue_grub_start", "rescue_no_installations", "rescue_scan",
             "rescue_title", "rescue_vorna_history_desc", "rescue_vorna_history_empty",
             "rescue_vorna_history_err", "rescue_vorna_history_ok", "rescue_vorna_history_scan",
             "rescue_vorna_takeback", "rescue_vorna_takeback_start",
         }},
        {"unattended run", 12,
         {
             "answer_file", "disk", "error", "hostname", "installation_done",
             "installation_done_description", "installation_started",
             "partition_plan_could_not_be_created", "progress", "system_checks", "timezone", "username",
         }},
    };
    return list;
}

// The slideshow's built-in slides, in the order it builds them; each has "_title" and
// "_description" keys.
inline const std::vector<std::string>& slide_names() {
    // These are stems, not keys: looking one up as it stands finds nothing in the vocabulary
    // unless a suffix is added. The contents test expects exactly 40 of them, giving 80 keys.
    static const std::vector<std::string> names = {
        "welcome_slide", "package_manager", "community", "speed", "security", "customization",
        "gnome", "gnome_search", "gnome_extensions", "kde", "dolphin", "kde_connect", "discover",
        "budgie", "budgie_applets", "budgie_raven", "budgie_gtk_theme", "lxde", "lxde_openbox",
        "lxde_pcmanfm", "lxde_lxpanel", "cinnamon", "cinnamon_panel", "cinnamon_settings",
        "cinnamon_desklets", "lxqt", "lxqt_panel", "lxqt_pcmanfm_qt", "mate", "mate_caja",
        "mate_settings", "mate_applications", "xfce", "xfce_panel", "xfce_thunar", "xfce_settings",
        "lumina", "lumina_applications", "lumina_theme", "lumina_panel",
    };
    return names;
}

// Every key of the catalogue proper: the area lists and the slideshow's keys.
inline std::set<std::string> expected_keys() {
    // The set swallows duplicates silently. The areas give 262 keys and the slides 80, so the
    // result has 342 entries only while no key is listed twice; the contents test relies on that
    // to detect repeats.
    std::set<std::string> keys;
    for (const auto& a : areas()) keys.insert(a.keys.begin(), a.keys.end());
    for (const auto& s : slide_names()) {
        // The stem "kde" becomes "kde_title" here and "kde_description" on the next line, so a new
        // slide always needs two rows in the catalogue.
        keys.insert(s + "_title");
        keys.insert(s + "_description");
    }
    return keys;
}

// One data line of the file, with the columns in file order. An empty en stands for "no English
// text", which the tests accept only for the keys in kTurkishOnly.
struct Row {
    std::string key, en, tr;
    // Counted from 1 over all lines of the file, skipped ones included, so it matches what an
    // editor shows.
    int line = 0;
};

// Reads catalogue/<file> the way the build does: '#' lines and empty lines skipped,
// three tab-separated columns. A row with another column count keeps what it has, so a
// test can report it.
inline std::vector<Row> read_catalogue_file(const std::string& file) {
    // A file that cannot be opened is not reported here: getline fails at once and the result is
    // empty. Callers must therefore check for an empty result before they draw conclusions from
    // it.
    std::vector<Row> rows;
    // Binary mode keeps the bytes as they are on every platform, which the byte-exact comparisons
    // in the tests need.
    std::ifstream in(std::filesystem::path(MOLVAR_SOURCE_DIR) / "catalogue" / file, std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before any line is skipped; moving this below the skip would shift every
        // reported line number.
        ++number;
        // Removes the carriage return of a CRLF ending, which getline leaves in place. It has to
        // happen before the empty-line check, or a blank CRLF line would count as a row, and
        // before splitting, or the Turkish text would end in '\r'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::size_t start = 0;
        // Splits at every tab and keeps empty columns: "job_fstab\t\tx" gives "job_fstab", "" and
        // "x". The piece after the last tab is pushed before the loop ends, so a line without tabs
        // still yields one column.
        while (true) {
            auto tab = line.find('\t', start);
            cols.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Makes the three index accesses below valid for any line. Missing columns become empty
        // strings, so a two-column row shows up as a row without Turkish text; columns past the
        // third are cut off.
        cols.resize(3);
        rows.push_back({cols[0], cols[1], cols[2], number});
    }
    return rows;
}

// The names of the "%{name}" placeholders of a text, in order of appearance.
inline std::multiset<std::string> placeholders(const std::string& text) {
    // A multiset compares equal whatever the order of insertion, so two languages may place their
    // placeholders differently, yet a name used twice in one text must be used twice in the other.
    std::multiset<std::string> out;
    // The condition both searches and moves pos. For "%{mb} MB" it finds 0, the closing brace is
    // at 4, the name is the 2 characters from index 2, and the search resumes at 5.
    for (std::size_t pos = 0; (pos = text.find("%{", pos)) != std::string::npos;) {
        auto end = text.find('}', pos + 2);
        // Without a closing brace after this opening there can be none for a later one either, so
        // the scan can stop. The unclosed name is not returned.
        if (end == std::string::npos) break;
        out.insert(text.substr(pos + 2, end - pos - 2));
        pos = end + 1;
    }
    return out;
}

}  // namespace cattest
