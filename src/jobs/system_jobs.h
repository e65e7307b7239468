#pragma once
// The basic configuration of the new system: host name, locale, time zone, date and
// keyboard. Each job holds copies of its values and writes below its target root.
// The files below the target go through sys::in_root, which resolves every path as the
// installed system will see it and touches nothing off the target's own file systems.
#include <cstdint>
#include <string>
#include <string_view>

#include "jobs/job.h"

namespace jobs {

// `text` without its leading Unicode white space. Bytes that are not valid UTF-8 end the
// white space, so a file with stray bytes is edited without losing them.
std::string_view strip_leading_space(std::string_view text);

}  // namespace jobs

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
