#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "autoinstall/run.h"
#include "cli.h"
#include "i18n/i18n.h"
#include "jobs/attempt.h"
#include "platform/window.h"

namespace {

void on_broken_pipe(int) {}

// A console reader that goes away (molvar --auto-install a.toml | head) must not end the
// installation half-way: a write to it then fails with EPIPE and is dropped, and the stream
// stays quiet from then on. A handler rather than SIG_IGN, because an ignored signal stays
// ignored in every program the installer starts, and a handled one does not.
void survive_broken_pipes() {
    struct sigaction sa {};
    sa.sa_handler = on_broken_pipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    survive_broken_pipes();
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
        remove_demo_targets();
    }
    // An installation thread may still run: end without static destructors racing it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}
