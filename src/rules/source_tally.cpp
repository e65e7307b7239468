/*
 * Turns one walk of the live system into the space each new mount point needs and the first
 * obstacles to copying it. tally_source passes the walk the targets' mount points and a TallySink;
 * the walk calls back with a mount index, which picks both the file system and the Need to charge.
 * Obstacles are recorded and do not stop the count. check_carried later turns them into a refusal.
 */
#include "rules/source_tally.h"

#include "i18n/i18n.h"
#include "rules/space_kinds.h"
#include "sys/text.h"

namespace space {

using namespace detail;

namespace {

// FAT32 has names and bytes only: no links, no device nodes, no attributes beyond its own.
bool holds_unix_entries(const NewFs& fs) { return fs.fs != FsType::Fat32; }

}  // namespace

TallySink::TallySink(const std::vector<TallyTarget>& targets) : targets_(targets) {
    // Needs go in target order, so one index serves targets_ and needs alike. targets_ is a
    // reference: the vector must outlive the sink and keep its order.
    for (const TallyTarget& t : targets) tally_.needs.push_back({t.mount_point, 0, 0, 0});
}

void TallySink::entry(std::size_t mount, const Entry& e, const sys::EntryPlace& place) {
    const NewFs& fs = targets_[mount].fs;
    const Cost c = entry_cost(fs, e);
    Need& n = tally_.needs[mount];
    n.bytes = sat_add(n.bytes, c.bytes);
    n.metadata = sat_add(n.metadata, c.metadata);
    n.inodes = sat_add(n.inodes, 1);
    if (holds_unix_entries(fs)) return;
    // One reason per entry: a symbolic link that also has extended attributes is recorded as
    // Symlink.
    if (e.kind == EntryKind::Symlink) uncarried(Uncarried::What::Symlink, mount, place);
    else if (e.kind == EntryKind::Special) uncarried(Uncarried::What::Special, mount, place);
    else if (!e.xattrs.empty()) uncarried(Uncarried::What::Xattrs, mount, place);
}

void TallySink::link(std::size_t mount, const sys::EntryPlace& place, std::size_t first_mount,
                     std::string_view first_path) {
    // Nothing is added to the needs for a further name. A link from "/" to "/boot/efi" counts as
    // split, not as a FAT32 hard link, because this case returns first.
    if (mount != first_mount) {
        if (!tally_.split_link)
            tally_.split_link = SplitLink{std::string(first_path), targets_[first_mount].mount_point, place.path(),
                                          targets_[mount].mount_point};
        return;
    }
    if (!holds_unix_entries(targets_[mount].fs)) uncarried(Uncarried::What::HardLink, mount, place);
}

void TallySink::uncarried(Uncarried::What what, std::size_t mount, const sys::EntryPlace& place) {
    if (!tally_.uncarried) tally_.uncarried = Uncarried{what, place.path(), targets_[mount].mount_point};
}

SourceTally TallySink::finish(sys::WalkSummary summary) && {
    // Assigns the base part alone, so the needs and obstacles gathered so far survive; the next
    // line moves them out, leaving the sink spent.
    static_cast<sys::WalkSummary&>(tally_) = std::move(summary);
    return std::move(tally_);
}

std::expected<SourceTally, std::string> tally_source(const std::string& source,
                                                     const std::vector<TallyTarget>& targets) {
    std::vector<std::string> mount_points;
    for (const TallyTarget& t : targets) mount_points.push_back(t.mount_point);
    TallySink sink(targets);
    auto summary = sys::walk_source(source, mount_points, sink);
    if (!summary) return std::unexpected(summary.error());
    return std::move(sink).finish(std::move(*summary));
}

RuleCheck check_carried(const SourceTally& tally) {
    // A split link is reported ahead of an uncarried entry, whichever the walk met first.
    if (const auto& s = tally.split_link)
        return std::unexpected(fill_placeholders(translate("settings_copy_split_link"),
                                                 {"path", "mp", "other", "other_mp"},
                                                 {sys::escape_control(s->path), s->mount_point, sys::escape_control(s->other_path),
                                                  s->other_mount_point}));
    if (const auto& u = tally.uncarried) {
        // Indexed by Uncarried::What, so the order must match the enum: HardLink is 1 and picks
        // "settings_copy_fat_hard_link".
        static constexpr const char* kinds[] = {"settings_copy_fat_symlink", "settings_copy_fat_hard_link",
                                                "settings_copy_fat_special", "settings_copy_fat_xattrs"};
        return std::unexpected(fill_placeholders(translate(kinds[static_cast<int>(u->what)]), {"path", "mp"},
                                                 {sys::escape_control(u->path), u->mount_point}));
    }
    return {};
}

}  // namespace space
