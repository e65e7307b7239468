#pragma once
// The look of the window: seven shared colours with a dark and a light palette, the style,
// the fonts, and the small widgets many pages share.
#include <cstdint>
#include <string>

#include <imgui.h>

namespace theme {

// The seven shared colours, 0xRRGGBB, read at every use (main thread only).
extern std::uint32_t TEXT;
extern std::uint32_t TEXT_DIM;
extern std::uint32_t BORDER;
extern std::uint32_t BG_DARK;
extern std::uint32_t BG_PANEL;
extern std::uint32_t BG_WIDGET;
extern std::uint32_t SIDEBAR;

// Fixed colours.
inline constexpr std::uint32_t ACCENT = 0xD9005B;
inline constexpr std::uint32_t ACCENT_DARK = 0xAD0048;
inline constexpr std::uint32_t SUCCESS = 0x4CAF50;
inline constexpr std::uint32_t WARNING = 0xFF9800;
inline constexpr std::uint32_t ERROR = 0xF44336;

// Writes the seven colours with the dark or the light palette.
void set_palette(bool dark);

// Installs the style, spacing and fonts for the theme, reading the colours as they are now.
// Called inside a frame, the font rebuild takes effect before the next frame.
void apply(bool dark);

// An opaque (or given alpha) ImGui colour from 0xRRGGBB.
ImVec4 color(std::uint32_t rgb, float alpha = 1.0f);
ImU32 color_u32(std::uint32_t rgb, float alpha = 1.0f);

// The baked font nearest to `size` points, regular or strong (bold). Never null once a frame runs.
ImFont* font(float size, bool strong = false);

// A label in a given size, weight and colour; the text is never a format string.
void label(const std::string& text, float size = 14.0f, bool strong = false, std::uint32_t rgb = 0, bool use_color = false);

}  // namespace theme

// A page heading: strong 18-point text and an accent line under it.
void section_heading(const std::string& text);
// One framed status line each: "✓" green, "⚠" orange, "✗" red.
void success_box(const std::string& text);
void warning_box(const std::string& text);
void error_box(const std::string& text);
