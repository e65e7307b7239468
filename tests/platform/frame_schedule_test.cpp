// Which frames the window works out and which it shows: the draw-data comparison, the schedule
// after input, wake-ups, exposes and timers, and whole pages settling without further input.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "fixtures/support/headless_frame.h"
#include "pages/partition/partition_model.h"
#include "pages/partition/partition_step.h"
#include "platform/frame_schedule.h"
#include "ui/host.h"
#include "ui/theme.h"

namespace {

using platform::DrawSnapshot;
using platform::FrameSchedule;
using Cause = FrameSchedule::Cause;

// --- the draw data ------------------------------------------------------------------------

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.Fonts->Build();
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame drawing `content` in a fixed window; its draw data.
    const ImDrawData& frame(const std::function<void()>& content) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        content();
        ImGui::End();
        ImGui::Render();
        return *ImGui::GetDrawData();
    }
};

TEST_F(Snapshot, SameDrawingMatchesAnyChangeDoesNot) {
    const auto text = [](const char* t) { return [t] { ImGui::TextUnformatted(t); }; };
    DrawSnapshot kept;
    EXPECT_FALSE(kept.matches(frame(text("hello"))));  // nothing kept yet
    kept.take(frame(text("hello")));
    EXPECT_TRUE(kept.matches(frame(text("hello"))));
    EXPECT_TRUE(kept.matches(frame(text("hello"))));

    struct Case {
        const char* what;
        std::function<void()> content;
    };
    const std::vector<Case> changes = {
        {"other text", text("hellp")},
        {"more text", [] { ImGui::TextUnformatted("hello"); ImGui::TextUnformatted("again"); }},
        {"another colour",
         [] { ImGui::TextColored(ImVec4(1, 0, 0, 1), "hello"); }},
        // The same vertices and indices under another clip rectangle.
        {"another clip rectangle",
         [] {
             ImGui::PushClipRect(ImVec2(0, 0), ImVec2(200, 150), true);
             ImGui::TextUnformatted("hello");
             ImGui::PopClipRect();
         }},
        {"another texture",
         [] {
             ImGui::TextUnformatted("hello");
             ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7)), ImVec2(10, 10));
         }},
    };
    for (const Case& c : changes) EXPECT_FALSE(kept.matches(frame(c.content))) << c.what;

    // The same picture in a larger window is another frame too.
    ImGui::GetIO().DisplaySize = ImVec2(500, 300);
    EXPECT_FALSE(kept.matches(frame(text("hello"))));
    ImGui::GetIO().DisplaySize = ImVec2(400, 300);
    EXPECT_TRUE(kept.matches(frame(text("hello"))));

    // Only the texture differs: the clip rectangles, vertices and indices are the same.
    const auto image = [](intptr_t id) {
        return [id] { ImGui::Image(reinterpret_cast<ImTextureID>(id), ImVec2(10, 10)); };
    };
    kept.take(frame(image(7)));
    EXPECT_TRUE(kept.matches(frame(image(7))));
    EXPECT_FALSE(kept.matches(frame(image(8))));

    kept.forget();
    EXPECT_FALSE(kept.matches(frame(image(7))));
}

// --- the schedule -------------------------------------------------------------------------

// What the schedule does with a run of frames: each entry says whether that frame drew what
// the last shown one drew. Returns which frames were shown; stops once no frame is owed.
struct Outcome {
    int worked_out = 0;
    std::vector<bool> shown;
};
Outcome run(FrameSchedule& s, const std::vector<bool>& unchanged, bool paced = false) {
    Outcome r;
    while (s.frame_due() && r.worked_out < 100) {
        const bool same = r.worked_out < static_cast<int>(unchanged.size()) ? unchanged[r.worked_out] : true;
        r.shown.push_back(s.frame_done(same, paced));
        ++r.worked_out;
    }
    return r;
}

TEST(Schedule, FramesOwedAndShown) {
    struct Case {
        const char* what;
        std::vector<Cause> causes;
        std::vector<bool> unchanged;  // per frame worked out; beyond the list: unchanged
        bool paced;
        std::vector<bool> shown;      // what the schedule shows, frame by frame
    };
    const int cap = FrameSchedule::kMaxSettlingFrames;
    const std::vector<Case> cases = {
        {"nothing happened", {}, {}, false, {}},
        // A press and release that arrive together take two frames, even when neither changes.
        {"input that changes nothing", {Cause::Input}, {true, true}, false, {false, false}},
        {"input that changes one frame", {Cause::Input}, {false, true}, false, {true, false}},
        {"input whose first frame is the same", {Cause::Input}, {true, false, true}, false, {false, true, false}},
        // A table measured in its first frame: the frame after it still changes, then it holds.
        {"a layout that needs more frames", {Cause::Input}, {false, false, false, true}, false,
         {true, true, true, false}},
        {"a page that never settles", {Cause::Input}, std::vector<bool>(100, false), false,
         std::vector<bool>(cap, true)},
        // An animation's timer brings its frames; settling would only draw them faster.
        {"input on an animated page", {Cause::Input}, std::vector<bool>(100, false), true, {true, true}},
        {"a pointer move that changes nothing", {Cause::Pointer}, {true}, false, {false}},
        {"a pointer move onto a button", {Cause::Pointer}, {false, true}, false, {true, false}},
        {"a wake-up that changes nothing", {Cause::Wake}, {true}, false, {false}},
        {"a wake-up with news", {Cause::Wake}, {false, false, true}, false, {true, true, false}},
        {"an expose is drawn regardless", {Cause::Expose}, {true}, false, {true}},
        {"an expose whose frame changed", {Cause::Expose}, {false, true}, false, {true, false}},
        {"a timer: one frame", {Cause::Timer}, {false, false}, false, {true}},
        {"a timer that changes nothing", {Cause::Timer}, {true}, false, {false}},
        {"input and a timer together", {Cause::Timer, Cause::Input}, {true, true}, false, {false, false}},
        {"input then an expose", {Cause::Input, Cause::Expose}, {true, true}, false, {true, false}},
    };
    for (const Case& c : cases) {
        FrameSchedule s;
        for (Cause cause : c.causes) s.note(cause);
        const Outcome r = run(s, c.unchanged, c.paced);
        EXPECT_EQ(r.shown, c.shown) << c.what;
        EXPECT_FALSE(s.frame_due()) << c.what;
    }
}

// New input while settling starts the count again: a page keeps up with the pointer.
TEST(Schedule, InputWhileSettlingStartsAgain) {
    FrameSchedule s;
    s.note(Cause::Input);
    for (int i = 0; i < FrameSchedule::kMaxSettlingFrames - 1; ++i) {
        ASSERT_TRUE(s.frame_due());
        EXPECT_TRUE(s.frame_done(false));
    }
    s.note(Cause::Input);
    const Outcome r = run(s, std::vector<bool>(100, false));
    EXPECT_EQ(r.worked_out, FrameSchedule::kMaxSettlingFrames);
}

TEST(Schedule, FrameInterval) {
    EXPECT_EQ(platform::frame_interval(60).count(), 16666);
    EXPECT_EQ(platform::frame_interval(0).count(), 16666);  // SDL knows no rate: 60 Hz
    EXPECT_EQ(platform::frame_interval(-1).count(), 16666);
    EXPECT_EQ(platform::frame_interval(144).count(), 6944);
}

// --- whole pages --------------------------------------------------------------------------

sys::ProcessResult two_disks(const std::string&, const std::vector<std::string>&, const sys::ProcessOptions&) {
    sys::ProcessResult r;
    r.started = true;
    r.exit_code = 0;
    r.out = "sda 500107862016 Samsung SSD 860 EVO 500GB\nnvme0n1 256060514304\n";
    return r;
}

class Settling : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("MOLVAR_DNS_PROBE", "127.0.0.1:9", 1);
        ::setenv("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json", 1);
    }
    // Works out frames as the window does after `cause`, until the schedule owes none;
    // `before(n)` runs before frame n. Returns how many it worked out; the last one shown is
    // kept in `shown_`.
    int settle(MolvarApp& app, Cause cause, const std::function<void(int)>& before = nullptr) {
        FrameSchedule s;
        s.note(cause);
        int n = 0;
        while (s.frame_due()) {
            if (before) before(n);
            window_.frame(app);
            const ImDrawData& data = *ImGui::GetDrawData();
            const bool same = shown_.matches(data);
            s.frame_done(same);
            if (!same) shown_.take(data);
            ++n;
        }
        return n;
    }
    // One more frame, as if something happened much later: whether it draws what was shown.
    bool still_the_same(MolvarApp& app) {
        window_.frame(app);
        return shown_.matches(*ImGui::GetDrawData());
    }
    apptest::HeadlessWindow window_;
    DrawSnapshot shown_;
};

// The automatic plan's table measures its columns in the frame it first appears in: that frame
// is not what the page settles to, and the frames after the click go on until it does.
TEST_F(Settling, ThePlanTableSettlesWithoutFurtherInput) {
    MolvarApp app(true);
    DiskSources sources;
    sources.run = two_disks;
    sources.machine.sys = "/nonexistent-molvar-sys";
    sources.total_memory = [] { return 16ull << 30; };
    app.steps[5] = std::make_unique<PartitionStep>(std::move(sources), true);
    app.state.current_step = 5;
    settle(app, Cause::Input);
    ASSERT_FALSE(app.state.disks.empty());

    // A click on the first disk: the press shows in the first frame, the release chooses the
    // disk in the second, whose drawing is the plan's first.
    DrawSnapshot table_first;
    const int frames = settle(app, Cause::Input, [&](int n) {
        if (n == 1) choose_auto_disk(app.state, app.state.disks[0], true, 16ull << 30);
        if (n == 2) table_first.take(*ImGui::GetDrawData());
    });
    ASSERT_TRUE(app.state.disk_choice.plan());
    EXPECT_GT(frames, 3);
    EXPECT_LT(frames, FrameSchedule::kMaxSettlingFrames);
    EXPECT_FALSE(table_first.matches(*ImGui::GetDrawData())) << "the table's first frame is already final";
    EXPECT_TRUE(still_the_same(app)) << "the page is left mis-sized until the next input";
}

// Every page but the animated execution page comes to rest after its entry, in both themes,
// well before the schedule would give up on it.
TEST_F(Settling, EveryPageComesToRest) {
    MolvarApp app(true);
    app.state.language = "en";
    for (bool dark : {true, false}) {
        if (app.state.dark_mode != dark) {
            app.state.dark_mode = dark;
            theme::set_palette(dark);
            theme::apply(dark);
        }
        for (std::size_t i = 0; i < app.steps.size(); ++i) {
            if (i == app.steps.size() - 2) continue;
            app.state.current_step = i;
            const int frames = settle(app, Cause::Input);
            EXPECT_LT(frames, FrameSchedule::kMaxSettlingFrames) << "page " << i << (dark ? " dark" : " light");
            EXPECT_TRUE(still_the_same(app)) << "page " << i << (dark ? " dark" : " light");
        }
    }
}

}  // namespace
