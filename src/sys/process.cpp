#include "sys/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace sys {

namespace {

// ---- small RAII pieces ------------------------------------------------------------------

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// A pipe whose ends are close-on-exec and never land on 0, 1 or 2: when the installer was
// started with a standard stream closed, a pipe end could otherwise take that number and
// the child's dup2 onto it would be a no-op that leaves close-on-exec set.
bool make_pipe(Fd& read_end, Fd& write_end, std::string& error) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    for (int& f : p) {
        if (f < 3) {
            int moved = ::fcntl(f, F_DUPFD_CLOEXEC, 3);
            int saved = errno;
            ::close(f);
            if (moved < 0) {
                error = std::strerror(saved);
                if (&f == &p[1]) ::close(p[0]);
                else ::close(p[1]);
                return false;
            }
            f = moved;
        }
    }
    read_end = Fd(p[0]);
    write_end = Fd(p[1]);
    return true;
}

void set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The child's environment: ours, with each override replacing a variable of the same name.
std::vector<std::string> build_env(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view key = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : overrides)
            if (k == key) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : overrides) env.push_back(k + "=" + v);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> p;
    p.reserve(items.size() + 1);
    for (auto& s : items) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Writes to the child's standard input without letting a child that stopped reading kill
// the installer with SIGPIPE: the signal is blocked on this thread for the write, and one
// raised by it is taken back before the mask is restored.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t len) {
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = ::write(fd, data, len);
    int saved = errno;
    if (n < 0 && saved == EPIPE && !was_pending) {
        struct timespec zero {};
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

// Reads what is available, never more than `limit` bytes in all; returns false once the
// stream has ended.
bool drain(int fd, std::string& into, std::size_t limit = std::string::npos) {
    char buf[65536];
    for (;;) {
        if (into.size() >= limit) return true;
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - into.size()));
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        return false;
    }
}

// Starts the child. On success returns its pid; on failure fills `error`.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env_overrides, int stdin_fd,
            int stdout_fd, int stderr_fd, std::string& error) {
    FileActions actions;
    auto* fa = &actions.fa;
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(fa, stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(fa, stdout_fd, 1);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(fa, stderr_fd, 2);
    // Whatever other code of the process opened without close-on-exec (toolkit, libraries)
    // must not leak into the child either.
    posix_spawn_file_actions_addclosefrom_np(fa, 3);

    // The child starts with no blocked signals and default dispositions, whatever this
    // thread happens to block or the installer ignores.
    SpawnAttr attr;
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr.attr, &empty);
    posix_spawnattr_setsigdefault(&attr.attr, &all);
    posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_store;
    argv_store.reserve(args.size() + 1);
    argv_store.push_back(program);
    for (const auto& a : args) argv_store.push_back(a);
    auto argv = pointers(argv_store);

    std::vector<std::string> env_store;
    std::vector<char*> envp;
    char** env = environ;
    if (!env_overrides.empty()) {
        env_store = build_env(env_overrides);
        envp = pointers(env_store);
        env = envp.data();
    }

    pid_t pid = -1;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), fa, &attr.attr, argv.data(), env)
                 : posix_spawn(&pid, program.c_str(), fa, &attr.attr, argv.data(), env);
    if (rc != 0) {
        error = std::strerror(rc);
        return -1;
    }
    return pid;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    ProcessResult result;

    Fd in_read, in_write, out_read, out_write, err_read, err_write;
    if (options.stdin_data && !make_pipe(in_read, in_write, result.start_error)) return result;
    if (options.capture) {
        if (!make_pipe(out_read, out_write, result.start_error)) return result;
        if (!make_pipe(err_read, err_write, result.start_error)) return result;
    }

    pid_t pid = spawn(program, args, options.env, in_read.fd, out_write.fd, err_write.fd,
                      result.start_error);
    // Our copies of the child's ends go at once, so that its exit ends the streams.
    in_read.reset();
    out_write.reset();
    err_write.reset();
    if (pid < 0) return result;
    result.started = true;

    const std::string empty;
    const std::string& input = options.stdin_data ? *options.stdin_data : empty;
    std::size_t written = 0;
    if (in_write && input.empty()) in_write.reset();

    if (in_write) set_nonblocking(in_write.fd);
    if (out_read) set_nonblocking(out_read.fd);
    if (err_read) set_nonblocking(err_read.fd);

    while (in_write || out_read || err_read) {
        pollfd fds[3];
        int n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1;
        if (in_write) idx_in = n, fds[n++] = {in_write.fd, POLLOUT, 0};
        if (out_read) idx_out = n, fds[n++] = {out_read.fd, POLLIN, 0};
        if (err_read) idx_err = n, fds[n++] = {err_read.fd, POLLIN, 0};
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;  // cannot happen with valid descriptors; waitpid below still reaps the child
        }
        const std::size_t out_limit = options.max_output ? options.max_output + 1 : std::string::npos;
        if (idx_out >= 0 && fds[idx_out].revents != 0 && !drain(out_read.fd, result.out, out_limit)) out_read.reset();
        if (out_read && result.out.size() >= out_limit) {
            ::kill(pid, SIGKILL);
            out_read.reset();
        }
        if (idx_err >= 0 && fds[idx_err].revents != 0 && !drain(err_read.fd, result.err)) err_read.reset();
        if (idx_in >= 0 && fds[idx_in].revents != 0) {
            if (fds[idx_in].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                in_write.reset();  // the child closed its end: the rest is not wanted
            } else {
                std::size_t chunk = std::min<std::size_t>(input.size() - written, 65536);
                ssize_t w = write_no_sigpipe(in_write.fd, input.data() + written, chunk);
                if (w > 0) written += static_cast<std::size_t>(w);
                else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    in_write.reset();
                if (written >= input.size()) in_write.reset();
            }
        }
    }
    in_write.reset();
    out_read.reset();
    err_read.reset();

    int status = 0;
    pid_t w;
    while ((w = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (w < 0) {
        result.started = false;
        result.start_error = std::strerror(errno);
        return result;
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_code = -1;
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    std::string error;
    pid_t pid = spawn(program, args, {}, -1, -1, -1, error);
    if (pid < 0) return false;
    // A small thread waits for it, so that it leaves no zombie behind whenever it ends.
    try {
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: the child still runs and is reaped when the installer ends.
    }
    return true;
}

}  // namespace sys
