// The slideshow: which slides a desktop gets, the 6-second timer, the dots and the buttons,
// the icon lookup, and what it asks of the window while drawn.
#include <gtest/gtest.h>

#include "fixtures/support/headless_page.h"
#include "i18n/i18n.h"
#include "ui/slideshow.h"

namespace {

using namespace std::chrono_literals;
using Clock = Slideshow::Clock;

// Checks the slideshow in two ways: as plain data and logic, and drawn in a headless page. Slide
// lists are reduced to their icon names, in order, and compared with a shared base list plus each
// desktop's extras. The timer tests pass their own time points, so they never sleep. The drawing
// tests call show() inside a frame and read from the host which delay was asked for.
std::vector<std::string> icons_of(const std::vector<Slide>& slides) {
    std::vector<std::string> r;
    for (const auto& s : slides) r.push_back(s.icon);
    return r;
}

// Six slides, so valid indices run from 0 to 5; the wrap and out-of-range checks below depend on
// that count.
const std::vector<std::string> kBase = {"vornalogo", "vorna", "community", "vorna_speed", "securety", "customization"};

class Slides : public ::testing::Test {
protected:
    // The locale is global, so it is set again before each test instead of relying on what the
    // last one left.
    void SetUp() override { set_current_locale("en"); }
};

TEST_F(Slides, BuiltInSlidesPerDesktop) {
    struct Case {
        const char* desktop;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"default", {}},
        {"ubuntu:gnome", {}},  // several desktops named: only the base slides
        {"x-cinnamon", {}},
        {"KDE", {}},  // the caller lower-cases; the groups match exactly
        {"gnome", {"gnome", "gnome_search", "gnome_extensions"}},
        {"kde", {"kde", "file_manager", "kde_connect", "discover"}},
        {"plasma", {"kde", "file_manager", "kde_connect", "discover"}},
        {"lxde", {"lxde", "lxde_openbox_title", "file_manager", "lxde_lxpanel_title"}},
        {"lxqt", {"lxqt", "lxqt_panel_title", "file_manager"}},
        {"budgie", {"budgie", "budgie_applets", "budgie_raven", "budgie_gtk_theme"}},
        {"cinnamon", {"cinnamon", "cinnamon_panel", "cinnamon_settings", "cinnamon_desklets"}},
        {"mate", {"mate", "file_manager", "mate_settings_title", "mate_applications_title"}},
        {"xfce", {"xfce", "xfce_panel_title", "file_manager", "xfce_settings"}},
        {"lumina", {"lumina", "lumina_applications_title", "lumina_theme_title", "lumina_panel_title"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want = kBase;
        want.insert(want.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(icons_of(slides_for_desktop(c.desktop, {})), want) << c.desktop;
    }
    // Compares whole slides, so titles and descriptions must agree as well as the icons checked
    // above.
    EXPECT_EQ(slides_for_desktop("kde", {}), slides_for_desktop("plasma", {}));
}

TEST_F(Slides, BuiltInTextsAreTranslatedOnceWhenBuilt) {
    auto first = slides_for_desktop("default", {});
    EXPECT_EQ(first[0].title, translate("welcome_slide_title"));
    EXPECT_EQ(first[0].description, translate("welcome_slide_description"));
    EXPECT_EQ(first[4].title, translate("security_title"));
    set_current_locale("tr");
    Slideshow show("default", {}, {});
    // Switched back before the titles are read: a slideshow that translated on reading would now
    // give English and fail the next check.
    set_current_locale("en");
    EXPECT_EQ(show.slides[0].title, *try_translate("tr", "welcome_slide_title"));
    // Makes sure the two languages really differ here; otherwise the check above would prove
    // nothing.
    EXPECT_NE(show.slides[0].title, first[0].title);
}

TEST_F(Slides, BrandingItemsReplaceTheBuiltInOnes) {
    const std::vector<SlideItem> items = {
        {"a", "Every desktop", "d-a", ""},
        {"b", "KDE only", "d-b", "KDE"},
        {"c", "GNOME only", "d-c", "gnome"},
    };
    // The item says "KDE" and still matches "kde", so case is ignored on the item's side. The
    // result keeps the order of the items.
    auto kde = slides_for_desktop("kde", items);
    ASSERT_EQ(kde.size(), 2u);
    EXPECT_EQ(kde[0], (Slide{"Every desktop", "d-a", "a"}));
    EXPECT_EQ(kde[1], (Slide{"KDE only", "d-b", "b"}));
    EXPECT_EQ(icons_of(slides_for_desktop("gnome", items)), (std::vector<std::string>{"a", "c"}));

    // Items that all name another desktop: no slide at all, and the buttons change nothing.
    Slideshow none("xfce", {}, {{"b", "KDE only", "", "kde"}});
    // With an empty list, next() and previous() must leave the index at 0 and not wrap around a
    // count of zero.
    EXPECT_TRUE(none.slides.empty());
    none.next();
    none.previous();
    EXPECT_EQ(none.current, 0u);
    EXPECT_EQ(none.image_uri(true), std::nullopt);
}

TEST_F(Slides, TimerSwitchesEverySixSecondsAndWraps) {
    const auto t0 = Clock::now();
    Slideshow s("default", {}, {}, t0);
    // tick() returns the time left until the next switch: 2.5 s in, 6000 - 2500 = 3500 ms remain.
    EXPECT_EQ(s.tick(t0), 6000ms);
    EXPECT_EQ(s.tick(t0 + 2500ms), 3500ms);
    EXPECT_EQ(s.current, 0u);
    // Exactly 6 s is already enough to switch, and the full wait starts again.
    EXPECT_EQ(s.tick(t0 + 6s), 6000ms);
    EXPECT_EQ(s.current, 1u);
    EXPECT_EQ(s.last_switch, t0 + 6s);
    // A late frame switches once, not once per 6 seconds missed.
    EXPECT_EQ(s.tick(t0 + 30s), 6000ms);
    EXPECT_EQ(s.current, 2u);
    s.current = 5;
    // The late tick moved last_switch to t0 + 30 s, so this is t0 + 36 s: one switch on from the
    // last slide, back to the first.
    s.tick(s.last_switch + 6s);
    EXPECT_EQ(s.current, 0u);
}

TEST_F(Slides, ChoicesRestartTheWait) {
    const auto t0 = Clock::now();
    Slideshow s("default", {}, {}, t0);
    s.previous(t0 + 1s);
    EXPECT_EQ(s.current, 5u);  // from the first to the last
    s.next(t0 + 2s);
    EXPECT_EQ(s.current, 0u);
    s.select(2, t0 + 5s);
    EXPECT_EQ(s.current, 2u);
    // The select at 5 s sets the next switch to 5 + 6 = 11 s, so 1 s is left at 10 s.
    EXPECT_EQ(s.tick(t0 + 10s), 1000ms);  // 6 s after the click, not after the start
    EXPECT_EQ(s.current, 2u);
    s.tick(t0 + 11s);
    EXPECT_EQ(s.current, 3u);
    // Six slides end at index 5, so 6 is ignored and the current slide stays.
    s.select(6, t0 + 12s);  // no such slide
    EXPECT_EQ(s.current, 3u);
}

TEST_F(Slides, IconLookupWithTheLogoPerStyle) {
    // The logo slide's icon is looked up with "_dark" or "_light" added, while "vorna" is found
    // under its plain name.
    Slideshow s("default", {{"vornalogo_dark", "file:///dark.png"}, {"vorna", "file:///vorna.png"}}, {});
    EXPECT_EQ(s.image_uri(true), "file:///dark.png");
    EXPECT_EQ(s.image_uri(false), std::nullopt);  // "vornalogo_light" is missing: the name is shown
    s.next();
    EXPECT_EQ(s.image_uri(true), "file:///vorna.png");
    s.next();
    EXPECT_EQ(s.image_uri(true), std::nullopt);
}

class SlideshowDrawing : public testsupport::HeadlessPage {};

TEST_F(SlideshowDrawing, AsksForTheFrameOfTheNextSwitch) {
    Slideshow s("default", {}, {}, Clock::now() - 2s);
    frame([&] { s.show(); });
    // Started 2 s ago, so at most 4000 ms are left. The real clock runs on until show() reads it,
    // hence a range with 100 ms of slack.
    EXPECT_GT(host.last_delay.count(), 3900);
    EXPECT_LE(host.last_delay.count(), 4000);
    EXPECT_EQ(host.repaints, 0);  // a timed frame, not continuous ones

    // Already 1 s overdue, so drawing itself switches the slide and then asks for a full 6 s.
    s.last_switch = Clock::now() - 7s;
    frame([&] { s.show(); });
    EXPECT_EQ(s.current, 1u);
    EXPECT_EQ(host.last_delay, 6000ms);

    // No slides: nothing drawn, nothing asked.
    Slideshow empty("xfce", {}, {{"b", "KDE only", "", "kde"}});
    // A marker that a real wait would overwrite: if it is still -1 after the frame, show() asked
    // for no delay.
    host.last_delay = std::chrono::milliseconds(-1);
    frame([&] { empty.show(); });
    EXPECT_EQ(host.last_delay.count(), -1);
}

TEST_F(SlideshowDrawing, ADotSelectsItsSlide) {
    Slideshow s("default", {}, {});
    // The window must have been drawn once before it can be found by name.
    frame([&] { s.show(); });
    ImGuiWindow* page = ImGui::FindWindowByName(testsupport::kPageWindow);
    ASSERT_NE(page, nullptr);
    // Rebuilds the dot's ImGui id: index 2 is hashed with the window's id, then the label with
    // that. It must follow the nesting used when drawing, so a changed label or an extra PushID
    // there would make the press miss.
    const ImGuiID third = ImHashStr("##slide_dot", 0, page->GetID(2));
    press(third, [&] { s.show(); });
    EXPECT_EQ(s.current, 2u);
}

}  // namespace
