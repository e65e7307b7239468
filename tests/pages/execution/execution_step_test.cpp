// The execution page drawn headless, with a stand-in for the installation thread: entering,
// the one thread per attempt, the messages of a frame, the error screen with Retry and Quit,
// the frames it asks for, and the log that follows its end.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>

#include "harness.h"
#include "i18n/i18n.h"
#include "pages/execution/execution_step.h"

namespace {

using exec_test::CapturingRunner;

class ExecutionPage : public exec_test::Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        const char* d = std::getenv("XDG_CURRENT_DESKTOP");
        if (d) old_desktop_ = d;
        ::unsetenv("XDG_CURRENT_DESKTOP");
        page.runner = runner.fn();
    }
    void TearDown() override {
        if (old_desktop_) ::setenv("XDG_CURRENT_DESKTOP", old_desktop_->c_str(), 1);
        Headless::TearDown();
    }
    void draw() { frame([&] { page.show(state); }); }
    void press(const char* id) { Headless::press(page_id(id), [&] { page.show(state); }); }
    // Sends through the n-th attempt's sending end, as its thread would.
    void send(std::size_t attempt, InstallMessage m) { runner.wait_for(attempt).ui.send(std::move(m)); }

    ExecutionStep page;
    CapturingRunner runner;
    GlobalState state;
    std::optional<std::string> old_desktop_;
};

TEST_F(ExecutionPage, EnteringStartsAfresh) {
    state.log_lines = {"a line the network page left"};
    state.install_progress = 0.7f;
    page.on_enter(state);
    EXPECT_EQ(state.log_lines, std::vector<std::string>{translate("install_starting")});
    EXPECT_EQ(state.install_progress, 0.0f);
    EXPECT_TRUE(page.receiver && page.sender);
    EXPECT_FALSE(page.finished);
    EXPECT_FALSE(page.error);
    ASSERT_TRUE(page.slideshow);
    EXPECT_EQ(page.slideshow->slides.size(), 6u);  // XDG_CURRENT_DESKTOP unset: "default"
    EXPECT_FALSE(page.is_complete(state));

    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    page.on_enter(state);
    EXPECT_EQ(page.slideshow->slides.size(), 10u);  // lower-cased to "kde"
}

TEST_F(ExecutionPage, FirstFrameStartsExactlyOneThread) {
    state.username = "ayla";
    state.demo_mode = true;
    page.on_enter(state);
    draw();
    EXPECT_FALSE(page.sender);
    WindowAttempt& attempt = runner.wait_for(1);
    EXPECT_EQ(attempt.request.settings.username, "ayla");
    EXPECT_TRUE(attempt.request.settings.demo_mode);
    draw();
    draw();
    EXPECT_EQ(runner.started(), 1u);

    // The thread's sends wake the window.
    const int before = host.repaints;
    send(1, msg::Log{"▶ x"});
    EXPECT_EQ(host.repaints, before + 1);
}

TEST_F(ExecutionPage, OneFrameTakesEverythingWaiting) {
    page.on_enter(state);
    draw();
    send(1, msg::Log{"▶ one"});
    send(1, msg::Progress{0.5f});
    send(1, msg::Log{"✓ one"});
    send(1, msg::Done{});
    draw();
    EXPECT_EQ(state.log_lines, (std::vector<std::string>{translate("install_starting"), "▶ one", "✓ one"}));
    EXPECT_EQ(state.install_progress, 1.0f);
    EXPECT_TRUE(page.finished);
    EXPECT_TRUE(page.is_complete(state));

    // The thread ends normally afterwards: still complete, no error screen.
    runner.end(1);
    draw();
    EXPECT_FALSE(page.error);
    EXPECT_TRUE(page.is_complete(state));
}

TEST_F(ExecutionPage, FramesAskedForWhileRunningOnly) {
    page.on_enter(state);
    draw();
    const int before = host.repaints;
    draw();
    draw();
    EXPECT_EQ(host.repaints, before);  // no immediate frames: they are paced
    EXPECT_EQ(host.last_delay, std::chrono::milliseconds(50));  // the spinner's next frame

    send(1, msg::Done{});
    draw();
    host.last_delay = std::chrono::milliseconds(-1);
    draw();
    // Finished: only the slideshow's timer remains.
    EXPECT_GE(host.last_delay.count(), 0);
    EXPECT_LE(host.last_delay.count(), 6000);
    EXPECT_NE(host.last_delay, std::chrono::milliseconds(50));

    // The error screen has no slideshow, so no timed frames either.
    send(1, msg::Error{"late"});
    draw();
    ASSERT_TRUE(page.error);
    host.last_delay = std::chrono::milliseconds(-1);
    draw();
    EXPECT_EQ(host.last_delay.count(), -1);
}

TEST_F(ExecutionPage, FailureShowsTheErrorScreen) {
    page.on_enter(state);
    draw();
    const std::string line = "✗ Partitioning başarısız: boom";
    send(1, msg::Log{"▶ Partitioning başlatıldı…"});
    send(1, msg::Log{line});
    send(1, msg::Error{line});
    draw();
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->message, line);
    EXPECT_EQ(page.error->log.back(), line);
    EXPECT_EQ(page.error->title, translate("install_failed"));
    EXPECT_FALSE(page.is_complete(state));
    runner.end(1);
    draw();
    EXPECT_EQ(page.error->message, line);  // the close adds no second error
}

TEST_F(ExecutionPage, ThreadEndingWithoutAWordIsReported) {
    page.on_enter(state);
    draw();
    send(1, msg::Log{"▶ one"});
    runner.end(1);
    draw();
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->message, translate("error_thread_unexpectedly_terminated"));
    EXPECT_FALSE(page.is_complete(state));
}

TEST_F(ExecutionPage, RetryStartsAFreshAttempt) {
    page.on_enter(state);
    draw();
    send(1, msg::Log{"▶ one"});
    send(1, msg::Progress{0.4f});
    send(1, msg::Error{"✗ boom"});
    draw();
    ASSERT_TRUE(page.error);
    page.slideshow->current = 3;

    press("###error_retry");
    EXPECT_FALSE(page.error);
    EXPECT_EQ(state.log_lines, std::vector<std::string>{translate("install_starting")});
    EXPECT_EQ(state.install_progress, 0.0f);
    EXPECT_EQ(page.slideshow->current, 0u);
    draw();
    WindowAttempt& second = runner.wait_for(2);
    EXPECT_EQ(runner.started(), 2u);
    EXPECT_FALSE(host.closed);

    // The failed attempt's thread may still talk: nobody listens any more.
    send(1, msg::Log{"from the old attempt"});
    runner.end(1);
    second.ui.send(msg::Log{"▶ again"});
    draw();
    EXPECT_EQ(state.log_lines, (std::vector<std::string>{translate("install_starting"), "▶ again"}));
    EXPECT_FALSE(page.error);
}

TEST_F(ExecutionPage, QuitClosesTheWindow) {
    page.on_enter(state);
    draw();
    runner.end(1);
    draw();
    ASSERT_TRUE(page.error);
    press("###error_quit");
    EXPECT_TRUE(host.closed);
    EXPECT_EQ(runner.started(), 1u);
}

TEST_F(ExecutionPage, LogFollowsItsEndOnlyWhileAtTheEnd) {
    page.on_enter(state);
    draw();
    for (int i = 0; i < 200; ++i) send(1, msg::Log{"line " + std::to_string(i)});
    draw();
    draw();
    ImGuiWindow* log = window_named_like("##execution_log");
    ASSERT_NE(log, nullptr);
    ASSERT_GT(log->ScrollMax.y, 0.0f);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);

    send(1, msg::Log{"more"});
    draw();
    draw();
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);  // followed

    // The reader scrolls up: new lines do not pull the view away.
    ImGui::SetScrollY(log, 100.0f);
    draw();
    for (int i = 0; i < 20; ++i) send(1, msg::Log{"later " + std::to_string(i)});
    draw();
    draw();
    EXPECT_EQ(log->Scroll.y, 100.0f);

    // Back at the end, it follows again.
    ImGui::SetScrollY(log, log->ScrollMax.y);
    draw();
    send(1, msg::Log{"last"});
    draw();
    draw();
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
}

// The heading stands in the middle of the page's column, as the description under it does.
TEST_F(ExecutionPage, HeadingIsCentred) {
    page.on_enter(state);
    draw();
    ImGuiWindow* w = ImGui::FindWindowByName(exec_test::kPageWindow);
    ASSERT_NE(w, nullptr);
    const std::string title = translate("execution_title");
    ImFont* f = theme::font(18.0f, true);
    const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(title[0]));
    ASSERT_NE(g, nullptr);
    // The heading is the page's first text: the first quad of its first glyph.
    float glyph_x = -1.0f;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
        if (v.uv.x == g->U0 && v.uv.y == g->V0) {
            glyph_x = v.pos.x;
            break;
        }
    ASSERT_GE(glyph_x, 0.0f);
    const float start = glyph_x - g->X0;
    const float width = f->CalcTextSizeA(18.0f, FLT_MAX, 0.0f, title.c_str()).x;
    const float left = w->Pos.x + ImGui::GetStyle().WindowPadding.x;
    const float right = w->Pos.x + w->Size.x - ImGui::GetStyle().WindowPadding.x;
    EXPECT_NEAR(start - left, right - (start + width), 2.0f) << start;
}

// The real thread body: the layout is checked before anything else, with no log line first.
TEST_F(ExecutionPage, MissingLayoutEndsTheAttemptAtOnce) {
    struct Case {
        bool auto_partition;
        const char* key;
    };
    for (const Case& c : {Case{true, "error_partition_plan_not_found"}, Case{false, "error_target_disk_not_selected"}}) {
        ExecutionStep real;
        GlobalState st;
        st.auto_partition = c.auto_partition;
        st.demo_mode = true;
        real.on_enter(st);
        for (int i = 0; i < 500 && !real.error; ++i) {
            frame([&] { real.show(st); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(real.error) << c.key;
        EXPECT_EQ(real.error->message, translate(c.key));
        EXPECT_EQ(st.log_lines, std::vector<std::string>{translate("install_starting")});
        // The channel then closes; the message stays.
        for (int i = 0; i < 20; ++i) frame([&] { real.show(st); });
        EXPECT_EQ(real.error->message, translate(c.key));
        EXPECT_TRUE(exec_test::wait_closed(*real.receiver));
    }
}

}  // namespace
