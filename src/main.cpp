#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "autoinstall/run.h"
#include "cli.h"
#include "i18n/i18n.h"
#include "platform/window.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    CommandLine cl = parse_command_line(args);
    int status = 0;
    if (cl.usage_error) {
        std::cerr << kAutoInstallUsage << "\n";
        status = 1;
    } else if (cl.auto_install_path) {
        run_auto_install(*cl.auto_install_path, cl.demo);
    } else {
        status = platform::run_window(cl.demo, translate("installer"));
    }
    // An installation thread may still run: end without static destructors racing it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}
