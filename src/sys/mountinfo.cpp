/*
 * Turns the text of a mount table into entries and answers questions about stacked mounts.
 * read_mountinfo loads the whole file and hands it to parse_mountinfo, which cuts it into lines
 * and keeps those that parse_line accepts. The two queries at the end work on that list alone,
 * linking entries by id and parent, so they describe the moment the table was read.
 */
#include "sys/mountinfo.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "sys/text.h"

namespace sys {

namespace {

// Blanks, tabs, line feeds and backslashes in paths are written as \ and three octal digits.
std::string unescape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash; a shorter or non-octal tail is copied as it
        // stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string_view oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string_view::npos) {
                // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank. The result is not scanned
                // again, so \134040 ends as the four characters \040.
                r.push_back(static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0')));
                i += 3;
                continue;
            }
        }
        r.push_back(s[i]);
    }
    return r;
}

template <typename T>
bool parse_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Digits must fill the whole field: 12x stops early and is refused.
    return ec == std::errc() && end == s.data() + s.size();
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": six fields, optional
// fields up to a lone "-", then the file-system type, the source and the super options.
std::optional<MountEntry> parse_line(std::string_view line) {
    const std::vector<std::string> f = split_whitespace(line);
    if (f.size() < 9) return std::nullopt;
    // The search starts after the six fixed fields, so a mount point named "-" is not taken for
    // the separator.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Also catches a line without a separator, where dash has run to f.size().
    if (dash + 2 >= f.size()) return std::nullopt;

    MountEntry e;
    const std::string& dev = f[2];
    const std::size_t colon = dev.find(':');
    if (colon == std::string::npos) return std::nullopt;
    if (!parse_number(std::string_view(f[0]), e.id) || !parse_number(std::string_view(f[1]), e.parent) ||
        !parse_number(std::string_view(dev).substr(0, colon), e.major) ||
        !parse_number(std::string_view(dev).substr(colon + 1), e.minor))
        return std::nullopt;
    e.root = unescape(f[3]);
    e.mount_point = unescape(f[4]);
    e.fstype = f[dash + 1];
    e.source = unescape(f[dash + 2]);
    return e;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    for (const std::string& line : split_lines(text))
        if (auto e = parse_line(line)) mounts.push_back(std::move(*e));
    return mounts;
}

std::optional<std::vector<MountEntry>> read_mountinfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return parse_mountinfo(text);
}

std::optional<MountEntry> top_mount(const std::vector<MountEntry>& mounts, std::string_view mount_point) {
    std::optional<MountEntry> top;
    for (const MountEntry& e : mounts) {
        if (e.mount_point != mount_point) continue;
        bool covered = false;
        // With mounts 40 and 55 both on /mnt and 55 having parent 40, 40 is covered and 55 wins.
        // The id check keeps an entry that is its own parent from covering itself.
        for (const MountEntry& other : mounts)
            if (other.mount_point == mount_point && other.parent == e.id && other.id != e.id) covered = true;
        // Of several uncovered ones (which one namespace should not have), the later wins.
        if (!covered) top = e;
    }
    return top;
}

bool mounted_on(const std::vector<MountEntry>& mounts, std::string_view mount_point, int under) {
    for (const MountEntry& e : mounts)
        if (e.mount_point == mount_point && e.parent == under) return true;
    return false;
}

}  // namespace sys
