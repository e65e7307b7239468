#pragma once
// The command line: --demo anywhere, the first --auto-install takes the next argument.
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    bool demo = false;
    std::optional<std::string> auto_install_path;
    bool usage_error = false;  // --auto-install without a following argument
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// The exact usage line for a missing answer-file path.
inline constexpr const char* kAutoInstallUsage = "Hata: --auto-install <dosya.toml> şeklinde kullanın.";
