#pragma once
// One walk of the live system as the copy takes it: every entry below the source, less the
// top-level directories the copy leaves out, handed to a sink with the mount point of the new
// system it falls under (the deepest at or above it). What an entry costs there is the rules'
// business; the walk only says what it found.
//
// The walk holds a handful of descriptors whatever the depth of the tree (a few workers list
// directories ahead of the sink, each opening one directory at a time below the source), never
// follows a symbolic link, and hands the entries over in one order: a directory's own entries as
// listed, the directory itself, then its subdirectories one by one.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The top-level directories of the source the copy leaves out: the kernel's and the running
// system's, which the installation binds into the target instead.
inline constexpr std::array<std::string_view, 4> kCopyExcludes = {"proc", "sys", "dev", "run"};

// kCopyExcludes as rsync's arguments, anchored at the top of the transfer: "--exclude=/proc", ...
std::vector<std::string> copy_exclude_arguments();

enum class EntryKind : std::uint8_t { File, Directory, Symlink, Special };

// An extended attribute the copy carries (rsync -X as root: user.*, trusted.*, security.*; -A:
// the ACLs system.posix_acl_access and system.posix_acl_default): its whole name ("user.mime",
// "system.posix_acl_access") and the length of its value as the source's file system gives it.
struct Xattr {
    std::string_view name;
    std::uint64_t size = 0;
};

// One entry as the copy writes it. `size`: a file's length (a sparse one is written whole), a
// symbolic link's target length. `names` and `name_bytes`: the entries a directory will hold
// (hard-linked names each) and the sum of their names' lengths. `xattrs`: what it carries, valid
// for the call that hands the entry over.
struct SourceEntry {
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;
    std::uint64_t names = 0;
    std::uint64_t name_bytes = 0;
    std::span<const Xattr> xattrs{};
};

// Where an entry is below the source: its directory ("" at the top, "/usr/lib") and its name
// ("" for the top itself). Views valid for the call.
struct EntryPlace {
    std::string_view dir;
    std::string_view name;
    // "/usr/lib/libc.so.6"; "/" for the top.
    std::string path() const;
};

// What the walk hands over. `mount` is an index into the mount points given to the walk.
class SourceSink {
public:
    virtual ~SourceSink() = default;
    // An entry the copy writes on the file system of `mount`: a hard-linked file once per file
    // system its names fall on, the mount points themselves (each the top directory of its own
    // file system and an empty directory on the one above it), and the directories the
    // installation makes below "/" to bind the live system's into (proc, sys, dev, dev/pts, run).
    virtual void entry(std::size_t mount, const SourceEntry& e, const EntryPlace& place) = 0;
    // A further name of a regular file handed over before under `first_path` (on `first_mount`):
    // rsync -H makes it a hard link to the first.
    virtual void link(std::size_t mount, const EntryPlace& place, std::size_t first_mount,
                      std::string_view first_path) = 0;
};

struct WalkSummary {
    // For the log: the entries walked (a hard-linked file once per name) and the bytes of the
    // regular files, each file once however many names and file systems it has.
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    // Directories that could not be read, and were handed over as empty; the first of them in
    // the walk's order, relative to the source ("/var/lib/secret").
    std::uint64_t unreadable = 0;
    std::string first_unreadable;
};

// Walks `source` for these mount points ("/", "/home", "/boot/efi"; one that is no absolute path
// takes nothing). Entries below none of them are not handed over ("/" among them takes
// everything). The source itself unreadable is an error.
std::expected<WalkSummary, std::string> walk_source(const std::string& source,
                                                    const std::vector<std::string>& mount_points, SourceSink& sink);

}  // namespace sys
