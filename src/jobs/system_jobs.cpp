#include "jobs/system_jobs.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "jobs/helpers.h"
#include "sys/text.h"

// =========================================================================================
// Files below the target root
// =========================================================================================

namespace jobs::files {

namespace {

std::string os_error(int e) { return std::strerror(e); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

std::string relative(const std::string& rel) {
    std::size_t i = 0;
    while (i < rel.size() && rel[i] == '/') ++i;
    std::string r = rel.substr(i);
    return r.empty() ? "." : r;
}

// Opens `rel` as if the process were chrooted into the directory `rootfd` refers to.
// Kernels without openat2 (before 5.6) resolve the plain way.
int open_in_root(int rootfd, const std::string& rel, int flags, mode_t mode) {
    const std::string r = relative(rel);
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 16; ++attempt) {
        long fd = ::syscall(SYS_openat2, rootfd, r.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EAGAIN || errno == EINTR) continue;
        if (errno == ENOSYS) break;
        return -1;
    }
    if (errno != ENOSYS) return -1;
    return ::openat(rootfd, r.c_str(), flags | O_CLOEXEC, mode);
}

int open_root(const std::string& root) {
    return ::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool write_all(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Splits "/etc/a/b" into its parent "/etc/a" and its name "b".
std::pair<std::string, std::string> split_parent(const std::string& rel) {
    std::string r = relative(rel);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    auto slash = r.rfind('/');
    if (slash == std::string::npos) return {".", r};
    return {r.substr(0, slash), r.substr(slash + 1)};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read(const std::string& root, const std::string& rel) {
    Fd rootfd(open_root(root));
    if (rootfd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
        return std::unexpected(os_error(errno));
    }
    Fd fd(open_in_root(rootfd.get(), rel, O_RDONLY, 0));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
        return std::unexpected(os_error(errno));
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            data.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        return std::unexpected(os_error(errno));  // EISDIR and read errors alike
    }
    return std::optional<std::string>(std::move(data));
}

JobResult write(const std::string& root, const std::string& rel, std::string_view data, mode_t mode,
                bool exact_mode) {
    Fd rootfd(open_root(root));
    if (rootfd.get() < 0) return std::unexpected(os_error(errno));
    // Not truncated at open: with exact_mode the old contents go only once the mode is right.
    Fd fd(open_in_root(rootfd.get(), rel, O_WRONLY | O_CREAT, mode));
    if (fd.get() < 0) return std::unexpected(os_error(errno));
    if (exact_mode && ::fchmod(fd.get(), mode) != 0) return std::unexpected(os_error(errno));
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(os_error(errno));
    if (!write_all(fd.get(), data)) return std::unexpected(os_error(errno));
    if (::close(fd.release()) != 0) return std::unexpected(os_error(errno));
    return {};
}

JobResult make_dirs(const std::string& root, const std::string& rel) {
    Fd rootfd(open_root(root));
    if (rootfd.get() < 0) return std::unexpected(os_error(errno));
    const std::string r = relative(rel);
    if (r == ".") return {};
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= r.size();) {
        std::size_t end = r.find('/', start);
        if (end == std::string::npos) end = r.size();
        if (end > start) parts.push_back(r.substr(start, end - start));
        start = end + 1;
    }
    std::string prefix = ".";
    for (const auto& part : parts) {
        Fd parent(open_in_root(rootfd.get(), prefix, O_PATH | O_DIRECTORY, 0));
        if (parent.get() < 0) return std::unexpected(os_error(errno));
        if (::mkdirat(parent.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return std::unexpected(os_error(errno));
        prefix += "/" + part;
    }
    Fd last(open_in_root(rootfd.get(), prefix, O_PATH | O_DIRECTORY, 0));
    if (last.get() < 0) return std::unexpected(os_error(errno));
    return {};
}

JobResult replace_symlink(const std::string& root, const std::string& rel, const std::string& link_target) {
    Fd rootfd(open_root(root));
    if (rootfd.get() < 0) return std::unexpected(os_error(errno));
    const auto [parent_rel, leaf] = split_parent(rel);
    Fd parent(open_in_root(rootfd.get(), parent_rel, O_PATH | O_DIRECTORY, 0));
    if (parent.get() < 0) return std::unexpected(os_error(errno));
    (void)::unlinkat(parent.get(), leaf.c_str(), 0);  // whatever was there; nothing there is fine
    if (::symlinkat(link_target.c_str(), parent.get(), leaf.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

bool exists(const std::string& root, const std::string& rel) {
    Fd rootfd(open_root(root));
    if (rootfd.get() < 0) return false;
    Fd fd(open_in_root(rootfd.get(), rel, O_PATH, 0));
    return fd.get() >= 0;
}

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
        if (i + len > text.size()) break;
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid || !is_space(cp)) break;
        i += len;
    }
    return text.substr(i);
}

}  // namespace jobs::files

namespace {

// "/mnt" and "/etc/hostname" make "/mnt/etc/hostname", as the log shows it.
std::string below(const std::string& target, const std::string& rel) { return target + rel; }

}  // namespace

// =========================================================================================
// Host name
// =========================================================================================

ConfigureHostnameJob::ConfigureHostnameJob(std::string target_, std::string hostname_)
    : target(std::move(target_)), hostname(std::move(hostname_)) {}

JobResult ConfigureHostnameJob::run(const UiSender& ui) {
    ui.log("Yazılıyor: " + below(target, "/etc/hostname"));
    if (auto r = jobs::files::write(target, "/etc/hostname", hostname + "\n"); !r)
        return std::unexpected("/etc/hostname yazılamadı: " + r.error());

    ui.log("Yazılıyor: " + below(target, "/etc/hosts"));
    const std::string hosts = "127.0.0.1\tlocalhost\n::1\t\tlocalhost\n127.0.1.1\t" + hostname + "\n";
    if (auto r = jobs::files::write(target, "/etc/hosts", hosts); !r)
        return std::unexpected("/etc/hosts yazılamadı: " + r.error());
    return {};
}

// =========================================================================================
// Locale
// =========================================================================================

ConfigureLocaleJob::ConfigureLocaleJob(std::string target_, std::string locale_)
    : target(std::move(target_)), locale(std::move(locale_)) {}

std::string activate_locale_lines(std::string_view text, std::string_view locale) {
    std::string out;
    for (const std::string& line : sys::split_lines(text)) {
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
        rest = jobs::files::strip_leading_space(rest);
        if (sys::starts_with(rest, locale))
            out.append(rest);
        else
            out.append(line);
        out.push_back('\n');
    }
    if (out.empty()) out = "\n";
    return out;
}

JobResult ConfigureLocaleJob::run(const UiSender& ui) {
    const std::string contents = "LANG=" + locale + "\nLC_ALL=" + locale + "\n";

    // Both files are a convenience for shells and services; locale.gen is what counts.
    ui.log("Yazılıyor: " + below(target, "/etc/locale.conf"));
    (void)jobs::files::write(target, "/etc/locale.conf", contents);
    ui.log("Yazılıyor: " + below(target, "/etc/env.d/03locale"));
    (void)jobs::files::write(target, "/etc/env.d/03locale", contents);

    ui.log("Güncelleniyor: " + below(target, "/etc/locale.gen"));
    auto current = jobs::files::read(target, "/etc/locale.gen");
    // An existing list we cannot read would be replaced by an empty one: every other
    // locale of the system would be lost.
    if (!current) return std::unexpected("/etc/locale.gen yazılamadı: " + current.error());
    const std::string updated = activate_locale_lines(current->value_or(""), locale);
    if (auto r = jobs::files::write(target, "/etc/locale.gen", updated); !r)
        return std::unexpected("/etc/locale.gen yazılamadı: " + r.error());

    ui.log("locale-gen çalıştırılıyor…");
    return run_chroot(target, {"locale-gen"});
}

// =========================================================================================
// Time zone
// =========================================================================================

ConfigureTimezoneJob::ConfigureTimezoneJob(std::string target_, std::string timezone_)
    : target(std::move(target_)), timezone(std::move(timezone_)) {}


JobResult ConfigureTimezoneJob::run(const UiSender& ui) {
    const std::string link_target = "/usr/share/zoneinfo/" + timezone;
    const std::string link = below(target, "/etc/localtime");
    ui.log("ln -sf " + link_target + " " + link);
    if (auto r = jobs::files::replace_symlink(target, "/etc/localtime", link_target); !r)
        return std::unexpected("localtime symlink: " + r.error());

    ui.log("hwclock --systohc çalıştırılıyor…");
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
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:00", static_cast<int>(year), month, day, hour, minute);
    return buf;
}

JobResult ConfigureDateTimeJob::run(const UiSender& ui) {
    // A clock that cannot be set is no reason to stop an installation.
    if (use_ntp) {
        ui.log("NTP etkinleştiriliyor…");
        (void)run_chroot(target, {"systemctl", "enable", "systemd-timesyncd"});
        (void)run_chroot(target, {"systemctl", "start", "systemd-timesyncd"});
    } else {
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
    const std::string keymap = variant.empty() ? layout : layout + "-" + variant;

    // The console files are optional extras: a target without them still boots to X.
    ui.log("Yazılıyor: " + below(target, "/etc/vconsole.conf"));
    (void)jobs::files::write(target, "/etc/vconsole.conf", "KEYMAP=" + keymap + "\nFONT=ter-v16n\n");
    ui.log("Yazılıyor: " + below(target, "/etc/conf.d/tarsel"));
    (void)jobs::files::write(target, "/etc/conf.d/tarsel", "keymap=" + keymap + "\nfont=ter-v16n\n");

    if (auto r = run_cmd("mkdir", {"-p", below(target, "/etc/X11/xorg.conf.d")}); !r) return r;

    const std::string path = "/etc/X11/xorg.conf.d/00-keyboard.conf";
    ui.log("Yazılıyor: " + below(target, path));
    std::string conf = "Section \"InputClass\"\n"
                       "\tIdentifier \"system-keyboard\"\n"
                       "\tMatchIsKeyboard \"on\"\n"
                       "\tOption \"XkbLayout\" \"" + layout + "\"\n";
    if (!variant.empty()) conf += "\t\tOption \"XkbVariant\" \"" + variant + "\"\n";
    conf += "EndSection\n";
    if (auto r = jobs::files::write(target, path, conf); !r)
        return std::unexpected("xorg keyboard conf yazılamadı: " + r.error());
    return {};
}
