/*
 * Builds the slide list for a desktop, keeps track of the slide being shown and draws it with
 * ImGui. The list is chosen once, in the constructor: branding items if there are some, otherwise
 * the base slides followed by the desktop's own group. On each frame show() first runs tick(),
 * which may move on a slide, and passes the returned delay to the host as the time of the next
 * repaint; then it measures the slide and draws it. `current` and `last_switch` change together in
 * every kind of move, so a slide picked by hand also stays for a full interval.
 */
#include "ui/slideshow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/host.h"
#include "sys/text.h"
#include "ui/glyphs.h"
#include "ui/text_blocks.h"
#include "ui/theme.h"

// =======================================================================================
// The slides
// =======================================================================================

namespace {

// One row of a built-in table. The first two are catalogue keys that go through translate(); the
// icon is copied untouched, because image_uri() looks it up by its exact spelling and show()
// prints the name as text when the lookup fails.
struct BuiltIn {
    const char* title_key;
    const char* description_key;
    const char* icon;
};

// The results are stored as strings inside each Slide, so the slides keep the language that was
// active during this call; switching language later does not reach them.
std::vector<Slide> translated(std::initializer_list<BuiltIn> table) {
    std::vector<Slide> r;
    r.reserve(table.size());
    for (const BuiltIn& b : table) r.push_back({translate(b.title_key), translate(b.description_key), b.icon});
    return r;
}

// These come first for every desktop when there are no branding items. The first icon,
// "vornalogo", is the one name that image_uri() turns into a dark or light variant.
std::vector<Slide> base_slides() {
    return translated({
        {"welcome_slide_title", "welcome_slide_description", "vornalogo"},
        {"package_manager_title", "package_manager_description", "vorna"},
        {"community_title", "community_description", "community"},
        {"speed_title", "speed_description", "vorna_speed"},
        {"security_title", "security_description", "securety"},
        {"customization_title", "customization_description", "customization"},
    });
}

std::vector<Slide> gnome_slides() {
    return translated({
        {"gnome_title", "gnome_description", "gnome"},
        {"gnome_search_title", "gnome_search_description", "gnome_search"},
        {"gnome_extensions_title", "gnome_extensions_description", "gnome_extensions"},
    });
}

std::vector<Slide> kde_slides() {
    return translated({
        {"kde_title", "kde_description", "kde"},
        {"dolphin_title", "dolphin_description", "file_manager"},
        {"kde_connect_title", "kde_connect_description", "kde_connect"},
        {"discover_title", "discover_description", "discover"},
    });
}

std::vector<Slide> budgie_slides() {
    return translated({
        {"budgie_title", "budgie_description", "budgie"},
        {"budgie_applets_title", "budgie_applets_description", "budgie_applets"},
        {"budgie_raven_title", "budgie_raven_description", "budgie_raven"},
        {"budgie_gtk_theme_title", "budgie_gtk_theme_description", "budgie_gtk_theme"},
    });
}

std::vector<Slide> lxde_slides() {
    return translated({
        {"lxde_title", "lxde_description", "lxde"},
        {"lxde_openbox_title", "lxde_openbox_description", "lxde_openbox_title"},
        {"lxde_pcmanfm_title", "lxde_pcmanfm_description", "file_manager"},
        {"lxde_lxpanel_title", "lxde_lxpanel_description", "lxde_lxpanel_title"},
    });
}

std::vector<Slide> cinnamon_slides() {
    return translated({
        {"cinnamon_title", "cinnamon_description", "cinnamon"},
        {"cinnamon_panel_title", "cinnamon_panel_description", "cinnamon_panel"},
        {"cinnamon_settings_title", "cinnamon_settings_description", "cinnamon_settings"},
        {"cinnamon_desklets_title", "cinnamon_desklets_description", "cinnamon_desklets"},
    });
}

}  // namespace

// From here on the tables stand outside the unnamed namespace, because the header declares these
// four functions for other callers.
std::vector<Slide> lxqt_slides() {
    return translated({
        {"lxqt_title", "lxqt_description", "lxqt"},
        {"lxqt_panel_title", "lxqt_panel_description", "lxqt_panel_title"},
        {"lxqt_pcmanfm_qt_title", "lxqt_pcmanfm_qt_description", "file_manager"},
    });
}

std::vector<Slide> mate_slides() {
    return translated({
        {"mate_title", "mate_description", "mate"},
        {"mate_caja_title", "mate_caja_description", "file_manager"},
        {"mate_settings_title", "mate_settings_description", "mate_settings_title"},
        {"mate_applications_title", "mate_applications_description", "mate_applications_title"},
    });
}

std::vector<Slide> xfce_slides() {
    return translated({
        {"xfce_title", "xfce_description", "xfce"},
        {"xfce_panel_title", "xfce_panel_description", "xfce_panel_title"},
        {"xfce_thunar_title", "xfce_thunar_description", "file_manager"},
        {"xfce_settings_title", "xfce_settings_description", "xfce_settings"},
    });
}

std::vector<Slide> lumina_slides() {
    return translated({
        {"lumina_title", "lumina_description", "lumina"},
        {"lumina_applications_title", "lumina_applications_description", "lumina_applications_title"},
        {"lumina_theme_title", "lumina_theme_description", "lumina_theme_title"},
        {"lumina_panel_title", "lumina_panel_description", "lumina_panel_title"},
    });
}

std::vector<Slide> slides_for_desktop(std::string_view desktop, const std::vector<SlideItem>& items) {
    if (!items.empty()) {
        // The branding's own slides replace the built-in ones entirely, even when none fits.
        const std::string wanted = sys::to_lower_unicode(desktop);
        // Items keep their order from the list. With "kde" wanted, items for "KDE", "" and "gnome"
        // give the first two. If none fits, the result is empty and show() draws nothing.
        std::vector<Slide> r;
        for (const SlideItem& item : items)
            if (item.desktop.empty() || sys::to_lower_unicode(item.desktop) == wanted)
                r.push_back({item.title, item.description, item.icon});
        return r;
    }
    std::vector<Slide> r = base_slides();
    std::vector<Slide> extra;
    // The names are compared exactly here, without lowering the case, so `desktop` has to arrive
    // in lower case. A name outside the chain leaves `extra` empty and yields the six base slides
    // alone; "kde" and "plasma" share a group, giving 6 + 4 = 10 slides.
    if (desktop == "gnome") extra = gnome_slides();
    else if (desktop == "kde" || desktop == "plasma") extra = kde_slides();
    else if (desktop == "budgie") extra = budgie_slides();
    else if (desktop == "lxde") extra = lxde_slides();
    else if (desktop == "cinnamon") extra = cinnamon_slides();
    else if (desktop == "lxqt") extra = lxqt_slides();
    else if (desktop == "mate") extra = mate_slides();
    else if (desktop == "xfce") extra = xfce_slides();
    else if (desktop == "lumina") extra = lumina_slides();
    r.insert(r.end(), extra.begin(), extra.end());
    return r;
}

// =======================================================================================
// The slideshow's state
// =======================================================================================

Slideshow::Slideshow(std::string_view desktop, std::map<std::string, std::string> icon_map,
                     const std::vector<SlideItem>& items, Clock::time_point now)
    : slides(slides_for_desktop(desktop, items)), last_switch(now), icons(std::move(icon_map)) {}

void Slideshow::previous(Clock::time_point now) {
    if (slides.empty()) return;
    // Zero is handled apart because the index is unsigned and 0 - 1 would wrap to a huge value.
    // With six slides, 0 goes to 5.
    current = current == 0 ? slides.size() - 1 : current - 1;
    last_switch = now;
}

void Slideshow::next(Clock::time_point now) {
    if (slides.empty()) return;
    current = (current + 1) % slides.size();
    last_switch = now;
}

void Slideshow::select(std::size_t index, Clock::time_point now) {
    // An index past the end is ignored altogether, so the timer keeps running. This also covers an
    // empty list. Choosing the slide already shown does restart the interval.
    if (index >= slides.size()) return;
    current = index;
    last_switch = now;
}

std::chrono::milliseconds Slideshow::tick(Clock::time_point now) {
    using std::chrono::milliseconds;
    // With no slides the modulo below would divide by zero.
    if (slides.empty()) return milliseconds(0);
    const auto elapsed = now - last_switch;
    // However late the call comes, it moves on a single slide and counts the new interval from
    // `now`. A window that was not drawn for 20 seconds therefore advances once instead of
    // skipping three slides.
    if (elapsed >= kSlideInterval) {
        current = (current + 1) % slides.size();
        last_switch = now;
        return kSlideInterval;
    }
    // Rounded up, so the frame asked for never comes a moment before the switch is due.
    const auto left = std::chrono::ceil<milliseconds>(kSlideInterval - elapsed);
    // With 5999.4 ms elapsed, 0.6 ms are left and the rounding up makes that 1 ms.
    return std::max(left, milliseconds(0));
}

std::optional<std::string> Slideshow::image_uri(bool dark) const {
    if (slides.empty()) return std::nullopt;
    // `slides` and `current` are public members, so the index is clamped in case the list was
    // shortened from outside.
    const std::string& icon = slides[std::min(current, slides.size() - 1)].icon;
    const std::string name = icon == "vornalogo" ? (dark ? "vornalogo_dark" : "vornalogo_light") : icon;
    auto it = icons.find(name);
    if (it == icons.end()) return std::nullopt;
    return it->second;
}

// =======================================================================================
// Drawing
// =======================================================================================

namespace {

constexpr float kFrameMargin = 24.0f;
// Shorter content is padded evenly above and below to this height; taller content makes the frame
// grow.
constexpr float kMinContentHeight = 180.0f;
// An upper limit only: larger pictures are scaled down to it, smaller ones keep their own height.
constexpr float kImageHeight = 64.0f;
constexpr float kDot = 8.0f;
constexpr float kDotGap = 4.0f;

}  // namespace

void Slideshow::show() {
    if (slides.empty()) return;
    // This has to run before `slide` is bound, so that a switch that is due already shows in this
    // frame. The empty check above protects the indexing below as well.
    ui::host().request_repaint_after(tick(Clock::now()));
    const Slide& slide = slides[current];

    const float outer = ImGui::GetContentRegionAvail().x;
    const float width = std::max(1.0f, outer - 2 * kFrameMargin);

    // What the slide holds, measured first so it can be centred in the frame's height.
    ui::Texture image;
    // `image` stays empty both when the map lacks the icon and when the host's texture tests
    // false; either way the icon's name is drawn instead.
    if (auto uri = image_uri(theme::is_dark())) image = ui::host().texture(*uri);
    const float icon_height = image ? std::min(kImageHeight, image.height) : 48.0f;
    const ui::CentredText title = ui::layout_centred(slide.title, 17.0f, width);
    const ui::CentredText description = ui::layout_centred(slide.description, 13.0f, width);
    // The same gaps are used again while drawing and must stay in step with this sum. With an icon
    // of 64, a title of 20 and a description of 30 it is 64 + 10 + 20 + 8 + 30 + 16 + 8 = 156,
    // which leaves a pad of 12.
    const float content = icon_height + 10.0f + title.height + 8.0f + description.height + 16.0f + kDot;
    const float pad = std::max(0.0f, (kMinContentHeight - content) * 0.5f);

    theme::FrameLook look;
    look.fill = theme::color_u32(theme::BG_WIDGET);
    look.rounding = 10.0f;
    look.margin_left = look.margin_right = kFrameMargin;
    look.margin_top = look.margin_bottom = kFrameMargin;
    look.content_width = width;
    theme::begin_frame(look);
    // Two positions are kept because the draw list and draw_centred() work in screen coordinates,
    // while SetCursorPosX() further down expects one relative to the window.
    const float x0 = ImGui::GetCursorScreenPos().x;
    const float col = ImGui::GetCursorPosX();
    theme::space(pad);

    if (image) {
        const float h = icon_height;
        // Keeps the proportions: a 200 x 128 picture is drawn 100 x 64. A height of zero would
        // divide by zero, hence the square fallback.
        const float w = image.height > 0 ? image.width * h / image.height : h;
        const ImVec2 p(std::floor(x0 + (width - w) * 0.5f), ImGui::GetCursorScreenPos().y);
        ImGui::GetWindowDrawList()->AddImageRounded(image.id, p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1),
                                                    IM_COL32_WHITE, 8.0f);
        // Drawing into the draw list does not move the cursor, so this reserves the picture's
        // place in the layout.
        ImGui::Dummy(ImVec2(width, h));
    } else {
        // Without an image the name itself stands in, at the size of an icon.
        const ui::CentredText name = ui::layout_centred(slide.icon, 48.0f, width);
        ui::draw_centred(name, x0, width, theme::TEXT);
    }
    // ImGui has already added its item spacing after the previous item, so only the rest of the
    // gap is added: with a spacing of 6, another 4 makes 10.
    theme::space(10.0f - ImGui::GetStyle().ItemSpacing.y);
    ui::draw_centred(title, x0, width, theme::TEXT);
    theme::space(8.0f - ImGui::GetStyle().ItemSpacing.y);
    ui::draw_centred(description, x0, width, theme::TEXT_DIM);
    theme::space(16.0f - ImGui::GetStyle().ItemSpacing.y);

    // The dots, one per slide; each selects its slide.
    const float row = static_cast<float>(slides.size()) * (kDot + kDotGap);
    // A row wider than the frame starts at its left edge instead of at a negative offset.
    ImGui::SetCursorPosX(col + std::max(0.0f, (width - row) * 0.5f));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < slides.size(); ++i) {
        if (i) ImGui::SameLine(0.0f, kDotGap);
        // Every dot uses the same label, so the index is what gives each button an ID of its own.
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // `slide` was bound earlier, so the picked slide's picture and text appear with the next
        // frame, although this dot takes the accent colour at once.
        if (ImGui::InvisibleButton("##slide_dot", ImVec2(kDot, kDot))) select(i);
        const std::uint32_t rgb = i == current ? theme::ACCENT : theme::BORDER;
        dl->AddCircleFilled(ImVec2(p.x + kDot * 0.5f, p.y + kDot * 0.5f), kDot * 0.5f, theme::color_u32(rgb));
        ImGui::PopID();
    }
    theme::space(pad);
    theme::end_frame();
}
