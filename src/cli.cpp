/*
 * Scans the arguments twice, so --demo counts even where it stands right after --auto-install and
 * is taken as the path.
 */
#include "cli.h"

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const auto& a : args)
        if (a == "--demo") cl.demo = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--auto-install") continue;
        if (i + 1 < args.size()) cl.auto_install_path = args[i + 1];
        else cl.usage_error = true;
        break;
    }
    return cl;
}
