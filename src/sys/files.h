#pragma once
// Whole-file reads and directory listings of the kernel's views (/sys, /proc), where a file or
// directory that cannot be read counts as empty.
#include <filesystem>
#include <string>
#include <vector>

namespace sys {

// The file's bytes; empty when it cannot be read.
std::string read_file_or_empty(const std::filesystem::path& path);

// The names in a directory, sorted; none when it cannot be listed.
std::vector<std::string> sorted_entries(const std::filesystem::path& dir);

}  // namespace sys
