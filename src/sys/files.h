#pragma once
// Whole-file reads and directory listings of the kernel's views (/sys, /proc), where a file or
// directory that cannot be read counts as empty.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// The file's bytes; empty when it cannot be read.
std::string read_file_or_empty(const std::filesystem::path& path);

// The whole number a file holds (decimal digits, surrounding white space allowed); none when
// it cannot be read or holds anything else.
std::optional<std::uint64_t> read_number_file(const std::filesystem::path& path);

// The names in a directory, sorted; none when it cannot be listed.
std::vector<std::string> sorted_entries(const std::filesystem::path& dir);

}  // namespace sys
