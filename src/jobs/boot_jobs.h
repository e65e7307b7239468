#pragma once
// Making the copied system bootable: the initramfs, then GRUB with its optional password,
// time-out and kernel command line.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/job.h"

// GenerateInitramfsJob("/mnt", luks, lvm): prepares dracut and mkinitcpio for an encrypted
// or LVM root, then builds the initramfs with the first generator that works.
class GenerateInitramfsJob final : public Job {
public:
    GenerateInitramfsJob(std::string target, bool luks, bool lvm);
    std::string name() const override { return "job_initramfs"; }
    JobResult run(const UiSender& ui) override;

    std::string target;
    bool luks;
    bool lvm;
};

// The mkinitcpio.conf text with `hook` put first in every double-quoted HOOKS list, or
// std::nullopt when the text has no "HOOKS=" or already mentions the hook anywhere (so a
// rerun never adds it twice).
std::optional<std::string> add_mkinitcpio_hook(std::string_view text, std::string_view hook);

// InstallGrubJob(disk, target, boot_device, grub_password, kernel_params, timeout, uefi,
//                luks, root_device)
//   disk           the installation disk, "/dev/sda"
//   target         the target root, "/mnt"
//   boot_device    where a BIOS installation goes; empty: `disk`
//   grub_password  the boot menu's password as typed; empty: none
//   kernel_params  extra kernel command line; may be empty, never holds a line break
//   timeout        boot-menu time-out in seconds
//   uefi           install for UEFI, else BIOS
//   luks           the root file system lies in a LUKS container
//   root_device    with `luks`: the partition that holds that container (the automatic
//                  plan's root partition, or the encrypted "/" row of a manual layout),
//                  whose UUID goes into the cryptdevice parameter; unused without `luks`
class InstallGrubJob final : public Job {
public:
    InstallGrubJob(std::string disk, std::string target, std::string boot_device, std::string grub_password,
                   std::string kernel_params, std::uint32_t timeout, bool uefi, bool luks, std::string root_device,
                   bool cryptodisk = false);
    std::string name() const override { return "job_bootloader"; }
    JobResult run(const UiSender& ui) override;

    std::string disk;
    std::string target;
    std::string boot_device;
    std::string grub_password;
    std::string kernel_params;
    std::uint32_t timeout;
    bool uefi;
    bool luks;
    std::string root_device;
    // GRUB has to open a LUKS container to reach /boot (GRUB_ENABLE_CRYPTODISK).
    bool cryptodisk;
};

// ---- plain pieces of the bootloader job -------------------------------------------------

// What GRUB's password_pbkdf2 takes: "grub.pbkdf2.sha512.<iterations>.<SALT>.<KEY>", salt
// and key in upper-case hexadecimal. The first form draws a fresh 64-byte salt.
inline constexpr unsigned grub_pbkdf2_iterations = 10000;
std::expected<std::string, std::string> grub_pbkdf2_hash(std::string_view password);
std::expected<std::string, std::string> grub_pbkdf2_hash(std::string_view password, std::string_view salt,
                                                         unsigned iterations);

// The contents of /etc/grub.d/40_custom for a hash.
std::string grub_password_file(std::string_view hash);

// `text` made safe between double quotes of a shell-read file: \ " $ and ` escaped.
std::string escape_in_double_quotes(std::string_view text);

// Replaces every line that begins with `key` (after leading white space) by `new_line`;
// returns std::nullopt when no line does.
std::optional<std::string> replace_key_lines(std::string_view text, std::string_view key, std::string_view new_line);

// /etc/default/grub after the time-out and, when `cmdline` is not empty, the command-line
// edits. `cmdline` is written escaped; it must hold no line break. With `cryptodisk`,
// GRUB_ENABLE_CRYPTODISK=y is set too.
std::string edit_default_grub(std::string_view text, std::uint32_t timeout, std::string_view cmdline,
                              bool cryptodisk = false);
