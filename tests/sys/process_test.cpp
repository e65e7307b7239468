// The process helper: streams, standard input, start failures, signals, descriptors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/support/standins.h"
#include "sys/process.h"
#include "sys/text.h"

using namespace std::chrono_literals;
using testsupport::Standins;
using testsupport::TempDir;

namespace {
// Far more than a Linux pipe holds by default (64 KiB), so a child writing this much blocks until
// somebody reads.
const std::size_t MiB = 1024 * 1024;

// The period of 23 does not divide a block size: 4096 leaves a remainder of 2, so a lost or
// repeated block shifts the text and the comparison notices. Where the content is compared, the
// seeds stay printable, for example 'A' to 'W'.
std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}
// A deadlock shows as this failure instead of a test binary that never ends.
template <typename F>
auto within_seconds(int seconds, F f) {
    // launch::async forces a thread of its own. A deferred task would never report ready and would
    // run only in get().
    auto task = std::async(std::launch::async, std::move(f));
    if (task.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::cerr << "process helper still waiting after " << seconds << " s: deadlock\n";
        // Returning or throwing would not help: the destructor of a future from std::async waits
        // for its thread, which is the one that is stuck.
        std::abort();
    }
    // Also rethrows whatever f threw, so an exception reaches the test as if f had been called
    // directly.
    return task.get();
}
}  // namespace

TEST(Process, CapturesBothStreamsSeparatelyWithTheExitStatus) {
    Standins s;
    s.add("tool", "to out\n", "to err\n", 7);
    auto r = sys::run_process("tool", {"a"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "to out\n");
    EXPECT_EQ(r.err, "to err\n");
    EXPECT_FALSE(r.success());
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // printf is the real one: it prints its arguments back, so nothing may be split or expanded.
    auto r = sys::run_process("printf", {"[%s]", "a b", "$HOME", "*", "", "x;y|z"});
    // printf repeats its format for each further argument, so five arguments give five bracket
    // pairs. The empty one must still arrive, as [].
    ASSERT_TRUE(r.success()) << r.start_error << r.err;
    EXPECT_EQ(r.out, "[a b][$HOME][*][][x;y|z]");
}

// A helper that read one stream to its end before the other would stall on each of these:
// the child blocks on a full pipe that nobody drains.
TEST(Process, OneMebibyteOnBothStreamsDoesNotDeadlock) {
    Standins s;
    TempDir d;
    const std::string a = pattern(MiB, 'A'), b = pattern(MiB, 'a');
    std::ofstream(d.path() / "a", std::ios::binary) << a;
    std::ofstream(d.path() / "b", std::ios::binary) << b;
    const std::string fa = (d.path() / "a").string(), fb = (d.path() / "b").string();
    // Nothing comes on standard output until the whole of standard error is written, which catches
    // a reader that waits for standard output first.
    s.add_script("err_first", "cat '" + fb + "' >&2; cat '" + fa + "'");
    // Here both pipes fill together. The wait keeps the shell alive until both background copies
    // are done, so its exit does not come before their output.
    s.add_script("both_at_once", "cat '" + fa + "' & cat '" + fb + "' >&2 & wait");
    for (const char* name : {"err_first", "both_at_once"}) {
        auto r = within_seconds(20, [&] { return sys::run_process(name, {}); });
        ASSERT_TRUE(r.success()) << name;
        EXPECT_EQ(r.out.size(), MiB) << name;
        EXPECT_EQ(r.err.size(), MiB) << name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print a mebibyte of text, as
        // EXPECT_EQ would try to.
        EXPECT_TRUE(r.out == a) << name;
        EXPECT_TRUE(r.err == b) << name;
    }
}

TEST(Process, LargeStandardInputIsFedWhileOutputIsRead) {
    const std::string input = pattern(4 * MiB, '0');
    sys::ProcessOptions o;
    o.stdin_data = input;
    // cat stops reading once its output pipe is full. A helper that wrote all 4 MiB before reading
    // would then wait for cat while cat waits for it.
    auto r = within_seconds(20, [&] { return sys::run_process("cat", {}, o); });
    ASSERT_TRUE(r.success());
    EXPECT_EQ(r.out.size(), input.size());
    EXPECT_TRUE(r.out == input);
}

TEST(Process, ChildThatIgnoresItsInputNeitherHangsNorKillsUs) {
    // Not a stand-in: those read all of their input to record it.
    TempDir d;
    const auto prog = d.path() / "deaf";
    // The script closes its input and lives on for a moment, so the helper meets a broken pipe
    // while the child still runs. The unnamed stream closes the file at the end of this statement;
    // Linux refuses to execute a file that is open for writing.
    std::ofstream(prog) << "#!/bin/sh\nexec 0<&-\nsleep 0.2\necho bye\n";
    std::filesystem::permissions(prog, std::filesystem::perms(0755));
    sys::ProcessOptions o;
    o.stdin_data = pattern(8 * MiB, 'x');
    // The second program covers the other order: true exits at once without touching its input.
    for (const std::string& program : std::vector<std::string>{prog.string(), "true"}) {
        // SIGPIPE would end the test binary here.
        auto r = within_seconds(20, [&] { return sys::run_process(program, {}, o); });
        EXPECT_TRUE(r.success()) << program;
        EXPECT_EQ(r.out, program == "true" ? "" : "bye\n");
    }
}

TEST(Process, StandardInputIsDevNullUnlessFed) {
    auto r = sys::run_process("readlink", {"/proc/self/fd/0"});
    ASSERT_TRUE(r.success());
    EXPECT_EQ(r.out, "/dev/null\n");

    sys::ProcessOptions o;
    o.capture = true;
    o.stdin_data = std::string("line one\nline two");
    r = sys::run_process("cat", {}, o);
    EXPECT_EQ(r.out, "line one\nline two");

    o.stdin_data = std::string();  // fed, but empty: an immediate end of input
    r = sys::run_process("cat", {}, o);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "");
}

TEST(Process, MissingProgramIsAStartFailure) {
    Standins s;  // an empty directory first on PATH changes nothing
    auto r = sys::run_process("molvar-no-such-program", {});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.start_error, std::strerror(ENOENT));

    // A name with a slash is not looked up on PATH, so this is a second way to the same error.
    r = sys::run_process("/nonexistent/dir/prog", {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.start_error, std::strerror(ENOENT));

    TempDir d;
    const auto plain = d.path() / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    r = sys::run_process(plain.string(), {});
    EXPECT_FALSE(r.started);
    // A new ofstream file has no execute bit, and without one the kernel refuses even root.
    EXPECT_EQ(r.start_error, std::strerror(EACCES));
}

TEST(Process, DeathBySignalIsAFailure) {
    Standins s;
    // $$ is the shell itself, so the signal hits the direct child. Text written before the death
    // must still be returned, and exit_code is -1 because a killed process has no exit status.
    s.add_script("victim", "echo partial; kill -KILL $$");
    auto r = sys::run_process("victim", {});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.signal, 9);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.out, "partial\n");
}

TEST(Process, ChildStartsWithDefaultSignalHandling) {
    // A test runner (or the installer) ignoring SIGPIPE or SIGINT must not pass that on.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, while a handler does not, so the child inherits
    // this unless the helper resets it.
    sigaction(SIGINT, &ign, &old);
    auto r = sys::run_process("grep", {"^SigIgn", "/proc/self/status"});
    // Restored before the first ASSERT, which could leave the test with SIGINT still ignored.
    sigaction(SIGINT, &old, nullptr);
    ASSERT_TRUE(r.success());
    ASSERT_EQ(r.out.rfind("SigIgn:\t", 0), 0u) << r.out;
    // Only the classic signals 1 to 31: the C library keeps two internal real-time signals
    // of its own ignored in every child it spawns.
    const unsigned long long ignored = std::stoull(r.out.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0ull) << r.out;
}

TEST(Process, EnvironmentOverridesReplaceInheritedValues) {
    const char* old = std::getenv("LC_ALL");
    // Copied because the setenv below may invalidate the pointer from getenv. Afterwards old
    // serves only to tell unset from set.
    const std::string saved = old ? old : "";
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    ::setenv("MOLVAR_TEST_KEEP", "kept", 1);
    sys::ProcessOptions o;
    o.env = {{"LC_ALL", "C"}, {"MOLVAR_TEST_NEW", "new value"}};
    auto r = sys::run_process("env", {}, o);
    if (old) ::setenv("LC_ALL", saved.c_str(), 1); else ::unsetenv("LC_ALL");
    ::unsetenv("MOLVAR_TEST_KEEP");
    ASSERT_TRUE(r.success());
    auto lines = sys::split_lines(r.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LC_ALL=C"), 1);
    // Together with the line above this proves replacement: one LC_ALL entry in all, and it is C.
    // An appended override would give two.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("LC_ALL=", 0) == 0; }), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MOLVAR_TEST_KEEP=kept"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MOLVAR_TEST_NEW=new value"), 1);
}

TEST(Process, ChildInheritsNoOtherDescriptorOfOurs) {
    // Descriptors opened without close-on-exec, as a library might leave them.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // dup2 never sets close-on-exec on the copy. The number leaves a gap above the low
    // descriptors, so closing just the first few would miss it.
    ASSERT_EQ(::dup2(leaked, 57), 57);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    sys::ProcessOptions fed;
    fed.stdin_data = std::string("x");
    // Feeding input needs a further pipe, so both ways of starting a child are checked for leaks.
    for (const auto& o : {sys::ProcessOptions{}, fed}) {
        // ls opens the directory it lists, which shows as one descriptor above 2.
        auto r = sys::run_process("ls", {"/proc/self/fd"}, o);
        ASSERT_TRUE(r.success());
        auto fds = sys::split_whitespace(r.out);
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"})) << r.out;
    }
    ::close(leaked);
    ::close(57);
    ::close(p[0]);
    ::close(p[1]);
}

TEST(Process, UncapturedChildWritesToOurOwnStreams) {
    TempDir d;
    const auto file = d.path() / "console";
    // Text still buffered for the real standard output would otherwise be flushed into the file.
    std::fflush(stdout);
    int saved = ::dup(1);
    int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(f, 0);
    ::dup2(f, 1);
    ::close(f);
    sys::ProcessOptions o;
    o.capture = false;
    auto r = sys::run_process("printf", {"seen on the console"}, o);
    // Both children write through the same open file and share its offset, so this output follows
    // the first directly. It also shows that an uncaptured child still gets /dev/null as input.
    auto in = sys::run_process("readlink", {"/proc/self/fd/0"}, o);
    ::dup2(saved, 1);
    ::close(saved);
    // Checked only after descriptor 1 is back, so that failure messages reach the console and not
    // the file.
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "");
    std::ifstream back(file);
    std::string content((std::istreambuf_iterator<char>(back)), {});
    EXPECT_EQ(content, "seen on the console/dev/null\n");
}

namespace {
// Children of this process that have ended but were never waited for.
int zombie_children() {
    int count = 0;
    const std::string me = std::to_string(::getpid());
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream st(e.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then skipped.
        if (!std::getline(st, line)) continue;
        // The program name stands in parentheses and may itself hold spaces or a ')'. From "42 (a)
        // b) Z 7" the last one plus two characters leaves "Z 7", state and parent.
        auto close_paren = line.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream rest(line.substr(close_paren + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me && state == "Z") ++count;
    }
    return count;
}
}  // namespace

TEST(Process, DetachedProgramRunsOnWithoutWaitAndLeavesNoZombie) {
    Standins s;
    TempDir d;
    const auto marker = d.path() / "marker";
    s.add_script("later", "sleep 0.3; : > '" + marker.string() + "'");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(sys::spawn_detached("later", {"now"}));
    // The script sleeps 300 ms, so returning within 250 ms shows that the call did not wait for
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(marker));
    int zombies = 1;
    // The child may be a zombie for a moment before it is reaped, so the count gets up to 100
    // tries, 20 ms apart, to reach zero.
    for (int i = 0; i < 100 && (zombies = zombie_children()) != 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(zombies, 0);
    ASSERT_EQ(s.calls("later").size(), 1u);
    EXPECT_EQ(s.calls("later")[0].args, std::vector<std::string>{"now"});

    EXPECT_FALSE(sys::spawn_detached("molvar-no-such-program", {}));
}

TEST(Process, OutputLimitStopsAChildThatSaysTooMuch) {
    TempDir d;
    std::ofstream(d.path() / "big", std::ios::binary) << pattern(MiB, 'q');
    sys::ProcessOptions o;
    o.max_output = 1000;
    // yes never ends by itself: only the limit can stop it.
    auto r = within_seconds(20, [&] { return sys::run_process("yes", {"endless"}, o); });
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.signal, SIGKILL);
    // One byte more than the limit: enough to tell too much from exactly full, which the last
    // check accepts.
    EXPECT_EQ(r.out.size(), 1001u);

    r = sys::run_process("cat", {(d.path() / "big").string()}, o);
    EXPECT_EQ(r.out.size(), 1001u);
    EXPECT_FALSE(r.success());

    o.max_output = MiB;  // exactly at the limit is still a complete answer
    r = sys::run_process("cat", {(d.path() / "big").string()}, o);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out.size(), MiB);
}
