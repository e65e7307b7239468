#pragma once
// The kernel's mount table as /proc/self/mountinfo shows it: which file system each path shows,
// also where mounts stack on one another.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

struct MountEntry {
    int id = 0;
    int parent = 0;             // the mount this one sits on
    unsigned major = 0;         // st_dev of the mounted file system; btrfs and other
    unsigned minor = 0;         // multi-device file systems show an anonymous 0:N here
    std::string root;           // the directory of the file system that is mounted
    std::string mount_point;
    std::string fstype;
    std::string source;         // e.g. "/dev/sda2", "proc"
};

// The entries in the order the table lists them; malformed lines are left out. Paths come
// back unescaped (the table writes a blank as \040).
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The table at `path`, or none when it cannot be read.
std::optional<std::vector<MountEntry>> read_mountinfo(const std::string& path = "/proc/self/mountinfo");

// The mount that `mount_point` shows now: of the mounts there, the one that no other mount
// there sits on (a later mount on the same path hides the earlier one).
std::optional<MountEntry> top_mount(const std::vector<MountEntry>& mounts, std::string_view mount_point);

// Whether `mount_point` has a mount of its own on top of the file system `under` (a mount id):
// one left on a directory of a file system that has since been hidden does not count.
bool mounted_on(const std::vector<MountEntry>& mounts, std::string_view mount_point, int under);

}  // namespace sys
