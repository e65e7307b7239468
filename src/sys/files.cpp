/*
 * Reads files and lists directories without reporting errors: a failure shows only as an empty
 * string, no number or missing names.
 */
#include "sys/files.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sys {

std::string read_file_or_empty(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::optional<std::uint64_t> read_number_file(const std::filesystem::path& path) {
    const std::string text = read_file_or_empty(path);
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\n");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + first, text.data() + last + 1, value);
    // The trimmed text must be consumed whole: " 42\n" gives 42, while "42 kB", "-1" and a value
    // beyond 64 bits give none.
    if (ec != std::errc() || end != text.data() + last + 1) return std::nullopt;
    return value;
}

std::vector<std::string> sorted_entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec passed, listing errors do not throw; one midway ends the loop and keeps the names
    // gathered so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sys
