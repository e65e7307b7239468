#pragma once
#include <string>

// The unattended installation on the console. Ends the process itself on failure
// (1 answer file, 2 system check, 3 no plan, 4 failed job); returns after success.
void run_auto_install(const std::string& path, bool demo);
