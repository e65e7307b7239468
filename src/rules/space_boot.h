#pragma once
// What the jobs after the copy write into the new system, counted before the disk is touched:
// the initramfs generator (a new image per kernel, and the tree it builds the image from) and
// GRUB's installer and menu (its modules, fonts, translations and theme in /boot/grub2, the core
// image, the environment block, grub.cfg, the EFI loader). Each file from the live system's own
// where it has it, else at a default measured with Debian's GRUB and initramfs builders
// (tools/measure_boot_writes.sh; the comments in space_boot.cpp give the figures).
#include <optional>
#include <string>
#include <vector>

#include "rules/space_rules.h"
#include "sys/boot_files.h"

namespace space {

// How the bootloader job installs GRUB: for UEFI (x86_64-efi, the loader into the EFI
// partition) or BIOS (i386-pc), and whether GRUB opens a LUKS container to reach /boot, which
// puts the crypto modules into its core image.
struct BootInstall {
    bool uefi = false;
    bool cryptodisk = false;
};

// One file or directory the jobs write at `path` in the target. `replaced`: what the copy put
// at that path first and the job overwrites in place (it takes only what the new one needs
// beyond it, and no inode). A directory is written with every name it will hold.
struct BootWrite {
    std::string path;
    Entry entry;
    std::optional<Entry> replaced;
};

// Everything the initramfs and bootloader jobs write, for a live system as read.
std::vector<BootWrite> boot_writes(const sys::BootFiles& live, const BootInstall& install);

// Adds each write to the need of the deepest mount point at or above its path, at the cost of
// an entry on the file system made there; a mount point without a need in `needs` gets one.
void add_boot_writes(const std::vector<Mount>& mounts, const std::vector<BootWrite>& writes, std::vector<Need>& needs);

// The copy's `needs` with the writes of boot_writes(live, install) added.
std::vector<Need> needs_with_boot_writes(const std::vector<Mount>& mounts, std::vector<Need> needs,
                                         const sys::BootFiles& live, const BootInstall& install);

// ---- the defaults, where the live system lacks the files ---------------------------------

// The initramfs image of one kernel, and the tree a generator builds it from (a multiple of
// the image, in the generator's temporary directory).
inline constexpr std::uint64_t kDefaultInitramfsBytes = 64 * kMiB;
inline constexpr std::uint64_t kInitramfsStagingFactor = 5;

}  // namespace space
