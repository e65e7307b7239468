#pragma once
// The basic configuration of the new system: host name, locale, time zone, date and
// keyboard. Each job holds copies of its values and writes below its target root.
//
// Also the small file layer the configuration jobs share: every file below the target is
// opened as the installed system will see it, so an absolute symbolic link in the copied
// tree (say /etc/sddm.conf -> /run/...) resolves inside the target and never onto the
// live system.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/job.h"

namespace jobs::files {

// Reads `rel` (an absolute path inside the installed system, like "/etc/locale.gen") below
// `root` whole. A file that does not exist gives std::nullopt; a file that exists but
// cannot be read gives the system's error text, so the caller never mistakes it for empty.
std::expected<std::optional<std::string>, std::string> read(const std::string& root, const std::string& rel);

// Creates `rel` below `root` or replaces its contents. A new file gets `mode` (less the
// umask). With `exact_mode` the file gets exactly `mode` before any byte is written, also
// when it already existed, so a secret never sits in a file others may read.
JobResult write(const std::string& root, const std::string& rel, std::string_view data, mode_t mode = 0666,
                bool exact_mode = false);

// Creates `rel` below `root` with every missing parent; an existing directory is fine.
JobResult make_dirs(const std::string& root, const std::string& rel);

// Removes whatever file or link is at `rel` (its absence is fine) and puts a symbolic link
// to `link_target` there; the link's own text is never resolved.
JobResult replace_symlink(const std::string& root, const std::string& rel, const std::string& link_target);

// Whether `rel` below `root` exists (its metadata can be read; links resolved in the root).
bool exists(const std::string& root, const std::string& rel);

// `text` without its leading Unicode white space. Bytes that are not valid UTF-8 end the
// white space, so a file with stray bytes is edited without losing them.
std::string_view strip_leading_space(std::string_view text);

}  // namespace jobs::files

// ConfigureHostnameJob("/mnt", "vorna-pc"): /etc/hostname and /etc/hosts.
class ConfigureHostnameJob final : public Job {
public:
    ConfigureHostnameJob(std::string target, std::string hostname);
    std::string name() const override { return "job_hostname"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::string hostname;
};

// ConfigureLocaleJob("/mnt", "tr_TR.UTF-8"): locale.conf, env.d/03locale, locale.gen, locale-gen.
class ConfigureLocaleJob final : public Job {
public:
    ConfigureLocaleJob(std::string target, std::string locale);
    std::string name() const override { return "job_locale"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::string locale;
};

// The text of /etc/locale.gen with every entry that begins with `locale` made active.
std::string activate_locale_lines(std::string_view text, std::string_view locale);

// ConfigureTimezoneJob("/mnt", "Europe/Istanbul"): the /etc/localtime link, then hwclock.
class ConfigureTimezoneJob final : public Job {
public:
    ConfigureTimezoneJob(std::string target, std::string timezone);
    std::string name() const override { return "job_timezone"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::string timezone;
};

// ConfigureDateTimeJob("/mnt", 2026, 5, 26, 12, 0, use_ntp): network time or a manual
// date. It always succeeds.
class ConfigureDateTimeJob final : public Job {
public:
    ConfigureDateTimeJob(std::string target, std::int32_t year, std::uint32_t month, std::uint32_t day,
                         std::uint32_t hour, std::uint32_t minute, bool use_ntp);
    std::string name() const override { return "job_datetime"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::int32_t year;
    std::uint32_t month;
    std::uint32_t day;
    std::uint32_t hour;
    std::uint32_t minute;
    bool use_ntp;
};

// "2026-05-26 12:00:00": the year with at least four digits, the rest with at least two.
std::string format_date_argument(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                                 std::uint32_t minute);

// ConfigureKeyboardJob("/mnt", "tr", "f"): vconsole.conf, conf.d/tarsel and the X11
// keyboard file. An empty variant means none.
class ConfigureKeyboardJob final : public Job {
public:
    ConfigureKeyboardJob(std::string target, std::string layout, std::string variant);
    std::string name() const override { return "job_keyboard"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    std::string layout;
    std::string variant;
};
