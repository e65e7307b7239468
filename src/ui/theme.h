#pragma once
// The look of the window: seven shared colours with a dark and a light palette, the style,
// the fonts, and the small widgets many pages share.
//
// Every text handed to ImGui goes through glyphs::display (ui/glyphs.h) so that symbols above
// U+FFFF show: the helpers here do it themselves; code that calls ImGui directly uses
// ui::tr(key) for catalogue texts and glyphs::display(text) (or ui::text) for the rest.
#include <cstdint>
#include <string>

#include <imgui.h>

#include "ui/colours.h"
#include "ui/glyphs.h"

namespace theme {

// The seven shared colours, 0xRRGGBB, read at every use (main thread only).
extern std::uint32_t TEXT;
extern std::uint32_t TEXT_DIM;
extern std::uint32_t BORDER;
extern std::uint32_t BG_DARK;
extern std::uint32_t BG_PANEL;
extern std::uint32_t BG_WIDGET;
extern std::uint32_t SIDEBAR;

// The fixed colours (ACCENT, SUCCESS, the pages' own) are in ui/colours.h.

// The seven colours of one palette.
struct Palette {
    std::uint32_t text, text_dim, border, bg_dark, bg_panel, bg_widget, sidebar;
};
inline constexpr Palette kDarkPalette{0xF3F3F5, 0x9E9EAF, 0x323238, 0x121214, 0x1A1A1E, 0x242428, 0x0B0B0D};
inline constexpr Palette kLightPalette{0x20202A, 0x60606A, 0xD0D0DA, 0xF0F0F5, 0xFFFFFF, 0xE8E8EE, 0xE4E4EA};

// Writes the seven colours with the dark or the light palette.
void set_palette(bool dark);
// Whether the colours written last are the light palette's.
bool light_palette();

// --- contrast of fixed colours -----------------------------------------------------------------
// The fixed colours were chosen against dark surfaces. On the light ones some would be hard
// to read, so the light palette draws such a text colour in a darker shade of its hue; the
// dark palette draws every colour as it is.

// Relative luminance of 0xRRGGBB (sRGB, as the web's contrast rules define it): 0 to 1.
double relative_luminance(std::uint32_t rgb);
// Contrast ratio of two colours, (lighter + 0.05) / (darker + 0.05): 1 to 21.
double contrast_ratio(std::uint32_t a, std::uint32_t b);
// The least contrast a text keeps against what lies behind it.
inline constexpr double kMinTextContrast = 3.0;
// `rgb` with its three channels scaled down together (the same hue) by the least amount that
// gives `ratio` against `background`; unchanged when it has that already. Meant for light
// backgrounds: where no shade reaches the ratio, black.
std::uint32_t darkened_to_contrast(std::uint32_t rgb, std::uint32_t background, double ratio);
// The darkest light-palette surface that text stands on (text fields and the sidebar); a text
// that reads there reads on the page, the panels, framed boxes and striped rows as well.
std::uint32_t light_text_backdrop();
// A fixed text colour as the light palette draws it.
std::uint32_t light_palette_text(std::uint32_t rgb);
// A fixed text colour as the palette in use draws it. theme::label applies it to every colour
// it is given; code that pushes a text colour itself calls it.
std::uint32_t text_rgb(std::uint32_t rgb);
// Text on the selection fill (selected list entries, pressed buttons): the theme's text
// colour on dark surfaces, white in the light palette, where dark text on it cannot be read.
std::uint32_t selected_text_rgb();

// Installs the style, spacing and fonts for the theme, reading the colours as they are now.
// Called inside a frame, it takes effect before the next frame (ImGui allows no font change
// mid-frame, and a style pushed by the caller would otherwise be popped over it).
void apply(bool dark);
// Whether the theme last installed is the dark one.
bool is_dark();
// The hover fill and code background of the theme last installed.
std::uint32_t hover_fill();
std::uint32_t code_background();

// An opaque (or given alpha) ImGui colour from 0xRRGGBB.
ImVec4 color(std::uint32_t rgb, float alpha = 1.0f);
ImU32 color_u32(std::uint32_t rgb, float alpha = 1.0f);
// A colour given premultiplied (its channels already scaled by alpha) laid over a known opaque
// background, as one opaque colour: ImGui blends straight alpha, which cannot express it.
ImU32 over(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha, std::uint32_t background);

// The baked font nearest to `size` points, regular or strong (bold). Never null once a frame runs.
ImFont* font(float size, bool strong = false);
// The monospace text style (13).
ImFont* mono_font();

// A label in a given size, weight and colour (through text_rgb), wrapped at the right edge
// of the area; the text is never a format string.
void label(const std::string& text, float size = 14.0f, bool strong = false, std::uint32_t rgb = 0, bool use_color = false);

// Vertical space of exactly `h`, without the item spacing ImGui adds after an item.
void space(float h);

// --- buttons with a look per state (ImGui has one style for all of them) ---------------------

struct StateLook {
    std::uint32_t fill = 0;
    float fill_alpha = 1.0f;  // 0: transparent
    std::uint32_t stroke = 0;
    float stroke_width = 1.0f;
    std::uint32_t text = 0;
};

struct ButtonLook {
    StateLook rest, hovered, pressed;
    float rounding = 6.0f;
    ImVec2 min_size{0, 0};
    float text_size = 14.0f;
};

// The theme's default button: stock fill, BORDER stroke and TEXT at rest; hover fill with an
// accent stroke; pressed AD0048 with white text.
ButtonLook default_look();
// Transparent with a BORDER stroke and TEXT_DIM text (Cancel, Back, a disabled Next).
ButtonLook outline_look();
// Accent fill and stroke, white text (an enabled Next).
ButtonLook accent_look();

// A button drawn with the look of its state; true when clicked. Honours ImGui::BeginDisabled
// (drawn faded, takes no clicks). The text goes through glyphs::display; "##" starts an id
// suffix that is not drawn.
bool button(const std::string& text, const ButtonLook& look);
// The size `button` will take for this text and look.
ImVec2 button_size(const std::string& text, const ButtonLook& look);

// --- frames ------------------------------------------------------------------------------------

struct FrameLook {
    ImU32 fill = 0;  // 0: none
    ImU32 stroke = 0;
    float stroke_width = 0.0f;
    float rounding = 0.0f;
    float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    float content_width = 0.0f;  // 0: as wide as the content
};

// A frame drawn behind what is laid out between the two calls, sized to it. Frames nest.
void begin_frame(const FrameLook& look);
void end_frame();

}  // namespace theme

// A page heading: strong 18-point text and an accent line under it.
void section_heading(const std::string& text);
// One framed status line each: "✓" green, "⚠" orange, "✗" red.
void success_box(const std::string& text);
void warning_box(const std::string& text);
void error_box(const std::string& text);
