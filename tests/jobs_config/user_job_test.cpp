// The user account job: groups, useradd, the two password changes through chpasswd's
// standard input, the administrator account and the sudo rule.
#include "jobs/user_job.h"

#include "config_support.h"

using namespace cfgtest;
using testsupport::DemoModeGuard;
using testsupport::FakeSleeper;

namespace {

// The order matters as well as the names: the tests compare the whole -G argument as one string,
// and expect groupadd calls for missing groups in this same order, wheel first and floppy last.
const std::string group_list = "wheel,users,pnp,disk,audio,video,power,dialout,lp,lpadmin,cdrom,floppy";

// Holds a line for each of the twelve names in group_list. With this as the target's etc/group
// there is nothing to create, so the expected chroot calls begin at useradd.
const std::string all_groups =
    "root:x:0:\nwheel:x:10:\nusers:x:100:\npnp:x:101:\ndisk:x:6:\naudio:x:63:\nvideo:x:39:\npower:x:98:\n"
    "dialout:x:20:\nlp:x:7:\nlpadmin:x:102:\ncdrom:x:11:\nfloppy:x:19:\n";

// What chroot was handed on its standard input for each call, by inner program.
std::vector<std::string> chpasswd_inputs(const Tools& tools) {
    std::vector<std::string> r;
    // The first argument of a chroot call is the target root and the second is the inner program,
    // so the size check must come before args[1] is read. Calls to other inner programs are
    // skipped, and the order of the calls is kept.
    for (const auto& c : tools.s.calls("chroot"))
        if (c.args.size() >= 2 && c.args[1] == "chpasswd") r.push_back(c.stdin_data);
    return r;
}

}  // namespace

// Three of the twelve groups are seeded, so nine groupadd calls are expected. The wheel inside
// audio's member list must not count as a wheel group: a plain text search of the file would find
// it there and leave out the first groupadd.
TEST(User, CreatesMissingGroupsTheAccountBothPasswordsAndTheSudoRule) {
    Target t;
    t.seed("user");  // has users, audio (with a member named wheel) and video
    // The job does not create this directory itself. Without it the run ends in the error checked
    // by MissingSudoersDirectoryFailsWithTheSudoersText.
    t.mkdir("etc/sudoers.d");
    Tools tools;
    // The user's password has a colon and a space in it, to show that neither is escaped, cut or
    // quoted on the way to chpasswd.
    CreateUserJob job(t.root(), "ayse", "p:ss word", "r00t");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();

    expect_tree_matches(t, "user");
    EXPECT_EQ(mode_of(t.path("etc/sudoers.d/wheel")), 0440u);
    // The rule "%wheel ALL=(ALL:ALL) ALL" has 24 characters and the line feed makes 25, so a
    // missing or doubled line end shows up here.
    EXPECT_EQ(t.read("etc/sudoers.d/wheel").size(), 25u);

    // Only wheel is made with -r; the others are ordinary groupadd calls. The groups must precede
    // useradd, since -G can only name groups that exist, and chpasswd for ayse needs the account
    // that useradd makes.
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{
                                                {"groupadd", "-r", "wheel"},
                                                {"groupadd", "pnp"},
                                                {"groupadd", "disk"},
                                                {"groupadd", "power"},
                                                {"groupadd", "dialout"},
                                                {"groupadd", "lp"},
                                                {"groupadd", "lpadmin"},
                                                {"groupadd", "cdrom"},
                                                {"groupadd", "floppy"},
                                                {"useradd", "-m", "-G", group_list, "-s", "/bin/bash", "ayse"},
                                                {"chpasswd"},
                                                {"chpasswd"},
                                            }));
    // One pair each, whole (chpasswd splits at the first colon), with no line feed after it.
    EXPECT_EQ(chpasswd_inputs(tools), (std::vector<std::string>{"ayse:p:ss word", "root:r00t"}));
    EXPECT_TRUE(tools.calls_of("chmod").empty());  // the mode comes with the file
    // Nine groups are created but only wheel gets a log line. The list is compared whole, so a
    // message that gave away either password would fail the test too.
    EXPECT_EQ(run.logs, (std::vector<std::string>{
                            "wheel grubu oluşturuluyor…",
                            "useradd -m -G " + group_list + " -s /bin/bash ayse",
                            "Şifre ayarlanıyor: ayse",
                            "Root şifresi ayarlanıyor…",
                            "Yazılıyor: " + t.root() + "/etc/sudoers.d/wheel",
                        }));
}

// An empty root password means locking root, not setting an empty password: the second chpasswd is
// replaced by passwd -l root.
TEST(User, AllGroupsPresentAndNoRootPasswordLockRoot) {
    Target t;
    t.write("etc/group", all_groups);
    t.mkdir("etc/sudoers.d");
    Tools tools;
    CreateUserJob job(t.root(), "ayse", "pw", "");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(tools.chroot_calls(t.root()), (Args{
                                                {"useradd", "-m", "-G", group_list, "-s", "/bin/bash", "ayse"},
                                                {"chpasswd"},
                                                {"passwd", "-l", "root"},
                                            }));
    // A single entry shows that no "root:" pair with nothing after the colon was sent.
    EXPECT_EQ(chpasswd_inputs(tools), (std::vector<std::string>{"ayse:pw"}));
    EXPECT_EQ(run.logs, (std::vector<std::string>{
                            "useradd -m -G " + group_list + " -s /bin/bash ayse",
                            "Şifre ayarlanıyor: ayse",
                            "Root hesabı kilitleniyor…",
                            "Yazılıyor: " + t.root() + "/etc/sudoers.d/wheel",
                        }));
}

// A group file that cannot be found is treated as one without groups, so groupadd is tried for
// each name in the list.
TEST(User, WithoutAGroupFileAllTwelveGroupaddsRunAndTheirFailuresAreIgnored) {
    Target t;
    t.mkdir("etc/sudoers.d");
    Tools tools;
    // This answer is given to each groupadd call. The job must still succeed, because a group that
    // could not be added is left for useradd to complain about.
    tools.add("groupadd", "", "groupadd: cannot lock /etc/group\n", 10);
    CreateUserJob job(t.root(), "ayse", "pw", "");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    auto calls = tools.chroot_calls(t.root());
    ASSERT_GE(calls.size(), 12u);
    // Positions 0 to 11 belong to the groupadds; checking the first and the last pins both ends of
    // the list order.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"groupadd", "-r", "wheel"}));
    EXPECT_EQ(calls[11], (std::vector<std::string>{"groupadd", "floppy"}));
    EXPECT_EQ(calls[12][0], "useradd");
}

TEST(User, FailuresEndTheJobWithTheCommandsOwnText) {
    struct Case {
        std::string program, err;
        int status;
        // Empty in each case, so root is locked through passwd, which the last case needs in order
        // to fail there. It also means that the chpasswd cases fail on the user's own password.
        std::string root_password, expected;
    };
    const std::vector<Case> cases = {
        {"useradd", "useradd: user 'ayse' already exists\n", 9, "", "useradd: user 'ayse' already exists"},
        {"chpasswd", "", 1, "", ""},  // nothing on stderr: an empty text
        {"chpasswd", "  chpasswd: (user ayse) pam_chauthtok() failed\n", 1, "", "chpasswd: (user ayse) pam_chauthtok() failed"},
        {"passwd", "passwd: Authentication token manipulation error\n", 1, "",
         "passwd: Authentication token manipulation error"},
    };
    for (const auto& c : cases) {
        Target t;
        t.write("etc/group", all_groups);
        t.mkdir("etc/sudoers.d");
        Tools tools;
        tools.add(c.program, "ignored on stdout\n", c.err, c.status);
        CreateUserJob job(t.root(), "ayse", "pw", c.root_password);
        auto run = run_job(job);
        ASSERT_FALSE(run.result) << c.program;
        EXPECT_EQ(run.result.error(), c.expected) << c.program;
        // The sudo rule is written after the commands, so a failure in one of them must leave no
        // rule behind.
        EXPECT_FALSE(t.exists("etc/sudoers.d/wheel")) << c.program;
    }
}

// The rule is the last step, so useradd and the password change have already run when this error
// appears; the job does not undo them.
TEST(User, MissingSudoersDirectoryFailsWithTheSudoersText) {
    Target t;
    t.write("etc/group", all_groups);
    Tools tools;
    CreateUserJob job(t.root(), "ayse", "pw", "");
    auto run = run_job(job);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), "sudoers yazılamadı: No such file or directory");
    EXPECT_TRUE(tools.calls_of("chmod").empty());
}

// chpasswd reads one "name:password" per line: a line break would set a second account.
TEST(User, PasswordsWithLineBreaksOrNulNeverReachChpasswd) {
    // The third value needs its length of 3: built from the literal alone, the string would end at
    // the NUL and be just "p", a valid password.
    for (const std::string& bad : {std::string("pw\nroot:owned"), std::string("pw\rx"), std::string("p\0w", 3)}) {
        for (bool as_root : {false, true}) {
            Target t;
            t.write("etc/group", all_groups);
            t.mkdir("etc/sudoers.d");
            Tools tools;
            CreateUserJob job(t.root(), "ayse", as_root ? "fine" : bad, as_root ? bad : "");
            auto run = run_job(job);
            ASSERT_FALSE(run.result);
            // The message must not quote the refused password, since error texts are shown to
            // people.
            EXPECT_EQ(run.result.error().find(bad), std::string::npos);
            // Each password is checked when its turn comes, not all at the start. With the bad one
            // given for root, the user's "fine" has already been sent, hence one call; with the
            // bad one given for the user, none.
            EXPECT_EQ(chpasswd_inputs(tools).size(), as_root ? 1u : 0u);
            for (const auto& in : chpasswd_inputs(tools)) EXPECT_EQ(in, "ayse:fine");
        }
    }
    DemoModeGuard demo(true);  // refused in a demo run as well, before the pretend wait
    FakeSleeper sleeper;
    auto r = set_password_via_chpasswd("/mnt", "ayse:a\nb");
    EXPECT_FALSE(r);
    EXPECT_EQ(sleeper.total(), std::chrono::milliseconds(0));
}

TEST(User, ChpasswdThatCannotStartGivesTheStartText) {
    Target t;
    const char* old = std::getenv("PATH");
    // Copied into a string because setenv may make the pointer from getenv invalid.
    const std::string saved = old ? old : "";
    ::setenv("PATH", "/nonexistent-molvar", 1);
    auto r = set_password_via_chpasswd(t.root(), "ayse:pw");
    ::setenv("PATH", saved.c_str(), 1);
    // PATH has to be restored before this line: a failing ASSERT returns from the test at once and
    // would leave the later tests unable to find programs.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "chpasswd başlatılamadı: No such file or directory");
}

TEST(User, DemoModeStillWritesTheSudoRule) {
    DemoModeGuard demo(true);
    // Takes the place of real sleeping and records each wait, so the 2000 + 2500 + 2500 ms
    // expected below cost no time.
    FakeSleeper sleeper;
    Target t;
    t.write("etc/group", all_groups);
    t.mkdir("etc/sudoers.d");
    Tools tools;
    CreateUserJob job(t.root(), "ayse", "pw", "rootpw");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(t.read("etc/sudoers.d/wheel"), "%wheel ALL=(ALL:ALL) ALL\n");
    // Demo mode replaces commands with waits, but the rule is written by the job itself, so the
    // file appears although no program was started.
    EXPECT_TRUE(tools.s.calls().empty());
    using ms = std::chrono::milliseconds;
    // useradd and the two password changes; the rule's mode needs no command.
    EXPECT_EQ(sleeper.waits(), (std::vector<ms>{ms(2000), ms(2500), ms(2500)}));
    EXPECT_EQ(mode_of(t.path("etc/sudoers.d/wheel")), 0440u);
}

// An old rule file that anyone could write and that belonged to someone else: the new rule is
// root's and read-only from its first byte, set on the open file, not by a later chmod.
TEST(User, TheSudoRuleIsRootsAndReadOnlyWhateverWasThere) {
    Target t;
    t.write("etc/group", all_groups);
    // The old text is longer than the 25 bytes of the new rule, so writing over it without cutting
    // the file would leave a tail of the old rule.
    t.write("etc/sudoers.d/wheel", "ayse ALL=(ALL) NOPASSWD: ALL # an old rule, longer than the new one\n");
    // The mode passed to open counts only when the file is created, so 0666 would survive if an
    // existing file were merely opened and rewritten.
    fs::permissions(t.path("etc/sudoers.d/wheel"), fs::perms(0666));
    // Giving a file to another user needs root, so the ownership half of the test runs only then;
    // content and mode are checked either way.
    const bool as_root = ::geteuid() == 0;
    if (as_root) ASSERT_EQ(::chown(t.path("etc/sudoers.d/wheel").c_str(), 65534, 65534), 0);
    Tools tools;
    CreateUserJob job(t.root(), "ayse", "pw", "");
    auto run = run_job(job);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(t.read("etc/sudoers.d/wheel"), "%wheel ALL=(ALL:ALL) ALL\n");
    EXPECT_EQ(mode_of(t.path("etc/sudoers.d/wheel")), 0440u);
    if (as_root) {
        struct stat st {};
        ASSERT_EQ(::stat(t.path("etc/sudoers.d/wheel").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
    EXPECT_TRUE(tools.calls_of("chmod").empty());
}
