#include "ui/theme.h"

namespace theme {

std::uint32_t TEXT = 0xF3F3F5;
std::uint32_t TEXT_DIM = 0x9E9EAF;
std::uint32_t BORDER = 0x323238;
std::uint32_t BG_DARK = 0x121214;
std::uint32_t BG_PANEL = 0x1A1A1E;
std::uint32_t BG_WIDGET = 0x242428;
std::uint32_t SIDEBAR = 0x0B0B0D;

void set_palette(bool dark) {
    if (dark) {
        TEXT = 0xF3F3F5, TEXT_DIM = 0x9E9EAF, BORDER = 0x323238, BG_DARK = 0x121214, BG_PANEL = 0x1A1A1E,
        BG_WIDGET = 0x242428, SIDEBAR = 0x0B0B0D;
    } else {
        TEXT = 0x20202A, TEXT_DIM = 0x60606A, BORDER = 0xD0D0DA, BG_DARK = 0xF0F0F5, BG_PANEL = 0xFFFFFF,
        BG_WIDGET = 0xE8E8EE, SIDEBAR = 0xE4E4EA;
    }
}

ImVec4 color(std::uint32_t rgb, float alpha) {
    return ImVec4(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha);
}

ImU32 color_u32(std::uint32_t rgb, float alpha) { return ImGui::ColorConvertFloat4ToU32(color(rgb, alpha)); }

void apply(bool dark) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    if (dark) ImGui::StyleColorsDark();
    else ImGui::StyleColorsLight();
}

ImFont* font(float, bool) { return ImGui::GetFont(); }

void label(const std::string& text, float size, bool strong, std::uint32_t rgb, bool use_color) {
    ImGui::PushFont(font(size, strong));
    if (use_color) ImGui::PushStyleColor(ImGuiCol_Text, color(rgb));
    ImGui::TextUnformatted(text.c_str());
    if (use_color) ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace theme

void section_heading(const std::string& text) { theme::label(text, 18.0f, true, theme::TEXT, true); }
void success_box(const std::string& text) { theme::label("✓ " + text, 14.0f, false, theme::SUCCESS, true); }
void warning_box(const std::string& text) { theme::label("⚠ " + text, 14.0f, false, theme::WARNING, true); }
void error_box(const std::string& text) { theme::label("✗ " + text, 14.0f, false, theme::ERROR, true); }
