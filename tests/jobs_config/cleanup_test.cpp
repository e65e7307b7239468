// The clean-up runs while the live system's /run is bound into the target: it must remove
// the leftovers in the copy and nothing that another mount or a link leads to.
#include "config_support.h"
#include "jobs/post_jobs.h"
#include "sys/in_root.h"
#include "sys/process.h"

using namespace cfgtest;

namespace {

// Builds target trees holding live-system leftovers beside files that must stay, removes the
// leftovers through CleanupLiveJob or in_root::remove, and checks both sides. The seeded tree
// pairs each leftover with a neighbour, such as molvar.desktop with firefox.desktop, so removing
// too much shows up. Later tests put links and mounts in the way and check that the data behind
// them is intact. Those that mount need root and skip themselves when the first mount fails.
void seed_leftovers(const Target& t) {
    t.write("run/livemedia/squashfs/filesystem.img", "image");
    t.write("run/livemedia/deep/er/still/file", "x");
    t.write("var/cache/vorna/packages/foo-1.0.vpkg", "pkg");
    t.write("usr/share/applications/molvar.desktop", "[Desktop Entry]\n");
    t.write("usr/share/applications/molvar-bin.desktop", "[Desktop Entry]\n");
    t.write("usr/share/applications/firefox.desktop", "[Desktop Entry]\n");
    t.write("run/other", "kept");
    t.write("var/cache/vorna/index", "kept");
}

}  // namespace

// Success alone would not show that the right paths went, so the test checks each leftover and
// then the complete list of surviving files.
TEST(Cleanup, RemovesTheFourLeftoversAndNothingElse) {
    Target t;
    seed_leftovers(t);
    Tools tools;
    CleanupLiveJob job(t.root());
    auto run = run_job(job);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.logs, (std::vector<std::string>{"Live ortam izleri temizleniyor…", "✓ Live temizlik tamamlandı"}));
    EXPECT_FALSE(t.exists("run/livemedia"));
    EXPECT_FALSE(t.exists("var/cache/vorna/packages"));
    EXPECT_FALSE(t.exists("usr/share/applications/molvar.desktop"));
    EXPECT_FALSE(t.exists("usr/share/applications/molvar-bin.desktop"));
    // snapshot lists regular files and links but not empty directories, which is why the removed
    // directories are checked by name above.
    EXPECT_EQ(snapshot(t.path("")), (std::map<std::string, std::string>{
                                        {"run/other", "kept"},
                                        {"usr/share/applications/firefox.desktop", "[Desktop Entry]\n"},
                                        {"var/cache/vorna/index", "kept"},
                                    }));
    // The removal happens inside the process; no rm or other outside command is started.
    EXPECT_TRUE(tools.s.calls().empty());
}

// A path that does not exist counts as already clean, and the job still logs its opening and
// closing lines.
TEST(Cleanup, SucceedsOnATargetWithNoneOfThePaths) {
    Target t;
    CleanupLiveJob job(t.root());
    auto run = run_job(job);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.logs.size(), 2u);
}

// Two kinds of link are covered: one at the very path to be removed, which goes, and one in the
// middle of a path, which must stop the removal.
TEST(Cleanup, LinksAreRemovedNeverFollowed) {
    Target t;
    TempDir outside;
    testsupport::detail::write_file(outside.path() / "precious", "live data");
    // The layout matches what lies below var/, so following the var link would reach a real
    // packages directory and delete it.
    fs::create_directories(outside.path() / "cache/vorna/packages");
    testsupport::detail::write_file(outside.path() / "cache/vorna/packages/p", "live package");

    t.mkdir("run");
    fs::create_directory_symlink(outside.path(), t.path("run/livemedia"));  // the tree is a link
    fs::create_directory_symlink(outside.path(), t.path("var"));            // a component is a link
    // Written for its side effect: it creates the applications directory that the next link needs.
    t.write("usr/share/applications/x", "");
    fs::create_symlink(outside.path() / "precious", t.path("usr/share/applications/molvar.desktop"));
    t.write("run/keep/inside", "");
    fs::create_symlink(outside.path() / "precious", t.path("run/keep/link"));

    CleanupLiveJob job(t.root());
    ASSERT_TRUE(run_job(job).result);
    // exists looks at the link itself and not its destination, so this shows that the link is gone
    // even though its destination remains.
    EXPECT_FALSE(t.exists("run/livemedia"));
    EXPECT_FALSE(t.exists("usr/share/applications/molvar.desktop"));
    EXPECT_EQ(read_file(outside.path() / "precious"), "live data");
    EXPECT_EQ(read_file(outside.path() / "cache/vorna/packages/p"), "live package");
}

// The live /run, bound at the target's run/: its livemedia directory is the live medium.
TEST(Cleanup, ABindMountedRunSurvivesWithItsContents) {
    Target t;
    TempDir live_run;  // on the same file system as the target, so only the mount tells them apart
    testsupport::detail::write_file(live_run.path() / "keep-me", "live");
    fs::create_directories(live_run.path() / "livemedia/squashfs");
    testsupport::detail::write_file(live_run.path() / "livemedia/squashfs/filesystem.img", "the live image");
    // Seeded first and then stripped of run/, which leaves an empty mount point while the
    // leftovers under var/ and usr/ stay in place.
    seed_leftovers(t);
    fs::remove_all(t.path("run"));
    t.mkdir("run");

    // Declared after both temporary directories, so it is destroyed first and the mount is gone
    // before they are cleaned up. The other order could let the clean-up of the target delete
    // files through the mount.
    auto bind = TestMount::bind(live_run.path(), t.path("run"));
    if (!bind.ok()) GTEST_SKIP() << "bind mount not possible here (" << bind.error() << ")";

    CleanupLiveJob job(t.root());
    ASSERT_TRUE(run_job(job).result);

    EXPECT_EQ(read_file(live_run.path() / "livemedia/squashfs/filesystem.img"), "the live image");
    EXPECT_EQ(read_file(live_run.path() / "keep-me"), "live");
    // the target's own leftovers still go
    EXPECT_FALSE(t.exists("var/cache/vorna/packages"));
    EXPECT_FALSE(t.exists("usr/share/applications/molvar.desktop"));
}

// Meeting a mount must not end the removal: its siblings still go, both the plain file and the
// subdirectory.
TEST(Cleanup, AMountInsideATreeIsLeftAndTheRestOfTheTreeGoes) {
    Target t;
    TempDir other;
    testsupport::detail::write_file(other.path() / "mounted-file", "not ours");
    t.write("var/cache/vorna/packages/a.vpkg", "pkg");
    t.write("var/cache/vorna/packages/sub/b.vpkg", "pkg");
    t.mkdir("var/cache/vorna/packages/mnt");

    auto bind = TestMount::bind(other.path(), t.path("var/cache/vorna/packages/mnt"));
    if (!bind.ok()) GTEST_SKIP() << "bind mount not possible here (" << bind.error() << ")";

    // Called directly because its return value is under test: false means that something was left
    // behind, here the mount point and the directories above it.
    EXPECT_FALSE(sys::in_root::remove(t.root(), "var/cache/vorna/packages"));  // something stayed
    EXPECT_EQ(read_file(other.path() / "mounted-file"), "not ours");
    EXPECT_FALSE(t.exists("var/cache/vorna/packages/a.vpkg"));
    EXPECT_FALSE(t.exists("var/cache/vorna/packages/sub"));
    EXPECT_TRUE(t.exists("var/cache/vorna/packages/mnt"));
}

// A manual layout with its own /var: the leftovers there go too, but neither a mount inside
// that file system that is not the target's nor the live /run bound at run/.
TEST(Cleanup, TheLayoutsOwnVarIsReachedAndNothingBeyondIt) {
    Target t;
    TempDir live_run, other;
    fs::create_directory(live_run.path() / "livemedia");
    testsupport::detail::write_file(live_run.path() / "livemedia/filesystem.img", "the live image");
    testsupport::detail::write_file(other.path() / "mounted-file", "not ours");
    t.mkdir("run");
    t.mkdir("var");
    // Mounted before the files below are written; files written first would be hidden beneath the
    // new file system.
    auto var = TestMount::fresh("tmpfs", t.path("var"));
    if (!var.ok()) GTEST_SKIP() << "mount not possible here (" << var.error() << ")";
    t.write("var/cache/vorna/packages/a.vpkg", "pkg");
    t.write("var/cache/vorna/packages/sub/b.vpkg", "pkg");
    t.write("var/cache/vorna/index", "kept");
    t.mkdir("var/cache/vorna/packages/foreign");
    // This mount lies inside the tmpfs on var. Being declared later, it is undone before var is.
    auto foreign = TestMount::bind(other.path(), t.path("var/cache/vorna/packages/foreign"));
    auto run = TestMount::bind(live_run.path(), t.path("run"));
    // The tmpfs mount has already shown that mounting works here, so a failure now is an error and
    // not a reason to skip.
    ASSERT_TRUE(foreign.ok() && run.ok()) << foreign.error() << run.error();

    CleanupLiveJob job(t.root());
    ASSERT_TRUE(run_job(job).result);

    // These files are on a different file system from the target root, so the removal has to cross
    // into var and still stop at the foreign mount inside it.
    EXPECT_FALSE(t.exists("var/cache/vorna/packages/a.vpkg"));
    EXPECT_FALSE(t.exists("var/cache/vorna/packages/sub"));
    EXPECT_EQ(t.read("var/cache/vorna/index"), "kept");
    EXPECT_EQ(read_file(other.path() / "mounted-file"), "not ours");
    EXPECT_EQ(read_file(live_run.path() / "livemedia/filesystem.img"), "the live image");
}
