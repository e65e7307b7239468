#pragma once
// The one way Molvar starts a program: posix_spawn, no shell, each argument as given.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sys {

struct ProcessOptions {
    // Bytes written to the child's standard input, which is then closed; without them the
    // child reads /dev/null.
    std::optional<std::string> stdin_data;
    // false: the child writes to the installer's own standard output and error.
    bool capture = true;
    // Variables set (or replaced) in the child's environment, e.g. {"LC_ALL", "C"}.
    std::vector<std::pair<std::string, std::string>> env;
    // When standard output grows beyond this many bytes, reading stops and the child is
    // killed; `out` then holds max_output + 1 bytes (0: no limit). For output a peer controls.
    std::size_t max_output = 0;
};

struct ProcessResult {
    bool started = false;
    std::string start_error;  // the system's reason when the program could not be started
    int exit_code = -1;       // exit status; -1 when ended by a signal
    int signal = 0;           // the signal that ended it, else 0
    std::string out;          // raw bytes of standard output (when captured)
    std::string err;          // raw bytes of standard error (when captured)
    bool success() const { return started && signal == 0 && exit_code == 0; }
};

// Starts `program` (searched in PATH when it holds no "/") with `args` and waits for it,
// reading both streams to their end without deadlock.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Starts a program and does not wait for it (the child is reaped in the background).
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace sys
