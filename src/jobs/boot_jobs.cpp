#include "jobs/boot_jobs.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

#include "jobs/helpers.h"
#include "jobs/system_jobs.h"
#include "sys/in_root.h"
#include "sys/text.h"

namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(from, start)) != std::string_view::npos; start = pos + from.size()) {
        out.append(text.substr(start, pos - start));
        out.append(to);
    }
    out.append(text.substr(start));
    return out;
}

bool has_line_break(std::string_view text) {
    return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

}  // namespace

// =========================================================================================
// Initramfs
// =========================================================================================

GenerateInitramfsJob::GenerateInitramfsJob(std::string target_, bool luks_, bool lvm_)
    : target(std::move(target_)), luks(luks_), lvm(lvm_) {}

std::optional<std::string> add_mkinitcpio_hook(std::string_view text, std::string_view hook) {
    if (!sys::contains(text, "HOOKS=") || sys::contains(text, hook)) return std::nullopt;
    return replace_all(text, "HOOKS=\"", "HOOKS=\"" + std::string(hook) + " ");
}

JobResult GenerateInitramfsJob::run(const UiSender& ui) {
    const std::string mkinitcpio = "/etc/mkinitcpio.conf";
    namespace fs = sys::in_root;

    // The hook edit is best effort: a hook list we cannot read or write is left as it is.
    // Only a path that leads into the live system ends the job.
    auto add_hook = [&](std::string_view hook) -> JobResult {
        if (!fs::exists(target, mkinitcpio)) return {};
        auto text = fs::read(target, mkinitcpio);
        if (!text || !*text) return {};
        auto edited = add_mkinitcpio_hook(**text, hook);
        if (!edited) return {};
        return jobs::unless_outside(fs::write(target, mkinitcpio, *edited), "mkinitcpio.conf yazılamadı: ");
    };

    // The LVM pieces are best effort: dracut and mkinitcpio find LVM on many systems anyway.
    if (lvm && !luks) {
        ui.log("LVM algılandı: initramfs LVM ayarlanıyor…");
        if (auto r = jobs::unless_outside(fs::make_dirs(target, "/etc/dracut.conf.d"), ""); !r) return r;
        if (auto r = jobs::unless_outside(
                fs::write(target, "/etc/dracut.conf.d/99-lvm.conf", "add_dracutmodules+=\" lvm \"\n"),
                "99-lvm.conf yazılamadı: ");
            !r)
            return r;
        if (auto r = add_hook("lvm2"); !r) return r;
    }

    if (luks) {
        ui.log("LUKS algılandı: initramfs cryptsetup ayarlanıyor…");
        if (auto r = fs::make_dirs(target, "/etc/dracut.conf.d"); !r)
            return std::unexpected("dracut.conf.d oluşturulamadı: " + r.error().text);
        // The crypt module list names lvm too, so LUKS on LVM needs no second snippet.
        if (auto r = fs::write(target, "/etc/dracut.conf.d/99-luks.conf", "add_dracutmodules+=\" crypt lvm \"\n"); !r)
            return std::unexpected("dracut luks conf yazılamadı: " + r.error().text);
        if (auto r = add_hook("encrypt"); !r) return r;
    }

    // The copied system carries one of these; which one is not known in advance.
    struct Generator {
        const char* program;
        std::vector<std::string> args;
    };
    const std::array<Generator, 3> generators = {{
        {"mkinitramfs", {"mkinitramfs", "-f"}},
        {"dracut", {"dracut", "-f", "--regenerate-all"}},
        {"mkinitcpio", {"mkinitcpio", "-P"}},
    }};
    for (const auto& g : generators) {
        if (run_chroot(target, g.args)) {
            ui.log(std::string("initramfs oluşturuldu (") + g.program + ")");
            return {};
        }
    }
    return std::unexpected(std::string("initramfs oluşturulamadı: mkinitramfs, dracut, mkinitcpio denendi"));
}

// =========================================================================================
// GRUB: password hash, /etc/default/grub
// =========================================================================================

namespace {

std::string upper_hex(const unsigned char* data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 0x0F]);
    }
    return s;
}

constexpr std::size_t grub_salt_bytes = 64;
constexpr std::size_t grub_key_bytes = 64;

}  // namespace

std::expected<std::string, std::string> grub_pbkdf2_hash(std::string_view password, std::string_view salt,
                                                         unsigned iterations) {
    std::array<unsigned char, grub_key_bytes> key{};
    const int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                     reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                     static_cast<int>(iterations), EVP_sha512(), static_cast<int>(key.size()),
                                     key.data());
    if (ok != 1) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::unexpected(std::string("PBKDF2 hesaplanamadı"));
    }
    std::string hash = "grub.pbkdf2.sha512." + std::to_string(iterations) + "." +
                       upper_hex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size()) + "." +
                       upper_hex(key.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    return hash;
}

std::expected<std::string, std::string> grub_pbkdf2_hash(std::string_view password) {
    std::array<unsigned char, grub_salt_bytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return std::unexpected(std::string("rastgele tuz üretilemedi"));
    return grub_pbkdf2_hash(password, std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()),
                            grub_pbkdf2_iterations);
}

// grub-mkconfig runs every file of /etc/grub.d and keeps what it prints: without the
// script header the two GRUB lines would be run as shell commands and never reach
// grub.cfg, leaving the boot menu unprotected although a password was set.
std::string grub_password_file(std::string_view hash) {
    return "#!/bin/sh\nexec tail -n +3 $0\nset superusers=\"root\"\npassword_pbkdf2 root " + std::string(hash) + " \n";
}

std::string escape_in_double_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> replace_key_lines(std::string_view text, std::string_view key, std::string_view new_line) {
    bool matched = false;
    std::string out;
    for (const std::string& line : sys::split_lines(text)) {
        if (sys::starts_with(jobs::strip_leading_space(line), key)) {
            matched = true;
            out.append(new_line);
        } else {
            out.append(line);
        }
        out.push_back('\n');
    }
    if (!matched) return std::nullopt;
    return out;
}

std::string edit_default_grub(std::string_view text, std::uint32_t timeout, std::string_view cmdline,
                              bool cryptodisk) {
    std::string result(text);
    const std::string timeout_line = "GRUB_TIMEOUT=" + std::to_string(timeout);
    if (auto r = replace_key_lines(result, "GRUB_TIMEOUT=", timeout_line))
        result = std::move(*r);
    else
        result += "\n" + timeout_line + "\n";

    if (!cmdline.empty()) {
        // grub-mkconfig sources this file with a shell, as root.
        const std::string cmdline_line = "GRUB_CMDLINE_LINUX=\"" + escape_in_double_quotes(cmdline) + "\"";
        if (auto r = replace_key_lines(result, "GRUB_CMDLINE_LINUX=", cmdline_line))
            result = std::move(*r);
        else
            result += cmdline_line + "\n";
    }
    if (cryptodisk) {
        // Without it grub-install refuses a /boot inside LUKS, and the menu could not read the kernel.
        const std::string line = "GRUB_ENABLE_CRYPTODISK=y";
        if (auto r = replace_key_lines(result, "GRUB_ENABLE_CRYPTODISK=", line))
            result = std::move(*r);
        else
            result += line + "\n";
    }
    return result;
}

// =========================================================================================
// GRUB: the job
// =========================================================================================

InstallGrubJob::InstallGrubJob(std::string disk_, std::string target_, std::string boot_device_,
                               std::string grub_password_, std::string kernel_params_, std::uint32_t timeout_,
                               bool uefi_, bool luks_, std::string root_device_, bool cryptodisk_)
    : disk(std::move(disk_)),
      target(std::move(target_)),
      boot_device(std::move(boot_device_)),
      grub_password(std::move(grub_password_)),
      kernel_params(std::move(kernel_params_)),
      timeout(timeout_),
      uefi(uefi_),
      luks(luks_),
      root_device(std::move(root_device_)),
      cryptodisk(cryptodisk_) {}

JobResult InstallGrubJob::run(const UiSender& ui) {
    // Refused before anything is written: a line break would end the quoted value and
    // the rest would run as a command when the file is sourced.
    if (has_line_break(kernel_params))
        return std::unexpected(std::string("Çekirdek parametreleri satır sonu içeremez"));
    if (luks && root_device.empty())
        return std::unexpected(std::string("Şifreli kök bölümünün aygıtı bilinmiyor"));

    if (!grub_password.empty()) {
        ui.log("GRUB şifresi yapılandırılıyor…");
        auto hash = grub_pbkdf2_hash(grub_password);
        if (!hash) return std::unexpected("GRUB şifre dosyası yazılamadı: " + hash.error());
        const std::string rel = "/etc/grub.d/40_custom";
        // Owner only, and executable for grub-mkconfig, from the first byte: the hash can be
        // attacked offline by anyone who reads it. Set here rather than by a chmod command,
        // which would resolve the path from the live side.
        if (auto r = sys::in_root::write(target, rel, grub_password_file(*hash), {0700, true}); !r)
            return std::unexpected("GRUB şifre dosyası yazılamadı: " + r.error().text);
    }

    ui.log("GRUB timeout ayarlanıyor: " + std::to_string(timeout) + "s");
    auto current = sys::in_root::read(target, "/etc/default/grub");
    // Never replace settings we could not read by a file holding only our two keys.
    if (!current) return std::unexpected("/etc/default/grub yazılamadı: " + current.error().text);

    std::string cmdline = kernel_params;
    if (luks) {
        // An empty UUID would give a system that cannot open its root: fail instead.
        auto uuid = blkid_uuid(root_device);
        if (!uuid) return std::unexpected(uuid.error());
        const std::string prefix = "cryptdevice=UUID=" + *uuid + ":cryptroot root=/dev/mapper/cryptroot";
        cmdline = cmdline.empty() ? prefix : prefix + " " + cmdline;
        if (has_line_break(cmdline)) return std::unexpected(root_device + " için UUID bulunamadı");
    }

    const std::string updated = edit_default_grub(current->value_or(""), timeout, cmdline, cryptodisk);
    if (auto r = sys::in_root::write(target, "/etc/default/grub", updated); !r)
        return std::unexpected("/etc/default/grub yazılamadı: " + r.error().text);

    if (uefi) {
        ui.log("GRUB UEFI modu kuruluyor (chroot içinde)…");
        if (auto r = run_chroot(target, {"grub2-install", "--target=x86_64-efi", "--efi-directory=/boot/efi",
                                         "--bootloader-id=VornaLinux", "--recheck"});
            !r)
            return r;
    } else {
        const std::string device = boot_device.empty() ? disk : boot_device;
        ui.log("GRUB BIOS modu " + device + " aygıtına kuruluyor (chroot içinde)…");
        if (auto r = run_chroot(target, {"grub2-install", "--target=i386-pc", device, "--recheck"}); !r) return r;
    }

    ui.log("grub2-mkconfig çalıştırılıyor…");
    return run_chroot(target, {"grub2-mkconfig", "-o", "/boot/grub2/grub.cfg"});
}
