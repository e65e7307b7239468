/*
 * Builds the wizard's pages in order and draws each frame as borderless or thinly bordered ImGui
 * windows. The constructor prepares one shared GlobalState, which is then handed to the pages and
 * panels. update() runs once per frame: it sets the locale, reloads branding if the language
 * changed, then draws either the rescue page or the wizard. Pages are reached by index through
 * state.current_step, and a new index takes effect at the start of the next wizard frame, when
 * on_enter runs.
 */
#include "app.h"

#include <imgui.h>

#include "i18n/i18n.h"
#include "pages/bootloader_step.h"
#include "pages/display_manager_step.h"
#include "pages/execution/execution_step.h"
#include "pages/finish_step.h"
#include "pages/keyboard_model.h"
#include "pages/keyboard_step.h"
#include "pages/license_step.h"
#include "pages/location/location_step.h"
#include "pages/network/network_step.h"
#include "pages/partition/partition_step.h"
#include "pages/rescue/rescue_step.h"
#include "pages/summary_step.h"
#include "pages/users_step.h"
#include "pages/welcome/welcome_step.h"
#include "ui/host.h"
#include "ui/glyphs.h"
#include "ui/sidebar.h"
#include "ui/theme.h"

namespace {

// Both the sidebar's width and the left edge of the other two wizard panels, so the three meet
// without a gap.
constexpr float kSidebarWidth = 195.0f;
constexpr float kBottomBarHeight = 52.0f;  // 10 + the 32-high navigation row + 10
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A fixed, undecorated window standing for one of the three panels.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, std::uint32_t fill, ImVec2 padding, float border) {
    // These calls and the pushes below apply to the Begin that follows, so they must come first.
    // Setting position and size on every frame makes the panels follow a resized display.
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::color(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::color(theme::BORDER));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    bool open = ImGui::Begin(id, nullptr, kPanelFlags);
    // Begin has already used the styles, so they are popped before the contents are drawn. The
    // counts must match the pushes above. The caller must call ImGui::End whatever this function
    // returns.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return open;
}

}  // namespace

MolvarApp::MolvarApp(bool demo) {
    // Image loading lives in the window's host (ui::host().texture), installed before us.
    theme::apply(true);
    // loaded_language is not set here, so the first update() with a non-empty state.language loads
    // the branding again for that language.
    BrandingConfig loaded = BrandingConfig::load_for_lang("tr");
    state = GlobalState::make_default();

    // The order of these calls is the order of the wizard, because state.current_step indexes this
    // vector.
    steps.push_back(std::make_unique<WelcomeStep>());
    steps.push_back(std::make_unique<LocationStep>());
    steps.push_back(std::make_unique<LicenseStep>());
    steps.push_back(std::make_unique<KeyboardStep>(keyboard_layout_table()));
    steps.push_back(std::make_unique<NetworkStep>());
    steps.push_back(std::make_unique<PartitionStep>());
    steps.push_back(std::make_unique<UsersStep>());
    steps.push_back(std::make_unique<BootloaderStep>());
    steps.push_back(std::make_unique<DisplayManagerStep>());
    steps.push_back(std::make_unique<SummaryStep>());
    steps.push_back(std::make_unique<ExecutionStep>());
    steps.push_back(std::make_unique<FinishStep>());
    // Kept out of `steps`, so it takes no index and is reached through state.rescue_mode alone.
    rescue_step = std::make_unique<RescueStep>();

    branding = loaded;

    // Presets are applied once, at start; a later language change does not overwrite what the user
    // typed. The hostname is copied only together with a username, and the password fills both
    // fields so that they match.
    if (loaded.oem.enabled) {
        if (!loaded.oem.default_username.empty()) {
            state.username = loaded.oem.default_username;
            state.hostname = loaded.oem.default_hostname;
        }
        if (!loaded.oem.default_password.empty()) {
            state.user_password = loaded.oem.default_password;
            state.user_password_confirm = loaded.oem.default_password;
        }
    }

    derive_from_branding(loaded);

    // Page 0 is entered by hand once branding and presets are in the state. Recording it in
    // entered_step keeps draw_wizard from entering it a second time.
    steps[0]->on_enter(state);
    entered_step = 0;

    state.demo_mode = demo;
}

// Overwrites just the logo and slide fields of the state, which makes it fit for repeated use on
// language changes.
void MolvarApp::derive_from_branding(const BrandingConfig& b) {
    state.logo_dark_uri = path_to_file_uri(b.general.logo_dark);
    state.logo_light_uri = path_to_file_uri(b.general.logo_light);
    state.slide_icons = slide_icon_uris(b.slides.icons);
    state.slide_items = b.slides.items;
}

void MolvarApp::update() {
    set_current_locale(state.language);
    // Compared with the last loaded language so that the branding files are searched on a change
    // and not on every frame.
    if (state.language != loaded_language) {
        loaded_language = state.language;
        branding = BrandingConfig::load_for_lang(state.language);
        derive_from_branding(branding);
        ui::host().set_title(branding.general.title);
    }
    if (state.rescue_mode) draw_rescue();
    else draw_wizard();
}

void MolvarApp::draw_rescue() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (begin_panel("##rescue_panel", ImVec2(0, 0), size, theme::BG_DARK, ImVec2(20, 20), 0.0f)) {
        // Height kept free for the button row and the gap above it. With a row of 28, footer is
        // 40, and the negative child height leaves those 40 pixels below the scroll area.
        const float footer = ImGui::GetFrameHeightWithSpacing() + 12.0f;
        if (ImGui::BeginChild("##rescue_scroll", ImVec2(0, -footer), false)) {
            if (rescue_step) rescue_step->show(state);
        }
        // ImGui requires EndChild and End even when BeginChild or Begin returned false, so both
        // stand outside their if blocks.
        ImGui::EndChild();
        theme::space(12.0f);
        if (ImGui::Button(ui::tr("rescue_return").c_str())) state.rescue_mode = false;
    }
    ImGui::End();
}

void MolvarApp::draw_wizard() {
    const std::size_t n = steps.size();
    // An index past the last page skips on_enter but is still recorded, so the test does not
    // repeat on the next frame.
    if (state.current_step != entered_step) {
        if (state.current_step < n) steps[state.current_step]->on_enter(state);
        entered_step = state.current_step;
    }
    // A copy for the whole frame: if drawing a panel changes state.current_step, the remaining
    // panels still show the same page, and the new one is not shown before its on_enter.
    const std::size_t frame_step = state.current_step;
    const ImVec2 size = ImGui::GetIO().DisplaySize;

    if (begin_panel("##sidebar", ImVec2(0, 0), ImVec2(kSidebarWidth, size.y), theme::SIDEBAR, ImVec2(0, 0), 0.0f)) {
        ui::draw_sidebar(state, steps, frame_step);
        // The separator line at the panel's edge.
        const ImVec2 p = ImGui::GetWindowPos();
        // The panel has a border size of 0, so its right edge is drawn by hand, at x = 194.5 for a
        // window at 0.
        ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + kSidebarWidth - 0.5f, p.y),
                                            ImVec2(p.x + kSidebarWidth - 0.5f, p.y + size.y),
                                            ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    }
    ImGui::End();

    // On a 1000 by 700 display the bar starts at (195, 648) and measures 805 by 52; the central
    // panel takes the 805 by 648 above it.
    const ImVec2 bottom_pos(kSidebarWidth, size.y - kBottomBarHeight);
    if (begin_panel("##bottom_bar", bottom_pos, ImVec2(size.x - kSidebarWidth, kBottomBarHeight), theme::BG_PANEL,
                    ImVec2(0, 0), 1.0f)) {
        theme::space(10.0f);
        ui::draw_navigation_bar(state, steps, frame_step);
    }
    ImGui::End();

    if (begin_panel("##central", ImVec2(kSidebarWidth, 0), ImVec2(size.x - kSidebarWidth, size.y - kBottomBarHeight),
                    theme::BG_DARK, ImVec2(20, 20), 0.0f)) {
        // A size of 0 by 0 fills the panel, so a long page scrolls inside its padding.
        if (ImGui::BeginChild("##page_scroll", ImVec2(0, 0), false)) {
            if (frame_step < n) steps[frame_step]->show(state);
        }
        ImGui::EndChild();
    }
    ImGui::End();
}
