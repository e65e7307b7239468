// A sentinel password must reach chpasswd's standard input and the GRUB hash, and nothing
// else: no log line, no error text, no argument list, no stream, no file in the target.
#include <memory>

#include "config_support.h"
#include "jobs/boot_jobs.h"
#include "jobs/user_job.h"

using namespace cfgtest;
using testsupport::CollectingUi;
using testsupport::DemoModeGuard;
using testsupport::FakeSleeper;

namespace {

// Each password has its own text, so a failed check shows which one leaked. The user's password
// also holds bytes outside ASCII, which have to reach chpasswd unchanged.
const std::string user_secret = "S3ntinel-user-\xE2\x88\x86-pw";
const std::string root_secret = "S3ntinel-root-pw";
const std::string grub_secret = "S3ntinel-grub-pw";
// This list copies the three strings above and has to stay below them: objects in one source file
// are initialized in the order they are defined.
const std::vector<std::string> secrets = {user_secret, root_secret, grub_secret};

// Looks for a whole password anywhere in the text, so one surrounded by other words is found too.
bool holds_secret(const std::string& text) {
    for (const auto& s : secrets)
        if (text.find(s) != std::string::npos) return true;
    return false;
}

// Holds what a run lets out: the messages sent to the user interface and the captured text of both
// output streams.
struct Outcome {
    std::vector<std::string> messages;
    std::string out, err;
};

// Runs the user job and then the boot loader job in one queue, so all three passwords pass through
// the same run. Only the user's password varies; the refusal test passes one that contains a line
// break.
Outcome run_queue(const Target& t, const std::string& user_pw) {
    JobQueue q;
    q.jobs.push_back(std::make_unique<CreateUserJob>(t.root(), "ayse", user_pw, root_secret));
    q.jobs.push_back(std::make_unique<InstallGrubJob>("/dev/sda", t.root(), "", grub_secret, "quiet", 5, true, true,
                                                      "/dev/sda3"));
    CollectingUi ui;
    // Capturing starts just before the queue runs and ends just after it. Each capture has to be
    // collected before the next run, since googletest allows only one per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    q.run_all(ui.take());
    Outcome o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    o.messages = testsupport::describe(ui.messages());
    return o;
}

// Makes the group file and the directories that the two jobs expect to find in an installed
// system, so that a failure in a test comes from the case being tested.
void prepare(const Target& t) {
    t.write("etc/group", "root:x:0:\n");
    t.mkdir("etc/sudoers.d");
    t.mkdir("etc/default");
    t.mkdir("etc/grub.d");
}

}  // namespace

TEST(Secrecy, PasswordsReachOnlyChpasswdsInputAndTheHash) {
    Target t;
    prepare(t);
    Tools tools;
    tools.add("blkid", "1234-abcd\n");
    // Stand-ins that talk on both streams, so a leak through a child's output would show.
    tools.add("useradd", "useradd out\n", "useradd err\n", 0);
    tools.add("chpasswd");
    auto o = run_queue(t, user_secret);

    ASSERT_FALSE(o.messages.empty());
    // Done as the last message shows that both jobs ran to their end. Without this, the checks
    // below could pass simply because the run stopped early.
    EXPECT_EQ(o.messages.back(), "Done");
    for (const auto& m : o.messages) EXPECT_FALSE(holds_secret(m)) << m;
    EXPECT_FALSE(holds_secret(o.out));
    EXPECT_FALSE(holds_secret(o.err));

    int chpasswd_calls = 0;
    for (const auto& c : tools.s.calls()) {
        for (const auto& a : c.args) EXPECT_FALSE(holds_secret(a)) << c.program << " argument " << a;
        // A call inside the target is recorded twice: once as chroot, with the root and the
        // command as its arguments, and once as the command itself. Both see the same standard
        // input, so both forms are accepted here.
        const bool feeds_chpasswd =
            (c.program == "chroot" && c.args.size() == 2 && c.args[1] == "chpasswd") || c.program == "chpasswd";
        if (feeds_chpasswd) {
            ++chpasswd_calls;
            EXPECT_TRUE(c.stdin_data == "ayse:" + user_secret || c.stdin_data == "root:" + root_secret);
        } else {
            // Programs other than chpasswd must receive nothing on standard input, so a password
            // cannot reach them that way either.
            EXPECT_EQ(c.stdin_data, "") << c.program;
        }
    }
    EXPECT_EQ(chpasswd_calls, 4);  // chroot and the inner stand-in, twice

    const auto files = snapshot(t.path(""));
    ASSERT_TRUE(files.count("etc/grub.d/40_custom"));
    for (const auto& [rel, data] : files) EXPECT_FALSE(holds_secret(data)) << rel;
    // the hash is the grub password's, and nothing else of it is stored
    const std::string custom = files.at("etc/grub.d/40_custom");
    // The prefix "grub.pbkdf2.sha512.10000." is 25 characters long, so start is the first digit of
    // the salt, and the next dot ends it.
    const auto start = custom.find("grub.pbkdf2.sha512.10000.") + 25;
    const auto dot = custom.find('.', start);
    std::string salt;
    for (std::size_t i = start; i < dot; i += 2)
        salt.push_back(static_cast<char>(std::stoi(custom.substr(i, 2), nullptr, 16)));
    // The salt was stored as two hexadecimal digits a byte, so "4f" becomes the single byte 0x4f.
    // Hashing the known password again with that salt and 10000 rounds must give the stored text,
    // which proves that the right password was used.
    auto again = grub_pbkdf2_hash(grub_secret, salt, 10000);
    ASSERT_TRUE(again);
    EXPECT_NE(custom.find(*again), std::string::npos);
}

TEST(Secrecy, FailuresAndRefusalsDoNotEchoThePassword) {
    {
        // a password that chpasswd would split into a second account
        Target t;
        prepare(t);
        Tools tools;
        // The text still contains the whole user password, so holds_secret would notice an error
        // message that quotes the rejected value.
        const std::string bad = user_secret + "\nroot:x";
        auto o = run_queue(t, bad);
        ASSERT_FALSE(o.messages.empty());
        EXPECT_EQ(o.messages.back().rfind("Error:", 0), 0u);
        for (const auto& m : o.messages) EXPECT_FALSE(holds_secret(m)) << m;
        EXPECT_FALSE(holds_secret(o.err));
        // The refusal has to come before any program is fed: not even the first line of the
        // password may reach chpasswd.
        for (const auto& c : tools.s.calls()) EXPECT_TRUE(c.stdin_data.empty()) << c.program;
    }
    {
        Target t;
        prepare(t);
        Tools tools;
        tools.add("chpasswd", "", "chpasswd: line 1: user 'ayse' does not exist\n", 1);
        auto o = run_queue(t, user_secret);
        const std::string tail = " başarısız: chpasswd: line 1: user 'ayse' does not exist";
        // The length is checked first because the subtraction below is unsigned and would wrap
        // around for a message shorter than the tail.
        ASSERT_GE(o.messages.back().size(), tail.size());
        EXPECT_EQ(o.messages.back().substr(o.messages.back().size() - tail.size()), tail);
        EXPECT_EQ(o.messages.back().rfind("Error:✗ ", 0), 0u);
        for (const auto& m : o.messages) EXPECT_FALSE(holds_secret(m)) << m;
    }
}

TEST(Secrecy, DemoModeRunsLeakNothingEither) {
    DemoModeGuard demo(true);
    FakeSleeper sleeper;
    Target t;
    prepare(t);
    Tools tools;
    auto o = run_queue(t, user_secret);
    EXPECT_EQ(o.messages.back(), "Done");
    for (const auto& m : o.messages) EXPECT_FALSE(holds_secret(m)) << m;
    EXPECT_FALSE(holds_secret(o.err));
    for (const auto& [rel, data] : snapshot(t.path(""))) EXPECT_FALSE(holds_secret(data)) << rel;
    // Demo mode starts no program, yet the messages and files are still checked, since the jobs
    // can log and write without one.
    EXPECT_TRUE(tools.s.calls().empty());
}
