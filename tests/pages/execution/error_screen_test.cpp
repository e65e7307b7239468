// The error screen drawn headless: the log panel, copying the log, the copied notice's
// countdown, and Retry and Quit reported only through the flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "harness.h"
#include "pages/execution/error_screen.h"
#include "pages/execution/execution_model.h"

namespace {

class ErrorScreenTest : public exec_test::Headless {
protected:
    void SetUp() override {
        Headless::SetUp();
        screen = make_error_screen("✗ Partitioning başarısız: boom", {"▶ a", "✓ a", "✗ Partitioning başarısız: boom"});
    }
    void draw() { screen.show(retry, quit); }
    void step() {
        retry = quit = false;
        frame([&] { draw(); });
    }
    void press(const char* id) {
        const ImGuiID i = page_id(id);
        retry = quit = false;
        ImGui::ActivateItem(i);
        bool r = false, q = false;
        auto once = [&] {
            retry = quit = false;
            draw();
            r = r || retry;
            q = q || quit;
        };
        frame(once);
        frame(once);
        retry = r;
        quit = q;
    }

    ErrorScreen screen;
    bool retry = false, quit = false;
};

TEST_F(ErrorScreenTest, LogPanelOpensAndCopiesOnce) {
    step();
    EXPECT_EQ(window_named_like("##error_log"), nullptr);  // closed: no panel, no copy button
    press("###error_log_toggle");
    EXPECT_TRUE(screen.show_log);
    EXPECT_NE(window_named_like("##error_log"), nullptr);

    press("###error_copy");
    EXPECT_EQ(host.clipboard, "▶ a\n✓ a\n✗ Partitioning başarısız: boom");
    EXPECT_TRUE(screen.copied);
    EXPECT_GE(screen.copied_frames, kCopiedFrames - 2);

    // A second click while the notice shows copies nothing.
    host.clipboard.clear();
    press("###error_copy");
    EXPECT_EQ(host.clipboard, "");

    // Closing the panel does not stop the countdown; each counting frame asks for the next.
    press("###error_log_toggle");
    EXPECT_FALSE(screen.show_log);
    int asked = 0;
    for (int i = 0; i < kCopiedFrames && screen.copied; ++i) {
        host.last_delay = std::chrono::milliseconds(-1);
        step();
        if (host.last_delay == std::chrono::milliseconds(16)) ++asked;  // paced at display rate
    }
    EXPECT_FALSE(screen.copied);
    EXPECT_EQ(screen.copied_frames, 0);
    EXPECT_GT(asked, 100);
    host.last_delay = std::chrono::milliseconds(-1);
    step();
    EXPECT_EQ(host.last_delay.count(), -1);  // no more frames asked once it is over

    // After the countdown the button copies again.
    press("###error_log_toggle");
    host.clipboard.clear();
    press("###error_copy");
    EXPECT_FALSE(host.clipboard.empty());
}

TEST_F(ErrorScreenTest, EmptyLogCopiesAnEmptyText) {
    screen.log.clear();
    screen.show_log = true;
    host.clipboard = "something";
    step();
    ASSERT_NE(window_named_like("##error_log"), nullptr);
    press("###error_copy");
    EXPECT_EQ(host.clipboard, "");
    EXPECT_TRUE(screen.copied);
}

TEST_F(ErrorScreenTest, LongLogScrollsWithinItsHeight) {
    for (int i = 0; i < 100; ++i) screen.log.push_back("line " + std::to_string(i));
    screen.show_log = true;
    step();
    step();
    ImGuiWindow* panel = window_named_like("##error_log");
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(panel->Size.y, 180.0f);
    EXPECT_GT(panel->ScrollMax.y, 0.0f);

    screen.log = {"one line"};
    step();
    step();
    EXPECT_LT(panel->Size.y, 60.0f);  // shrinks to its content
    EXPECT_EQ(panel->ScrollMax.y, 0.0f);
}

// Where the Quit button's text lands: the first quad of its first glyph.
TEST_F(ErrorScreenTest, QuitAndRetryRowIsCentredBeyond296Points) {
    const std::string quit_text = translate("error_quit");
    ImFont* f = theme::font(14.0f);
    const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(quit_text[0]));
    ASSERT_NE(g, nullptr);
    const float text_w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, quit_text.c_str()).x;
    for (const float window_w : {250.0f, 905.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(window_w, 804);
        step();
        ImGuiWindow* w = ImGui::FindWindowByName(exec_test::kPageWindow);
        ASSERT_NE(w, nullptr);
        const float left = w->Pos.x + ImGui::GetStyle().WindowPadding.x;
        const float avail = w->Size.x - 2 * ImGui::GetStyle().WindowPadding.x;
        float glyph_x = -1.0f;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.uv.x == g->U0 && v.uv.y == g->V0) glyph_x = v.pos.x;  // the last one: the row is drawn last
        ASSERT_GE(glyph_x, 0.0f);
        const float button_left = glyph_x - g->X0 - (100.0f - text_w) * 0.5f;
        const float lead = std::max(0.0f, (avail - 296.0f) * 0.5f);
        EXPECT_NEAR(button_left, left + lead, 1.5f) << window_w;
    }
}

TEST_F(ErrorScreenTest, RetryAndQuitOnlyReport) {
    step();
    press("###error_retry");
    EXPECT_TRUE(retry);
    EXPECT_FALSE(quit);
    press("###error_quit");
    EXPECT_TRUE(quit);
    EXPECT_FALSE(retry);
    EXPECT_FALSE(host.closed);  // the screen itself closes nothing
}

}  // namespace
