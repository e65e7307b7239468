#include "autoinstall/run.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void run_auto_install(const std::string&, bool) {
    std::fputs("Error: the unattended installation is not available in this build.\n", stderr);
    std::fflush(nullptr);
    ::_exit(1);
}
