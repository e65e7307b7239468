#pragma once
// One walk of the live system as the copy takes it, counting what each mount point of the new
// system will have to hold: the entries below the source, less the top-level directories the
// copy leaves out, each charged to the deepest mount point at or above it at the cost
// space::entry_cost gives on the file system made there.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "rules/space_rules.h"

namespace sys {

// The top-level directories of the source the copy leaves out: the kernel's and the running
// system's, which the installation binds into the target instead.
inline constexpr std::array<std::string_view, 4> kCopyExcludes = {"proc", "sys", "dev", "run"};

// kCopyExcludes as rsync's arguments, anchored at the top of the transfer: "--exclude=/proc", ...
std::vector<std::string> copy_exclude_arguments();

// A mount point of the new system ("/", "/home", "/boot/efi") and the file system made there.
struct TallyTarget {
    std::string mount_point;
    space::NewFs fs;
};

struct SourceTally {
    // One per target, in the order given, named by its mount point.
    std::vector<space::Need> needs;
    // For the log: the entries walked (a hard-linked file once per name) and the bytes of the
    // regular files (each file once).
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    // Directories that could not be read, and were counted as empty; the first of them,
    // relative to the source ("/var/lib/secret").
    std::uint64_t unreadable = 0;
    std::string first_unreadable;
};

// Walks `source` without following symbolic links. Entries below no target are not counted
// ("/" among the targets takes everything). The source itself unreadable is an error.
std::expected<SourceTally, std::string> tally_source(const std::string& source,
                                                     const std::vector<TallyTarget>& targets);

}  // namespace sys
