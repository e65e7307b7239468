// The execution page's plain logic: collecting the run's messages, the snapshot and the
// settings made from it, and the numbers and colours the page draws with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "i18n/i18n.h"
#include "pages/execution/error_screen.h"
#include "pages/execution/execution_model.h"

namespace {

// Plays both ends of one attempt: send() and close() act for the installation thread, drain() for
// a frame of the page. State, finished flag and error screen outlive each drain, so a test can
// drain again and see what a later frame would change.
struct Attempt {
    Attempt() {
        auto [s, r] = make_channel<InstallMessage>();
        // Held in an optional because close() has to destroy the sending end while the receiver
        // lives on.
        sender.emplace(std::move(s));
        receiver = std::move(r);
        // A line that was there before the run: a drain that replaced the log instead of appending
        // to it would lose it.
        state.log_lines = {"start"};
    }
    void send(InstallMessage m) { sender->send(std::move(m)); }
    // Messages already sent stay in the channel and are still delivered by the next drain.
    void close() { sender.reset(); }
    // True means the channel was found closed, not that the run finished; one call applies all
    // that is waiting.
    bool drain() { return drain_messages(receiver, state, finished, error); }

    std::optional<Sender<InstallMessage>> sender;
    Receiver<InstallMessage> receiver;
    GlobalState state;
    bool finished = false;
    std::optional<ErrorScreen> error;
};

class Model : public ::testing::Test {
protected:
    void SetUp() override { set_current_locale("en"); }
};

TEST_F(Model, LogProgressAndDoneArriveTogether) {
    Attempt a;
    a.send(msg::Log{"▶ one"});
    a.send(msg::Progress{0.5f});
    a.send(msg::Log{"✓ one"});
    a.send(msg::Done{});
    // False even though Done was among the messages, because the sending end still exists.
    EXPECT_FALSE(a.drain());
    EXPECT_EQ(a.state.log_lines, (std::vector<std::string>{"start", "▶ one", "✓ one"}));
    // The last Progress said 0.5; Done itself brings the bar to full.
    EXPECT_FLOAT_EQ(a.state.install_progress, 1.0f);
    EXPECT_TRUE(a.finished);
    EXPECT_FALSE(a.error);

    // The thread then ends normally: the close is no failure.
    a.close();
    EXPECT_TRUE(a.drain());
    EXPECT_FALSE(a.error);
    EXPECT_TRUE(a.finished);
}

TEST_F(Model, NothingWaitingLeavesEverythingAsItWas) {
    Attempt a;
    a.state.install_progress = 0.25f;
    EXPECT_FALSE(a.drain());
    EXPECT_EQ(a.state.log_lines, std::vector<std::string>{"start"});
    EXPECT_FLOAT_EQ(a.state.install_progress, 0.25f);
    EXPECT_FALSE(a.finished);
    EXPECT_FALSE(a.error);
}

TEST_F(Model, ErrorMakesTheScreenWithTheLogAsItWas) {
    Attempt a;
    const std::string line = "✗ Partitioning başarısız: boom";
    a.send(msg::Log{line});
    // The same text goes out twice, first for the log and then for the screen. Error adds no log
    // line of its own, which is why the screen's copy below holds the text once.
    a.send(msg::Error{line});
    a.send(msg::Log{"after"});  // still applied to the page's log, not to the screen's copy
    a.drain();
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->title, translate("install_failed"));
    EXPECT_EQ(a.error->message, line);
    EXPECT_EQ(a.error->log, (std::vector<std::string>{"start", line}));
    EXPECT_FALSE(a.error->show_log);
    EXPECT_FALSE(a.error->copied);
    EXPECT_EQ(a.error->copied_frames, 0);
    EXPECT_EQ(a.state.log_lines.back(), "after");
    EXPECT_FALSE(a.finished);

    // The thread ends after its error: no second screen.
    a.close();
    a.drain();
    // A close treated as unexpected would have put the text for a terminated thread here.
    EXPECT_EQ(a.error->message, line);
}

TEST_F(Model, ALaterErrorReplacesTheScreen) {
    Attempt a;
    a.send(msg::Error{"first"});
    a.send(msg::Error{"second"});
    a.drain();
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->message, "second");
}

TEST_F(Model, ChannelClosingWithoutAnEndIsAnUnexpectedEnd) {
    Attempt a;
    a.send(msg::Log{"▶ one"});
    a.send(msg::Progress{0.3f});
    a.close();
    EXPECT_TRUE(a.drain());  // the waiting messages first, then the close
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->message, translate("error_thread_unexpectedly_terminated"));
    EXPECT_EQ(a.error->log, (std::vector<std::string>{"start", "▶ one"}));
    EXPECT_FLOAT_EQ(a.state.install_progress, 0.3f);
    // Later frames find it closed again and change nothing.
    a.error->show_log = true;
    // The flag set by hand is a marker: a newly built screen starts with show_log false, so it
    // would be lost if this drain made the screen again.
    EXPECT_TRUE(a.drain());
    EXPECT_TRUE(a.error->show_log);
}

TEST_F(Model, TheRequestCopiesWhatTheQueueNeeds) {
    GlobalState st;
    st.language = "en";
    st.username = "ayla";
    st.user_password = "pw-1";
    st.root_password = "pw-2";
    st.grub_password = "pw-3";
    st.hostname = "box";
    st.disk_choice.choose("/dev/vdb");
    st.custom_partitions = {CustomPartition{"/dev/vdb1", "/", "", "", 0, false, FsType::Ext4}};
    st.volume_groups = {VolumeGroup{"vg0", {"/dev/vdb2"}, 0}};
    st.logical_volumes = {LogicalVolume{"home", "vg0", "/home", 0, FsType::Xfs}};
    st.extra_packages = {"office"};
    st.year = 2030, st.month = 2, st.day = 3, st.hour = 4, st.minute = 5;
    st.grub_timeout = 9;
    st.auto_partition = false;
    st.demo_mode = true;
    st.use_ntp = false;
    st.autologin = false;
    st.log_lines = {"not copied"};

    const InstallRequest r = window_request(st, sys::Firmware::Uefi);
    EXPECT_EQ(r.layout, InstallLayout(ManualLayout{"/dev/vdb", st.custom_partitions, st.volume_groups, st.logical_volumes}));
    const InstallSettings& set = r.settings;
    EXPECT_EQ(set.target_root, "/mnt");
    EXPECT_EQ(set.source_dir, "");  // looked for once the attempt knows its target
    EXPECT_EQ(set.locale, "en_US.UTF-8");
    EXPECT_EQ(set.username, "ayla");
    EXPECT_EQ(set.user_password, "pw-1");
    EXPECT_EQ(set.root_password, "pw-2");
    EXPECT_EQ(set.grub_password, "pw-3");
    EXPECT_EQ(set.hostname, "box");
    EXPECT_EQ(set.timezone, st.timezone);
    EXPECT_EQ(set.keyboard_layout, st.keyboard_layout);
    EXPECT_EQ(set.display_manager, st.display_manager);
    EXPECT_EQ(set.extra_packages, st.extra_packages);
    EXPECT_EQ(set.grub_timeout, 9u);
    EXPECT_EQ(std::tuple(set.year, set.month, set.day, set.hour, set.minute), std::tuple(2030, 2u, 3u, 4u, 5u));
    EXPECT_TRUE(set.demo_mode);
    EXPECT_FALSE(set.use_ntp);
    EXPECT_FALSE(set.autologin);
    EXPECT_EQ(set.firmware, sys::Firmware::Uefi);

    // The automatic layout: the chosen disk's plan; a layout missing its plan or disk carries
    // the reason the attempt ends with.
    st.auto_partition = true;
    // The disk is still chosen but has no plan: the request is built all the same, with the reason
    // in place of a layout.
    EXPECT_EQ(window_request(st, sys::Firmware::Bios).layout, InstallLayout(NoLayout{translate("error_partition_plan_not_found")}));
    const PartitionPlan plan{"/dev/vda", "", 512, 1024, 0, PartitionTableType::Gpt, false};
    st.disk_choice.choose("/dev/vda", plan);
    EXPECT_EQ(window_request(st, sys::Firmware::Bios).layout, InstallLayout(plan));
    GlobalState none;
    none.auto_partition = false;
    EXPECT_EQ(window_request(none, sys::Firmware::Bios).layout, InstallLayout(NoLayout{translate("error_target_disk_not_selected")}));
}

TEST_F(Model, LocaleFromTheInterfaceLanguage) {
    EXPECT_EQ(install_locale("tr"), "tr_TR.UTF-8");
    EXPECT_EQ(install_locale("en"), "en_US.UTF-8");
    EXPECT_EQ(install_locale("tr-TR"), "en_US.UTF-8");  // only exactly "tr"
    EXPECT_EQ(install_locale(""), "en_US.UTF-8");
}

TEST_F(Model, PercentRoundsToNearestTiesToEven) {
    EXPECT_EQ(progress_percent(0.0f), 0);
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties: the first goes down to
    // 12, the second up to 38, each to its even neighbour.
    EXPECT_EQ(progress_percent(0.125f), 12);
    EXPECT_EQ(progress_percent(0.375f), 38);
    EXPECT_EQ(progress_percent(1.0f / 19.0f), 5);
    // 0.42 has no exact float; rounding to nearest gives 42 even if the product lands just below
    // it, where cutting off would give 41.
    EXPECT_EQ(progress_percent(0.42f), 42);
    EXPECT_EQ(progress_percent(1.0f), 100);
}

TEST_F(Model, RegionHeights) {
    // 360 is 45 percent of 800. The same share of 500 would be 225, but 280 is expected, so a
    // short window gets more than that share.
    EXPECT_FLOAT_EQ(upper_region_height(800), 360);
    EXPECT_FLOAT_EQ(upper_region_height(500), 280);
    // 800 - 360 leaves 440, of which 130 is kept back, or 110 with the flag set. For 500 and 280
    // the same sum gives 220 - 130 = 90, yet 100 is expected.
    EXPECT_FLOAT_EQ(log_max_height(800, 360, false), 310);
    EXPECT_FLOAT_EQ(log_max_height(800, 360, true), 330);
    EXPECT_FLOAT_EQ(log_max_height(500, 280, false), 100);
}

TEST_F(Model, ExecutionLogColoursByFirstCharacter) {
    // The signs are three bytes long in UTF-8, and ✓ and ✗ share their first two, so a cut-off
    // sign must match neither. Lines shorter than a sign get the plain colour too.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"✗ job failed", 0xF44336}, {"✓ done", 0x4CAF50},      {"▶ started", 0xD9005B},
        {"⚠ warning", 0xFF9800},    {"❌ rescue", 0xB9B9CD},   {"plain error text", 0xB9B9CD},
        {"ab", 0xB9B9CD},           {"a", 0xB9B9CD},           {"", 0xB9B9CD},
        {"\xE2\x9C", 0xB9B9CD},  // the first two bytes of "✓" alone
    };
    for (const auto& [line, colour] : cases) EXPECT_EQ(execution_log_colour(line), colour) << line;
}

TEST_F(Model, ErrorScreenLineRule) {
    // The words are found inside the line, in capitals or not, and count before the sign. The two
    // ⚠ rows differ only in one word: "hata" turns the line red, "uyarı" leaves it orange. "er" is
    // too short to hold either error word.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"✗ failed", 0xF44336},
        {"✓ done, but Error somewhere", 0xF44336},  // "error" before the "✓" test
        {"✓ ERROR", 0xF44336},
        {"⚠ Bu hata kritik değilse kurulum devam edecek.", 0xF44336},
        {"⚠ Bu uyarı kritik değilse kurulum devam edecek.", 0xFF9800},
        {"HATA: disk", 0xF44336},
        {"✓ tamamlandı.", 0x4CAF50},
        {"▶ başlatıldı…", 0xD9005B},
        {"❌ rescue command", 0xB4B4C8},
        {"er", 0xB4B4C8},
        {"", 0xB4B4C8},
    };
    for (const auto& [line, colour] : cases) EXPECT_EQ(error_line_colour(line), colour) << line;
}

TEST_F(Model, DemoTargetIsFreshAndNamedInTheLog) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/molvar-exec-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string parent = tmpl;
    auto a = make_demo_target(parent);
    auto b = make_demo_target(parent + "/");
    ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->rfind(parent + "/molvar-demo-", 0), 0u) << *a;
    EXPECT_TRUE(std::filesystem::is_empty(*a));
    EXPECT_NE(demo_target_line("/mnt", *a).find(*a), std::string::npos);
    // The leading sign makes execution_log_colour() give this line the warning colour.
    EXPECT_EQ(demo_target_line("/mnt", *a).rfind("⚠ ", 0), 0u);

    // A parent that is no directory: an error text, nothing created.
    const std::string file = parent + "/plain-file";
    std::ofstream(file) << "x";
    auto c = make_demo_target(file);
    ASSERT_FALSE(c);
    EXPECT_NE(c.error().find(file), std::string::npos) << c.error();
    std::filesystem::remove_all(parent);
}

}  // namespace
