#pragma once
// Files below a target root, touched the way the installed system will see them and only on
// the target's own file systems.
//
// Every path is resolved as if the process were chrooted into the root, so an absolute link
// in the copied tree (say /etc/sddm.conf -> /run/...) points into the target and never onto
// the live system. While the installer runs, though, the live system's /proc, /sys, /dev
// and /run are bound into the target: a link into them resolves inside the target root and
// still lands on the live system. So nothing here writes, creates or removes an object that
// does not lie on one of the target's own file systems: the mount of the root itself and the
// whole file systems mounted below it (a manual layout's /boot/efi, /var, /home, ...), but
// never what is mounted at or below the root's proc, sys, dev or run, nor a bind of some
// directory. Such a path is refused with an error that names it, and nothing is touched.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sys/mountinfo.h"

namespace sys::in_root {

struct Error {
    std::string text;      // ready to show: the system's reason, or the refusal naming the path
    bool outside = false;  // the path led off the target's own file systems; nothing was touched
};
using Status = std::expected<void, Error>;

// Reads `rel` (an absolute path inside the installed system, like "/etc/locale.gen") below
// `root` whole. A file that does not exist gives std::nullopt; a file that exists but
// cannot be read gives the system's error text, so the caller never mistakes it for empty.
// Reading is allowed wherever the path resolves.
std::expected<std::optional<std::string>, Error> read(const std::string& root, const std::string& rel);

struct WriteOptions {
    mode_t mode = 0666;       // a new file gets this (less the umask)
    bool exact_mode = false;  // the file has exactly `mode` before its first byte, an old one too
    bool root_owned = false;  // the file belongs to root:root before its first byte
};

// Creates `rel` below `root` or replaces its contents. A link at `rel` is followed inside the
// root, a dangling one too (the file is created where it points), as long as that place is
// on the target's own file systems.
Status write(const std::string& root, const std::string& rel, std::string_view data, WriteOptions options = {});

// Creates `rel` below `root` with every missing parent (mode 0755 less the umask). Existing
// directories are fine wherever they lie; a missing one is only made on the target's own
// file systems.
Status make_dirs(const std::string& root, const std::string& rel);

// Removes whatever file or link is at `rel` (its absence is fine) and puts a symbolic link
// to `link_target` there; neither the old link nor the new one's text is followed.
Status replace_symlink(const std::string& root, const std::string& rel, const std::string& link_target);

// Removes `rel` (a tree or a single entry) without following any symbolic link, neither in
// its components nor below it. What lies off the target's own file systems stays where it
// is, and so does the part of a tree on such a mount. False when something could not be
// removed or was left for that reason.
bool remove(const std::string& root, const std::string& rel);

// Whether `rel` below `root` exists (its metadata can be read; links resolved in the root).
bool exists(const std::string& root, const std::string& rel);

// Opens `rel` below the directory `rootfd` refers to as if the process were chrooted there (an
// absolute link stays inside it), with `flags` and, for O_CREAT, `mode`: the descriptor, or -1
// with errno. Only the opening: none of the checks above of where a change may land.
int open_in_root(int rootfd, const std::string& rel, int flags, mode_t mode = 0);

// ---- the rule itself, as a plain function -------------------------------------------------

// The mount ids that count as the target's own, for a root directory at `root_path` (an
// absolute path without "." or ".." parts or links) that lies on mount `root_mount`.
std::set<std::uint64_t> own_mounts(const std::vector<MountEntry>& mounts, const std::string& root_path,
                                   std::uint64_t root_mount);

}  // namespace sys::in_root
