// The stand-in fixtures themselves: every later job test trusts what they record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures/support/standins.h"
#include "sys/process.h"

using testsupport::Standins;
using testsupport::TempDir;

TEST(Standins, RecordsArgumentsExactlyAndInOrder) {
    Standins s;
    s.add("first");
    s.add("second", "out\n", "err\n", 3);
    // Each argument breaks a careless recorder: a space or newline splits it, an empty one
    // vanishes, quotes and `$HOME` get expanded, and `-n` or `-e` is swallowed by echo as an
    // option.
    const std::vector<std::string> tricky = {"a b", "", "line1\nline2\n", "'\"$HOME`x`\\", "-n", "-e"};
    ASSERT_TRUE(sys::run_process("first", tricky).success());
    auto r = sys::run_process("second", {"x"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    ASSERT_TRUE(sys::run_process("first", {}).success());

    auto calls = s.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].program, "first");
    EXPECT_EQ(calls[0].args, tricky);
    EXPECT_EQ(calls[1].program, "second");
    EXPECT_EQ(calls[1].args, std::vector<std::string>{"x"});
    // A run without arguments must come back as no arguments, not as one empty string.
    EXPECT_TRUE(calls[2].args.empty());
    EXPECT_EQ(s.calls("first").size(), 2u);
    EXPECT_TRUE(s.calls("third").empty());
}

TEST(Standins, RecordsStdinAndHandsItToTheScriptBody) {
    Standins s;
    // The body takes one line and drains the rest, so the recording has to keep both lines and
    // still pass the whole input on.
    s.add_script("reader", "read first; echo \"got:$first\"; cat >/dev/null");
    sys::ProcessOptions o;
    o.stdin_data = std::string("secret line\nsecond\n");
    auto r = sys::run_process("reader", {}, o);
    ASSERT_TRUE(r.success()) << r.err;
    EXPECT_EQ(r.out, "got:secret line\n");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(s.calls().size(), 1u);
    EXPECT_EQ(s.calls()[0].stdin_data, "secret line\nsecond\n");

    ASSERT_TRUE(sys::run_process("reader", {}).success());
    EXPECT_EQ(s.calls()[1].stdin_data, "");  // /dev/null
}

TEST(Standins, NestedCallsThroughAChrootStandinAreRecordedOuterFirst) {
    Standins s;
    s.add_script("chroot", "shift; exec \"$@\"");
    s.add("ldconfig", "", "", 0);
    s.add("grep", "", "", 0);  // a stand-in shadowing a tool the recording must not rely on
    s.add("cat", "", "", 0);
    ASSERT_TRUE(sys::run_process("chroot", {"/mnt", "ldconfig", "-v"}).success());
    auto calls = s.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, "chroot");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/mnt", "ldconfig", "-v"}));
    EXPECT_EQ(calls[1].program, "ldconfig");
    EXPECT_EQ(calls[1].args, std::vector<std::string>{"-v"});
}

TEST(Standins, PathIsRestoredAndDirectoriesRemoved) {
    // Copied into a string, since the pointer from getenv may not survive a later change of PATH.
    const std::string before = std::getenv("PATH");
    std::filesystem::path dir;
    {
        Standins s;
        dir = s.dir();
        EXPECT_EQ(std::string(std::getenv("PATH")), dir.string() + ":" + before);
        s.add("x");
        EXPECT_TRUE(std::filesystem::exists(dir / "x"));
    }
    EXPECT_EQ(std::string(std::getenv("PATH")), before);
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(TempDir, RemovesNestedContentButNotWhatASymlinkPointsTo) {
    // Declared outside the inner block so that it outlives `t`, whose destructor is what the last
    // two checks look at.
    TempDir outside;
    std::ofstream(outside.path() / "keep") << "k";
    std::filesystem::path p;
    {
        TempDir t;
        p = t.path();
        // rfind from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(p.string().rfind("/tmp/", 0), 0u);
        std::filesystem::create_directories(p / "a/b");
        std::ofstream(p / "a/b/f") << "x";
        std::filesystem::create_directory_symlink(outside.path(), p / "a/link");
    }
    EXPECT_FALSE(std::filesystem::exists(p));
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep"));
}
