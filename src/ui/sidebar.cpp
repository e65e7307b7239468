#include "ui/sidebar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include <imgui.h>

#include "i18n/i18n.h"
#include "platform/host.h"
#include "sys/text.h"
#include "ui/theme.h"

namespace ui {

namespace {

constexpr std::uint32_t kLaterPage = 0x505064;     // red 80, green 80, blue 100
constexpr std::uint32_t kVersionLabel = 0x3C3C5A;  // red 60, green 60, blue 90
constexpr float kEntryWidth = 175.0f;
constexpr float kLogoWidth = 120.0f;

// The current entry's fill is stored premultiplied (6, 53, 91 at alpha 30); it is shown as
// it would be laid over the sidebar.
ImU32 current_entry_fill() { return theme::over(6, 53, 91, 30, theme::SIDEBAR); }

// A single-line label centred in the sidebar's width (left-aligned and wrapped when too wide).
void centred_label(const std::string& text, float size, bool strong, std::uint32_t rgb) {
    ImFont* f = theme::font(size, strong);
    const std::string shown = glyphs::display(text);
    const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
    const float avail = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    const float left = ImGui::GetWindowContentRegionMin().x;
    ImGui::SetCursorPosX(w < avail ? left + std::floor((avail - w) * 0.5f) : left);
    theme::label(text, size, strong, rgb, true);
}

std::string desktop_name() {
    const char* raw = std::getenv("XDG_CURRENT_DESKTOP");
    if (!raw || !sys::is_valid_utf8(raw)) return "";
    return raw;
}

void draw_logo(const GlobalState& state) {
    const std::string& uri = state.dark_mode ? state.logo_dark_uri : state.logo_light_uri;
    if (uri.empty()) return;
    const platform::Texture tex = platform::host().texture(uri);
    if (!tex || tex.width <= 0.0f || tex.height <= 0.0f) return;  // unreadable: nothing stands there
    const float area_w = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    const float max_w = std::min(kLogoWidth, area_w);
    const float max_h = std::max(1.0f, ImGui::GetContentRegionAvail().y);
    const float k = std::min(max_w / tex.width, max_h / tex.height);
    const ImVec2 size(std::floor(tex.width * k), std::floor(tex.height * k));
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMin().x + std::floor((area_w - size.x) * 0.5f));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddImageRounded(tex.id, p, ImVec2(p.x + size.x, p.y + size.y), ImVec2(0, 0),
                                                ImVec2(1, 1), IM_COL32_WHITE, 8.0f);
}

void draw_separator() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    ImGui::Dummy(ImVec2(w, 6.0f));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 3.0f), ImVec2(p.x + w, p.y + 3.0f),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
}

void draw_page_entry(const std::string& entry, std::size_t i, std::size_t frame_step) {
    theme::FrameLook look;
    look.fill = i == frame_step ? current_entry_fill() : 0;
    look.rounding = 6.0f;
    look.margin_left = look.margin_right = 10.0f;
    look.margin_top = look.margin_bottom = 5.0f;
    look.content_width = kEntryWidth;
    theme::begin_frame(look);
    if (i == frame_step) {
        theme::label("▶", 14.0f, false, theme::ACCENT, true);
        ImGui::SameLine();
        theme::label(entry, 14.0f, false, theme::TEXT, true);
    } else if (i < frame_step) {
        theme::label("✅", 14.0f, false, theme::SUCCESS, true);
        ImGui::SameLine();
        theme::label(entry, 14.0f, false, theme::TEXT_DIM, true);
    } else {
        theme::label("  " + entry, 14.0f, false, kLaterPage, true);
    }
    theme::end_frame();
}

void draw_foot(GlobalState& state) {
    const std::string version = "MOLVAR (v4.0.0)";
    const std::string theme_text = state.dark_mode ? "☀ Light" : "🌙 Dark";
    theme::ButtonLook look = theme::default_look();
    look.text_size = 12.0f;
    look.rounding = 6.0f;
    look.min_size = ImVec2(100.0f, 28.0f);
    const ImVec2 button = theme::button_size(theme_text, look);
    const float label_h = theme::font(14.0f)->FontSize;
    const float area_w = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    const float left = ImGui::GetWindowContentRegionMin().x;

    // Laid out from the bottom edge up; a window too short for the list pushes them below it.
    const float label_y = ImGui::GetWindowHeight() - 12.0f - label_h;
    const float button_y = std::max(label_y - 6.0f - button.y, ImGui::GetCursorPosY());
    ImGui::SetCursorPos(ImVec2(left + std::floor((area_w - button.x) * 0.5f), button_y));
    if (theme::button(theme_text + "##theme", look)) toggle_theme(state);
    ImGui::SetCursorPosY(std::max(label_y, button_y + button.y + 6.0f));
    centred_label(version, 14.0f, false, kVersionLabel);
}

}  // namespace

NavigationButtons navigation_buttons(std::size_t frame_step, std::size_t page_count, bool complete) {
    NavigationButtons b;
    const bool execution = page_count >= 2 && frame_step == page_count - 2;
    const bool finish = page_count >= 1 && frame_step == page_count - 1;
    if (finish) return b;
    b.cancel = !execution;
    b.back = frame_step != 0 && !execution;
    b.next = !execution || complete;
    b.next_enabled = complete;
    b.next_key = execution ? "finish_next" : "next";
    return b;
}

void toggle_theme(GlobalState& state) {
    state.dark_mode = !state.dark_mode;
    theme::set_palette(state.dark_mode);
    theme::apply(state.dark_mode);
}

void draw_sidebar(GlobalState& state, const StepList& steps, std::size_t frame_step) {
    theme::space(20.0f);
    draw_logo(state);
    theme::space(8.0f);
    centred_label(translate("os_name"), 16.0f, true, theme::TEXT_DIM);
    centred_label(desktop_name() + " Desktop", 14.0f, false, theme::TEXT_DIM);

    theme::space(16.0f);
    draw_separator();
    theme::space(12.0f);

    for (std::size_t i = 0; i < steps.size(); ++i) {
        draw_page_entry(std::to_string(i + 1) + ". " + steps[i]->name(), i, frame_step);
        theme::space(2.0f);
    }

    draw_foot(state);
}

void draw_navigation_bar(GlobalState& state, const StepList& steps, std::size_t frame_step) {
    const std::size_t n = steps.size();
    const bool complete = frame_step < n && steps[frame_step]->is_complete(state);
    const NavigationButtons nav = navigation_buttons(frame_step, n, complete);
    const float row_y = ImGui::GetCursorPosY();
    const float row_h = 32.0f;
    const float left = ImGui::GetWindowContentRegionMin().x;

    if (nav.cancel) {
        ImGui::SetCursorPos(ImVec2(left + 8.0f, row_y));
        if (theme::button(translate("cancel") + "##cancel", theme::outline_look())) platform::host().close();
    }

    // Right to left: space, Next, space, Back.
    float right = ImGui::GetWindowContentRegionMax().x - 8.0f;
    if (nav.next) {
        const theme::ButtonLook look = nav.next_enabled ? theme::accent_look() : theme::outline_look();
        const std::string text = translate(nav.next_key) + "##next";
        const ImVec2 size = theme::button_size(text, look);
        right -= size.x;
        ImGui::SetCursorPos(ImVec2(right, row_y + std::floor((row_h - size.y) * 0.5f)));
        ImGui::BeginDisabled(!nav.next_enabled);
        if (theme::button(text, look)) state.current_step += 1;
        ImGui::EndDisabled();
    }
    if (nav.back) {
        const theme::ButtonLook look = theme::outline_look();
        const std::string text = translate("back") + "##back";
        const ImVec2 size = theme::button_size(text, look);
        right -= 8.0f + size.x;
        ImGui::SetCursorPos(ImVec2(right, row_y + std::floor((row_h - size.y) * 0.5f)));
        if (theme::button(text, look)) state.current_step -= 1;
    }
    ImGui::SetCursorPosY(row_y + row_h);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace ui
