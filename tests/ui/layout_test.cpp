// Layout pieces without a window: lines of wrapped text, how the sidebar shares a short
// window; and, headless, the colour of a selected entry's text.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>
#include <vector>

#include "ui/sidebar.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace {

// Breaking a text into lines, measured here in characters.
TEST(WrapLines, BreaksAtBlanksAndOnlyInsideWordsTooLongForALine) {
    const auto chars = [](std::string_view s) {
        float n = 0.0f;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // count code points, not bytes
        return n;
    };
    struct Case {
        const char* text;
        float width;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", 10, {""}},
        {"one two three", 20, {"one two three"}},
        {"one two three", 13, {"one two three"}},  // exactly as wide as the line
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 5, {"one", "two", "three"}},
        {"  lead   and trail  ", 9, {"lead", "and trail"}},
        {"a\tb", 1, {"a", "b"}},
        {"v4.0.0 (x86_64)", 10, {"v4.0.0", "(x86_64)"}},  // no break after a point
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"to abcdefghij", 4, {"to", "abcd", "efgh", "ij"}},
        {"çğüşöı", 2, {"çğ", "üş", "öı"}},                   // characters stay whole
        {"first\nsecond line", 6, {"first", "second", "line"}},
        {"x\n\ny", 5, {"x", "", "y"}},
        {"abc", 0.5f, {"a", "b", "c"}},  // narrower than a character: one each
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::wrap_lines(c.text, c.width, chars), c.lines) << '"' << c.text << "\" at " << c.width;
    }
    // A symbol above U+FFFF is one character of four bytes: it is never split.
    const std::vector<std::string_view> lines = ui::wrap_lines("\U0001F6DF\U0001F6DF", 1, chars);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\U0001F6DF");
    EXPECT_EQ(lines[1], "\U0001F6DF");
}

// The sidebar in a short window: the logo gives up height before the page list scrolls.
TEST(SidebarFit, LogoShrinksFirstThenTheListScrolls) {
    struct Case {
        float panel, fixed, logo, list;
        ui::SidebarFit fit;
    };
    const Case cases[] = {
        {860, 190, 112, 384, {112, 384, false}},  // everything as drawn
        {650, 190, 112, 384, {76, 384, false}},   // the smallest window: a smaller logo
        {650, 190, 0, 384, {0, 384, false}},      // no logo at all
        {606, 190, 112, 384, {32, 384, false}},   // the smallest logo still shown
        {605, 190, 112, 384, {0, 384, false}},    // below that, none
        {500, 190, 112, 384, {0, 310, true}},     // then the list scrolls in what is left
        {100, 190, 112, 384, {0, 0, true}},       // shorter than the fixed part
    };
    for (const Case& c : cases) {
        const ui::SidebarFit got = ui::fit_sidebar(c.panel, c.fixed, c.logo, c.list);
        EXPECT_FLOAT_EQ(got.logo_h, c.fit.logo_h) << c.panel << " " << c.logo;
        EXPECT_FLOAT_EQ(got.list_h, c.fit.list_h) << c.panel << " " << c.logo;
        EXPECT_EQ(got.list_scrolls, c.fit.list_scrolls) << c.panel << " " << c.logo;
    }
}

// The text of an entry drawn on the selection fill reads on it: white in the light palette.
class SelectedEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(400, 300);
        io.IniFilename = nullptr;
        io.Fonts->Build();
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // only glyphs sample the atlas then
    }
    void TearDown() override {
        ImGui::DestroyContext();
        theme::set_palette(true);
    }
    // The colours of the glyphs one entry draws.
    std::vector<ImU32> glyph_colours(const char* label, bool selected) {
        std::vector<ImU32> out;
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::color(theme::TEXT));
            ui::selectable(label, selected);
            ImGui::PopStyleColor();
            ImGuiWindow* w = ImGui::GetCurrentWindow();
            ImGui::End();
            ImGui::Render();
            if (i == 0) continue;
            const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                if (v.uv.x != white.x || v.uv.y != white.y) out.push_back(v.col);
        }
        return out;
    }
};

TEST_F(SelectedEntry, TextColourFollowsTheFillBehindIt) {
    ImGui::GetIO().MousePos = ImVec2(-100, -100);  // nothing hovered
    for (const bool dark : {true, false}) {
        theme::set_palette(dark);
        const ImU32 usual = theme::color_u32(theme::TEXT);
        const ImU32 on_fill = theme::color_u32(dark ? theme::TEXT : theme::WHITE);
        for (const bool selected : {false, true}) {
            const std::vector<ImU32> colours = glyph_colours("ext4##fs", selected);
            ASSERT_EQ(colours.size(), 4u * 4u) << "one quad per visible character, the id not drawn";
            for (ImU32 c : colours) EXPECT_EQ(c, selected ? on_fill : usual) << dark << selected;
        }
    }
}

}  // namespace
