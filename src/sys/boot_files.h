#pragma once
// What the live system (the copy's source) holds for the jobs that make the copied system
// bootable: its kernels and their initramfs images, the initramfs generators and their
// presets, GRUB's platform directories, fonts, themes and translations, and what /boot/grub2
// and the EFI directory already hold. Plain reading: every path is resolved as if the source
// were the root, so an absolute link in it never leads onto this machine's own files.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// An entry directly in a directory: a regular file with its length, or a subdirectory.
// Links and special files are kept with their names only (size 0, not a directory).
struct BootEntry {
    std::string name;
    std::uint64_t size = 0;
    bool directory = false;
    bool regular = false;
    bool operator==(const BootEntry&) const = default;
};

// One directory as read: whether it is there, its entries by name, and the sum of their
// names' lengths (what the copy's directory holds).
struct BootDir {
    bool exists = false;
    std::vector<BootEntry> entries;  // sorted by name
    std::uint64_t name_bytes = 0;
    // The entry of that name, or nullptr.
    const BootEntry* find(std::string_view name) const;
};

// The directories read whole, by their path in the live system.
inline constexpr std::string_view kBootDirs[] = {
    "/boot",
    "/boot/grub2",
    "/boot/grub2/x86_64-efi",
    "/boot/grub2/i386-pc",
    "/boot/grub2/fonts",
    "/boot/grub2/locale",
    "/boot/grub2/themes",
    "/boot/grub2/themes/starfield",
    "/boot/efi",
    "/boot/efi/EFI",
    "/boot/efi/EFI/VornaLinux",
    "/usr/lib/grub/x86_64-efi",
    "/usr/lib/grub/x86_64-efi-signed",
    "/usr/lib/grub/i386-pc",
    "/usr/lib/shim",
    "/usr/share/grub",
    "/usr/share/grub/themes/starfield",
};

struct BootFiles {
    std::map<std::string, BootDir, std::less<>> dirs;  // each of kBootDirs
    // The kernel versions the generators build an image for: each module tree (lib/modules/V or
    // usr/lib/modules/V) holding modules.dep or modules.dep.bin, and each /boot/vmlinuz-V.
    // Sorted, each once.
    std::vector<std::string> kernels;
    // GRUB's translations as grub-install copies them (usr/share/locale/LANG/LC_MESSAGES/grub.mo,
    // or grub2.mo, as "LANG.mo"), sorted by name; the larger file where a language has both.
    std::vector<BootEntry> grub_locales;
    // The initramfs generators the job tries that the live system has, in /usr/bin, /usr/sbin,
    // /bin or /sbin: "mkinitramfs", "dracut", "mkinitcpio".
    std::vector<std::string> generators;
    // The text of each mkinitcpio preset (/etc/mkinitcpio.d/*.preset), by file name.
    std::vector<std::string> mkinitcpio_presets;

    // The directory read at `path`; an absent one (exists false) for a path not read.
    const BootDir& dir(std::string_view path) const;
    bool has_generator(std::string_view name) const;
};

// Reads `source` (the copy's source directory, "/" or "/run/live/rootfs/"). What cannot be
// read counts as absent: the copy's own walk reports unreadable directories.
BootFiles read_boot_files(const std::string& source);

}  // namespace sys
