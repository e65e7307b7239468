#pragma once
// What the copy of the live system needs on each mount point of the new system, and what of it
// the new file systems cannot carry: the walk of the source (sys::walk_source) hands its entries
// over, and each is charged to its mount point at the cost space::entry_cost gives on the file
// system made there.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "rules/layout_rules.h"
#include "rules/space_rules.h"
#include "sys/source_walk.h"

namespace space {

// A mount point of the new system ("/", "/home", "/boot/efi") and the file system made there.
struct TallyTarget {
    std::string mount_point;
    NewFs fs;
};

// A file of several names that fall on two file systems: rsync -H links the second name to the
// first, which no file system can do across another (it stops with "Invalid cross-device link"
// and leaves one name out). Both names relative to the source, with their mount points.
struct SplitLink {
    std::string path, mount_point;
    std::string other_path, other_mount_point;
    bool operator==(const SplitLink&) const = default;
};

// An entry the file system of its mount point cannot hold (FAT32: symbolic links, hard links,
// device nodes, FIFOs and sockets, extended attributes and ACLs).
struct Uncarried {
    enum class What : std::uint8_t { Symlink, HardLink, Special, Xattrs };
    What what = What::Symlink;
    std::string path, mount_point;
    bool operator==(const Uncarried&) const = default;
};

struct SourceTally : sys::WalkSummary {
    // One per target, in the order given, named by its mount point.
    std::vector<Need> needs;
    // The first of each the walk met.
    std::optional<SplitLink> split_link;
    std::optional<Uncarried> uncarried;
};

// Takes what the walk hands over for `targets` (the walk's mount points, in this order).
class TallySink final : public sys::SourceSink {
public:
    explicit TallySink(const std::vector<TallyTarget>& targets);
    void entry(std::size_t mount, const Entry& e, const sys::EntryPlace& place) override;
    void link(std::size_t mount, const sys::EntryPlace& place, std::size_t first_mount,
              std::string_view first_path) override;
    // What was taken, with the walk's summary.
    SourceTally finish(sys::WalkSummary summary) &&;

private:
    void uncarried(Uncarried::What what, std::size_t mount, const sys::EntryPlace& place);

    const std::vector<TallyTarget>& targets_;
    SourceTally tally_;
};

// One walk of `source` for these targets. The source itself unreadable is an error.
std::expected<SourceTally, std::string> tally_source(const std::string& source,
                                                     const std::vector<TallyTarget>& targets);

// Whether the file systems can carry the copy at all: a hard link across two of them, or what
// FAT32 cannot hold below its mount point, refused as a catalogue text translated now.
RuleCheck check_carried(const SourceTally& tally);

}  // namespace space
