#include "sys/source_tally.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace sys {

std::vector<std::string> copy_exclude_arguments() {
    std::vector<std::string> args;
    for (std::string_view name : kCopyExcludes) args.push_back("--exclude=/" + std::string(name));
    return args;
}

namespace {

constexpr std::size_t kNoTarget = std::numeric_limits<std::size_t>::max();

// getdents64's record; glibc declares the call but not the record.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// A hard-linked file is written once per file system it lands on.
struct LinkKey {
    dev_t dev;
    ino_t ino;
    std::size_t target;
    bool operator==(const LinkKey&) const = default;
};
struct LinkKeyHash {
    std::size_t operator()(const LinkKey& k) const {
        std::size_t h = std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino));
        h ^= std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.dev)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h ^ (k.target << 1);
    }
};

// "/" is the empty path below the source; every other mount point loses a trailing "/".
std::string relative_mount_point(std::string mp) {
    while (!mp.empty() && mp.back() == '/') mp.pop_back();
    return mp;
}

std::size_t depth_of(const std::string& rel) {
    std::size_t n = 0;
    for (char c : rel) n += c == '/';
    return n;
}

class Walk {
public:
    explicit Walk(const std::vector<TallyTarget>& targets) : targets_(targets), buffer_(64 * 1024) {
        for (const auto& t : targets) {
            // A mount point that is no absolute path takes nothing.
            usable_.push_back(!t.mount_point.empty() && t.mount_point[0] == '/');
            rel_.push_back(relative_mount_point(t.mount_point));
            if (usable_.back()) max_depth_ = std::max(max_depth_, depth_of(rel_.back()));
            result_.needs.push_back({t.mount_point, 0, 0, 0});
        }
        seen_.assign(targets.size(), false);
    }

    SourceTally run(int root_fd) {
        const std::size_t root = lookup(0);
        if (root != kNoTarget) seen_[root] = true;
        directory(root_fd, root, 0);
        // A mount point the source lacks is made as an empty directory on the file system above it.
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            if (seen_[i] || !usable_[i] || rel_[i].empty()) continue;
            const std::string parent = rel_[i].substr(0, rel_[i].rfind('/'));
            charge(deepest_target_at_or_above(parent), {space::EntryKind::Directory, 0, 0, 0});
        }
        return std::move(result_);
    }

private:
    // The target whose mount point is exactly path_ (its first `len` bytes).
    std::size_t lookup(std::size_t len) const {
        std::size_t found = kNoTarget;
        for (std::size_t i = 0; i < rel_.size(); ++i)
            if (usable_[i] && rel_[i].size() == len && path_.compare(0, len, rel_[i]) == 0)
                found = i;  // the last of duplicates
        return found;
    }

    std::size_t deepest_target_at_or_above(const std::string& rel) const {
        std::size_t best = kNoTarget, best_len = 0;
        for (std::size_t i = 0; i < rel_.size(); ++i) {
            const std::string& r = rel_[i];
            const bool above = r.empty() || (rel.compare(0, r.size(), r) == 0 && (rel.size() == r.size() || rel[r.size()] == '/'));
            if (usable_[i] && above && (best == kNoTarget || r.size() >= best_len)) {
                best = i;
                best_len = r.size();
            }
        }
        return best;
    }

    void charge(std::size_t target, const space::Entry& e) {
        if (target == kNoTarget) return;
        const space::Cost c = space::entry_cost(targets_[target].fs, e);
        space::Need& n = result_.needs[target];
        n.bytes += c.bytes;
        n.metadata += c.metadata;
        n.inodes += 1;
    }

    void unreadable() {
        if (result_.unreadable++ == 0) result_.first_unreadable = path_.empty() ? "/" : path_;
    }

    void directory(int fd, std::size_t target, std::size_t depth) {
        std::uint64_t names = 0, name_bytes = 0;
        std::string subdirs;  // names separated by NUL bytes
        for (;;) {
            const long n = ::getdents64(fd, buffer_.data(), buffer_.size());
            if (n == 0) break;
            if (n < 0) {
                unreadable();
                break;
            }
            for (long off = 0; off < n;) {
                const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.data() + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                const std::size_t len = std::strlen(name);
                if (depth == 0 && excluded(std::string_view(name, len))) continue;
                ++names;
                name_bytes += len;
                ++result_.entries;
                if (d->d_type == DT_DIR) {
                    subdirs.append(name, len + 1);
                    continue;
                }
                struct stat st {};
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) unreadable();  // gone since it was listed: not copied either
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    subdirs.append(name, len + 1);
                } else if (S_ISREG(st.st_mode)) {
                    if (st.st_nlink > 1 && !linked_.insert({st.st_dev, st.st_ino, target}).second) continue;
                    result_.bytes += static_cast<std::uint64_t>(st.st_size);
                    charge(target, {space::EntryKind::File, static_cast<std::uint64_t>(st.st_size), 0, 0});
                } else if (S_ISLNK(st.st_mode)) {
                    charge(target, {space::EntryKind::Symlink, static_cast<std::uint64_t>(st.st_size), 0, 0});
                } else {
                    charge(target, {space::EntryKind::Special, 0, 0, 0});
                }
            }
        }
        if (depth == 0) {
            // The installation makes the excluded directories in the target to bind the live
            // system's into them, and /dev/pts below /dev.
            for (std::string_view name : kCopyExcludes) {
                ++names;
                name_bytes += name.size();
                charge(target, {space::EntryKind::Directory, 0, 0, 0});
            }
            charge(target, {space::EntryKind::Directory, 0, 0, 0});
        }
        charge(target, {space::EntryKind::Directory, 0, names, name_bytes});

        const std::size_t base = path_.size();
        for (std::size_t pos = 0; pos < subdirs.size();) {
            const char* name = subdirs.c_str() + pos;
            const std::size_t len = std::strlen(name);
            pos += len + 1;
            path_.append("/").append(name, len);
            std::size_t child = target;
            if (depth + 1 <= max_depth_) {
                if (const std::size_t t = lookup(path_.size()); t != kNoTarget) {
                    child = t;
                    seen_[t] = true;
                    // The mount point itself is an empty directory on the file system above.
                    if (t != target) charge(target, {space::EntryKind::Directory, 0, 0, 0});
                }
            }
            const int cfd = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (cfd >= 0) {
                directory(cfd, child, depth + 1);
                ::close(cfd);
            } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
                // The copy makes it and fails to read it: an empty directory, and a line in the log.
                unreadable();
                charge(child, {space::EntryKind::Directory, 0, 0, 0});
            }
            path_.resize(base);
        }
    }

    static bool excluded(std::string_view name) {
        for (std::string_view e : kCopyExcludes)
            if (name == e) return true;
        return false;
    }

    const std::vector<TallyTarget>& targets_;
    std::vector<std::string> rel_;  // the mount points below the source: "" for "/", "/home"
    std::vector<bool> usable_;
    std::vector<bool> seen_;
    std::size_t max_depth_ = 0;
    std::vector<char> buffer_;
    std::string path_;  // the directory being walked, relative to the source: "" or "/usr/lib"
    std::unordered_set<LinkKey, LinkKeyHash> linked_;
    SourceTally result_;
};

}  // namespace

std::expected<SourceTally, std::string> tally_source(const std::string& source,
                                                     const std::vector<TallyTarget>& targets) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(source + ": " + std::strerror(errno));
    Walk walk(targets);
    SourceTally tally = walk.run(fd);
    ::close(fd);
    return tally;
}

}  // namespace sys
