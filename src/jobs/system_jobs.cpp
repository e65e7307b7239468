/*
 * Turns the settings chosen for a new system into configuration files and into commands run in its
 * chroot. Each job's run() works through its steps in order, using the fields its constructor
 * stored and reporting progress through ui. A step that matters returns its error text at once, so
 * later steps don't start and files already written stay as they are. Files come before the
 * commands that depend on them, such as locale.gen before locale-gen. The jobs share helpers but
 * no state.
 */
#include "jobs/system_jobs.h"

#include <cstdio>
#include <vector>

#include "jobs/helpers.h"
#include "sys/in_root.h"
#include "sys/text.h"

namespace jobs {

// Decodes one UTF-8 character at a time and moves on only past a complete white-space character,
// so the cut never falls inside one. The result is a view into the caller's bytes and must not
// outlive them.
std::string_view strip_leading_space(std::string_view text) {
    auto is_space = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
               c == 0x3000;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t cp;
        std::size_t len;
        if (b0 < 0x80) {
            cp = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            len = 3;
        } else {
            break;  // no white space needs four bytes
        }
        // A sequence cut short by the end of the text stays in the result; without this test the
        // loop below would read past the view.
        if (i + len > text.size()) break;
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            // Each continuation byte adds six bits: E2 80 83 goes from 0x02 to 0x80 to 0x2003, an
            // em space.
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid || !is_space(cp)) break;
        i += len;
    }
    // When everything was white space, i equals the size, which substr accepts and answers with an
    // empty view.
    return text.substr(i);
}

}  // namespace jobs

namespace {

// "/mnt" and "/etc/hostname" make "/mnt/etc/hostname", as the log shows it.
std::string below(const std::string& target, const std::string& rel) { return target + rel; }

}  // namespace

// =========================================================================================
// Host name
// =========================================================================================

ConfigureHostnameJob::ConfigureHostnameJob(std::string target_, std::string hostname_)
    : target(std::move(target_)), hostname(std::move(hostname_)) {}

// Stops at the first failed write, so a failure on /etc/hosts leaves the new /etc/hostname in
// place.
JobResult ConfigureHostnameJob::run(const UiSender& ui) {
    ui.log("Yazılıyor: " + below(target, "/etc/hostname"));
    if (auto r = sys::in_root::write(target, "/etc/hostname", hostname + "\n"); !r)
        return std::unexpected("/etc/hostname yazılamadı: " + r.error().text);

    ui.log("Yazılıyor: " + below(target, "/etc/hosts"));
    const std::string hosts = "127.0.0.1\tlocalhost\n::1\t\tlocalhost\n127.0.1.1\t" + hostname + "\n";
    if (auto r = sys::in_root::write(target, "/etc/hosts", hosts); !r)
        return std::unexpected("/etc/hosts yazılamadı: " + r.error().text);
    return {};
}

// =========================================================================================
// Locale
// =========================================================================================

ConfigureLocaleJob::ConfigureLocaleJob(std::string target_, std::string locale_)
    : target(std::move(target_)), locale(std::move(locale_)) {}

// Rebuilds the text line by line. With "tr_TR.UTF-8", the line "# tr_TR.UTF-8 UTF-8" becomes
// "tr_TR.UTF-8 UTF-8", while "#en_US.UTF-8 UTF-8" keeps its mark. An entry that is already active
// also matches and stays active, so a second run changes nothing. A locale with no entry is not
// added.
std::string activate_locale_lines(std::string_view text, std::string_view locale) {
    std::string out;
    for (const std::string& line : sys::split_lines(text)) {
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
        // Trimmed after the marks, because entries may be written "#tr_TR" or "# tr_TR".
        rest = jobs::strip_leading_space(rest);
        if (sys::starts_with(rest, locale))
            out.append(rest);
        else
            out.append(line);
        out.push_back('\n');
    }
    // Empty input still yields one newline, never an empty text.
    if (out.empty()) out = "\n";
    return out;
}

JobResult ConfigureLocaleJob::run(const UiSender& ui) {
    const std::string contents = "LANG=" + locale + "\nLC_ALL=" + locale + "\n";

    // Both files are a convenience for shells and services; locale.gen is what counts.
    ui.log("Yazılıyor: " + below(target, "/etc/locale.conf"));
    if (auto r = jobs::unless_outside(sys::in_root::write(target, "/etc/locale.conf", contents),
                                      "/etc/locale.conf yazılamadı: ");
        !r)
        return r;
    ui.log("Yazılıyor: " + below(target, "/etc/env.d/03locale"));
    if (auto r = jobs::unless_outside(sys::in_root::write(target, "/etc/env.d/03locale", contents),
                                      "/etc/env.d/03locale yazılamadı: ");
        !r)
        return r;

    ui.log("Güncelleniyor: " + below(target, "/etc/locale.gen"));
    auto current = sys::in_root::read(target, "/etc/locale.gen");
    // An existing list we cannot read would be replaced by an empty one: every other
    // locale of the system would be lost.
    if (!current) return std::unexpected("/etc/locale.gen yazılamadı: " + current.error().text);
    // A read that succeeds without a value counts as empty text, so the file then gets a lone
    // newline.
    const std::string updated = activate_locale_lines(current->value_or(""), locale);
    if (auto r = sys::in_root::write(target, "/etc/locale.gen", updated); !r)
        return std::unexpected("/etc/locale.gen yazılamadı: " + r.error().text);

    ui.log("locale-gen çalıştırılıyor…");
    // Runs last because it builds the locales listed in the file just written; its result is the
    // result of the job.
    return run_chroot(target, {"locale-gen"});
}

// =========================================================================================
// Time zone
// =========================================================================================

ConfigureTimezoneJob::ConfigureTimezoneJob(std::string target_, std::string timezone_)
    : target(std::move(target_)), timezone(std::move(timezone_)) {}


JobResult ConfigureTimezoneJob::run(const UiSender& ui) {
    // The link text leaves out the target root, since the installed system will follow it from its
    // own "/". Only the link's own location lies below the target, as in /mnt/etc/localtime.
    const std::string link_target = "/usr/share/zoneinfo/" + timezone;
    const std::string link = below(target, "/etc/localtime");
    ui.log("ln -sf " + link_target + " " + link);
    if (auto r = sys::in_root::replace_symlink(target, "/etc/localtime", link_target); !r)
        return std::unexpected("localtime symlink: " + r.error().text);

    ui.log("hwclock --systohc çalıştırılıyor…");
    // Comes after the link because hwclock needs the time zone when the hardware clock keeps local
    // time. A failure is only logged, so the job still succeeds with the link in place.
    if (auto r = run_chroot(target, {"hwclock", "--systohc"}); r)
        ui.log("hwclock senkronize edildi.");
    else
        ui.log("⚠ hwclock uyarısı (kritik değil): " + r.error());
    return {};
}

// =========================================================================================
// Date and time
// =========================================================================================

ConfigureDateTimeJob::ConfigureDateTimeJob(std::string target_, std::int32_t year_, std::uint32_t month_,
                                           std::uint32_t day_, std::uint32_t hour_, std::uint32_t minute_,
                                           bool use_ntp_)
    : target(std::move(target_)),
      year(year_),
      month(month_),
      day(day_),
      hour(hour_),
      minute(minute_),
      use_ntp(use_ntp_) {}

std::string format_date_argument(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                                 std::uint32_t minute) {
    // Room for the widest values: 11 characters for the year, 10 for each of the four other
    // numbers and 7 fixed ones make 58, plus the final NUL.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:00", static_cast<int>(year), month, day, hour, minute);
    return buf;
}

// Discards the result of every command, and each one runs whether or not the one before it worked.
JobResult ConfigureDateTimeJob::run(const UiSender& ui) {
    // A clock that cannot be set is no reason to stop an installation.
    if (use_ntp) {
        ui.log("NTP etkinleştiriliyor…");
        (void)run_chroot(target, {"systemctl", "enable", "systemd-timesyncd"});
        (void)run_chroot(target, {"systemctl", "start", "systemd-timesyncd"});
    } else {
        // date sets the system clock first, then hwclock copies that clock to the hardware; the
        // other order would store the old time. A chroot has no clock of its own, so this also
        // changes the running live system.
        ui.log("Manuel tarih/saat ayarlanıyor…");
        (void)run_chroot(target, {"date", "-s", format_date_argument(year, month, day, hour, minute)});
        (void)run_chroot(target, {"hwclock", "--systohc"});
    }
    return {};
}

// =========================================================================================
// Keyboard
// =========================================================================================

ConfigureKeyboardJob::ConfigureKeyboardJob(std::string target_, std::string layout_, std::string variant_)
    : target(std::move(target_)), layout(std::move(layout_)), variant(std::move(variant_)) {}

JobResult ConfigureKeyboardJob::run(const UiSender& ui) {
    // Console keymaps take one joined name, "tr" and "f" giving "tr-f", or plain "tr" without a
    // variant. The X11 file below gets layout and variant as separate options.
    const std::string keymap = variant.empty() ? layout : layout + "-" + variant;

    // The console files are optional extras: a target without them still boots to X.
    ui.log("Yazılıyor: " + below(target, "/etc/vconsole.conf"));
    if (auto r = jobs::unless_outside(
            sys::in_root::write(target, "/etc/vconsole.conf", "KEYMAP=" + keymap + "\nFONT=ter-v16n\n"),
            "/etc/vconsole.conf yazılamadı: ");
        !r)
        return r;
    ui.log("Yazılıyor: " + below(target, "/etc/conf.d/tarsel"));
    if (auto r = jobs::unless_outside(
            sys::in_root::write(target, "/etc/conf.d/tarsel", "keymap=" + keymap + "\nfont=ter-v16n\n"),
            "/etc/conf.d/tarsel yazılamadı: ");
        !r)
        return r;

    // The directory has to be there before the keyboard file is written into it, and a failure
    // here ends the job.
    if (auto r = jobs::make_target_dirs(target, "/etc/X11/xorg.conf.d"); !r) return r;

    const std::string path = "/etc/X11/xorg.conf.d/00-keyboard.conf";
    ui.log("Yazılıyor: " + below(target, path));
    std::string conf = "Section \"InputClass\"\n"
                       "\tIdentifier \"system-keyboard\"\n"
                       "\tMatchIsKeyboard \"on\"\n"
                       "\tOption \"XkbLayout\" \"" + layout + "\"\n";
    // Left out entirely for an empty variant, so X uses the layout's default.
    if (!variant.empty()) conf += "\t\tOption \"XkbVariant\" \"" + variant + "\"\n";
    conf += "EndSection\n";
    if (auto r = sys::in_root::write(target, path, conf); !r)
        return std::unexpected("xorg keyboard conf yazılamadı: " + r.error().text);
    return {};
}
