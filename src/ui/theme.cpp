/*
 * Holds the active colours, installs fonts and style into ImGui, and draws the buttons, frames,
 * headings and status boxes that the pages share. set_palette() only writes the colour globals;
 * apply() builds the ImGui style from them, so the palette has to be set first. Fonts are replaced
 * between frames: a change requested during a frame is handed to the host and runs before the next
 * one. begin_frame() and end_frame() work as a pair through a stack of open frames, which lets
 * frames nest.
 */
#include "ui/theme.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include <imgui_internal.h>

#include "ui/host.h"
#include "ui/fonts.h"

namespace theme {

// Colours are 0xRRGGBB without alpha. These seven are variables because set_palette() overwrites
// them, so code that keeps a copy goes on using the old palette.
std::uint32_t TEXT = 0xF3F3F5;
std::uint32_t TEXT_DIM = 0x9E9EAF;
std::uint32_t BORDER = 0x323238;
std::uint32_t BG_DARK = 0x121214;
std::uint32_t BG_PANEL = 0x1A1A1E;
std::uint32_t BG_WIDGET = 0x242428;
std::uint32_t SIDEBAR = 0x0B0B0D;

namespace {

// Follows the installed style, so it changes in apply_now(), which may be a frame later than the
// request. g_light_palette changes at once in set_palette(); between the two calls they can
// disagree.
bool g_dark = true;
bool g_light_palette = false;
constexpr float kLightTextSelectionAlpha = 0.35f;
// Limits the pending rebuilds to one, however many new symbols a single frame brings.
bool g_rebuild_queued = false;

// True between ImGui's NewFrame and EndFrame; the null check covers the time before a context
// exists.
bool inside_frame() { return GImGui != nullptr && GImGui->WithinFrameScope; }

// Clearing the flag lets a symbol first met after this installation queue a rebuild of its own.
void install_fonts() {
    fonts::install();
    g_rebuild_queued = false;
}

// A symbol met for the first time in a frame gets its picture from a rebuild before the next.
void on_new_symbol() {
    if (ImGui::GetCurrentContext() == nullptr || g_rebuild_queued) return;
    g_rebuild_queued = true;
    ui::host().before_next_frame([] {
        // By the time this runs the context may be gone, or apply() may have installed the fonts
        // already. Comparing the generations avoids building the same set twice.
        if (ImGui::GetCurrentContext() != nullptr && fonts::installed_generation() != glyphs::generation())
            install_fonts();
        // Also needed when the installation was skipped; a flag left set would block every later
        // request.
        g_rebuild_queued = false;
    });
}

void install_style(bool dark) {
    ImGuiStyle style;  // the stock spacing and sizes
    // The stock colours fill the entries that are not assigned below. Starting from a fresh style
    // means nothing of the previous theme is carried over.
    if (dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);

    const ImVec4 none(0, 0, 0, 0);
    const std::uint32_t hover = dark ? HOVER_DARK : HOVER_LIGHT;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = color(TEXT);
    c[ImGuiCol_TextDisabled] = color(TEXT_DIM);
    c[ImGuiCol_WindowBg] = color(BG_DARK);  // floating windows; the panels paint their own fill
    c[ImGuiCol_ChildBg] = none;
    c[ImGuiCol_PopupBg] = color(BG_DARK);
    c[ImGuiCol_Border] = color(BORDER);
    c[ImGuiCol_BorderShadow] = none;
    // Text fields and other recessed backgrounds; hovered and pressed like any widget.
    c[ImGuiCol_FrameBg] = color(SIDEBAR);
    c[ImGuiCol_FrameBgHovered] = color(hover);
    c[ImGuiCol_FrameBgActive] = color(ACCENT_DARK);
    c[ImGuiCol_TitleBg] = color(BG_PANEL);
    c[ImGuiCol_TitleBgActive] = color(BG_WIDGET);
    c[ImGuiCol_TitleBgCollapsed] = color(BG_PANEL);
    c[ImGuiCol_MenuBarBg] = color(BG_PANEL);
    // A transparent track: only the grab is visible, over whatever the panel has painted.
    c[ImGuiCol_ScrollbarBg] = none;
    c[ImGuiCol_ScrollbarGrab] = color(BORDER);
    c[ImGuiCol_ScrollbarGrabHovered] = color(hover);
    c[ImGuiCol_ScrollbarGrabActive] = color(ACCENT_DARK);
    c[ImGuiCol_CheckMark] = color(TEXT);
    c[ImGuiCol_SliderGrab] = color(ACCENT_DARK);
    c[ImGuiCol_SliderGrabActive] = color(ACCENT);
    c[ImGuiCol_Button] = color(dark ? BUTTON_DARK : BUTTON_LIGHT);
    c[ImGuiCol_ButtonHovered] = color(hover);
    c[ImGuiCol_ButtonActive] = color(ACCENT_DARK);
    c[ImGuiCol_Header] = color(ACCENT_DARK);  // selected entries
    c[ImGuiCol_HeaderHovered] = color(hover);
    c[ImGuiCol_HeaderActive] = color(ACCENT_DARK);
    c[ImGuiCol_Separator] = color(BORDER);
    c[ImGuiCol_SeparatorHovered] = color(ACCENT);
    c[ImGuiCol_SeparatorActive] = color(ACCENT);
    c[ImGuiCol_ResizeGrip] = none;
    c[ImGuiCol_ResizeGripHovered] = color(ACCENT, 0.6f);
    c[ImGuiCol_ResizeGripActive] = color(ACCENT);
    c[ImGuiCol_Tab] = color(BG_WIDGET);
    c[ImGuiCol_TabHovered] = color(hover);
    c[ImGuiCol_TabActive] = color(ACCENT_DARK);
    c[ImGuiCol_TabUnfocused] = color(BG_WIDGET);
    c[ImGuiCol_TabUnfocusedActive] = color(ACCENT_DARK);
    c[ImGuiCol_PlotLines] = color(TEXT_DIM);
    c[ImGuiCol_PlotLinesHovered] = color(ACCENT);
    c[ImGuiCol_PlotHistogram] = color(ACCENT_DARK);  // the progress bar's fill
    c[ImGuiCol_PlotHistogramHovered] = color(ACCENT);
    c[ImGuiCol_TableHeaderBg] = color(BG_WIDGET);
    c[ImGuiCol_TableBorderStrong] = color(BORDER);
    c[ImGuiCol_TableBorderLight] = color(BORDER);
    c[ImGuiCol_TableRowBg] = none;
    c[ImGuiCol_TableRowBgAlt] = color(BG_WIDGET);
    // Selected characters of a text field keep their dark text in the light palette, which
    // reads on the selection fill only when it is let through faintly.
    c[ImGuiCol_TextSelectedBg] = color(ACCENT_DARK, dark ? 1.0f : kLightTextSelectionAlpha);
    c[ImGuiCol_DragDropTarget] = color(ACCENT);
    c[ImGuiCol_NavHighlight] = color(ACCENT);

    style.WindowRounding = 8.0f;
    style.WindowBorderSize = 1.0f;
    style.ChildRounding = 0.0f;
    style.PopupRounding = 6.0f;
    style.FrameRounding = 6.0f;
    style.FrameBorderSize = 1.0f;
    style.GrabRounding = 6.0f;
    style.TabRounding = 6.0f;
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.FramePadding = ImVec2(12.0f, 6.0f);
    style.IndentSpacing = 16.0f;
    style.ScrollbarSize = 8.0f;
    style.ScrollbarRounding = 4.0f;
    // Replaces the whole live style in one assignment, including anything other code had changed
    // in it.
    ImGui::GetStyle() = style;
}

// Must run outside a frame, since it replaces the fonts; apply() sees to that.
void apply_now(bool dark) {
    g_dark = dark;
    install_fonts();
    install_style(dark);
}

// The end of the visible part of an ImGui label ("text##id").
const char* visible_end(const std::string& s) {
    // For "Save##file" the result points just behind "Save"; without "##" it is the end of the
    // string. The pointer leads into `s` and is valid only as long as that string lives unchanged.
    const std::size_t at = s.find("##");
    return s.data() + (at == std::string::npos ? s.size() : at);
}

}  // namespace

// Leaves ImGui's own style alone: widgets drawn through it keep the old colours until apply() has
// run, while code that reads the globals sees the new ones immediately.
void set_palette(bool dark) {
    const Palette& p = dark ? kDarkPalette : kLightPalette;
    TEXT = p.text, TEXT_DIM = p.text_dim, BORDER = p.border, BG_DARK = p.bg_dark, BG_PANEL = p.bg_panel,
    BG_WIDGET = p.bg_widget, SIDEBAR = p.sidebar;
    g_light_palette = !dark;
}

bool light_palette() { return g_light_palette; }

// Undoes the sRGB curve of each channel and weights the results by how bright the eye sees them,
// from 0 for black to 1 for white. The lambda masks its argument, so the shifted values may still
// carry higher channels.
double relative_luminance(std::uint32_t rgb) {
    const auto linear = [](std::uint32_t channel) {
        const double c = static_cast<double>(channel & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
}

double contrast_ratio(std::uint32_t a, std::uint32_t b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the brightest scaled shade of `rgb` that reaches `ratio` against `background`, or the
// colour itself if it already does. All channels shrink by the same factor, which roughly keeps
// the hue.
std::uint32_t darkened_to_contrast(std::uint32_t rgb, std::uint32_t background, double ratio) {
    const auto scaled = [rgb](int k) {  // k / 256 of every channel, rounded
        // Adding 128 before the division rounds to nearest: 255 at k = 128 gives 32768 / 256 =
        // 128, and k = 256 returns the channel unchanged.
        const auto ch = [k](std::uint32_t c) { return ((c & 0xFF) * static_cast<std::uint32_t>(k) + 128) / 256; };
        return ch(rgb >> 16) << 16 | ch(rgb >> 8) << 8 | ch(rgb);
    };
    if (contrast_ratio(rgb, background) >= ratio) return rgb;
    // Darker shades only gain contrast against a background brighter than the colour, so the
    // largest scale that reaches the ratio is found by halving the interval.
    int lo = 0, hi = 256;  // scaled(lo) reaches the ratio (or is black), scaled(hi) does not
    // The interval starts at 256 and halves each time, so the search takes eight rounds.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (contrast_ratio(scaled(mid), background) >= ratio) lo = mid;
        else hi = mid;
    }
    // If even the darkest scale tried falls short, `lo` is still 0 and the result is black.
    return scaled(lo);
}

// Finds the darkest fill of the light palette, the hardest one for dark text. A text colour darker
// than this fill that reaches the contrast here also reaches it on the lighter fills.
std::uint32_t light_text_backdrop() {
    const Palette& p = kLightPalette;
    std::uint32_t darkest = p.bg_dark;
    for (std::uint32_t c : {p.bg_panel, p.bg_widget, p.sidebar})
        if (relative_luminance(c) < relative_luminance(darkest)) darkest = c;
    return darkest;
}

std::uint32_t light_palette_text(std::uint32_t rgb) {
    return darkened_to_contrast(rgb, light_text_backdrop(), kMinTextContrast);
}

// Only the light palette adjusts the colour; on the dark one it passes through as given.
std::uint32_t text_rgb(std::uint32_t rgb) { return g_light_palette ? light_palette_text(rgb) : rgb; }

// Selected entries are filled with the dark accent, on which the light palette's dark text would
// read poorly.
std::uint32_t selected_text_rgb() { return g_light_palette ? WHITE : TEXT; }

// Without an ImGui context this does nothing. During a frame the work is postponed, because the
// frame being built still refers to the current fonts; is_dark() keeps its old answer until then.
void apply(bool dark) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    glyphs::set_on_new_symbol(on_new_symbol);
    if (inside_frame()) {
        ui::host().before_next_frame([dark] {
            // The context is checked again because it may have been destroyed while the call was
            // waiting.
            if (ImGui::GetCurrentContext() != nullptr) apply_now(dark);
        });
        return;
    }
    apply_now(dark);
}

bool is_dark() { return g_dark; }
std::uint32_t hover_fill() { return g_dark ? HOVER_DARK : HOVER_LIGHT; }
std::uint32_t code_background() { return g_dark ? CODE_BG_DARK : CODE_BG_LIGHT; }

ImVec4 color(std::uint32_t rgb, float alpha) {
    return ImVec4(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha);
}

ImU32 color_u32(std::uint32_t rgb, float alpha) { return ImGui::ColorConvertFloat4ToU32(color(rgb, alpha)); }

// Lays a premultiplied colour over an opaque background: the background is weakened by (255 -
// alpha) / 255 and the colour added in full, capped at 255. The result is opaque, so ImGui does
// not blend it a second time.
ImU32 over(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha, std::uint32_t background) {
    const float keep = (255.0f - alpha) / 255.0f;
    const auto mix = [keep](std::uint8_t c, std::uint32_t bg) {
        return static_cast<int>(std::min(255.0f, c + static_cast<float>(bg & 0xFF) * keep + 0.5f));
    };
    return IM_COL32(mix(r, background >> 16), mix(g, background >> 8), mix(b, background), 255);
}

ImFont* font(float size, bool strong) {
    // Without a loaded match the current ImGui font is used, so callers may dereference the
    // result.
    ImFont* f = fonts::nearest(size, strong);
    return f ? f : ImGui::GetFont();
}

ImFont* mono_font() {
    ImFont* f = fonts::monospace();
    return f ? f : ImGui::GetFont();
}

// With `use_color` false the text takes the style's current colour and `rgb` is ignored. Otherwise
// the colour goes through text_rgb(), so callers pass the same value for both palettes.
void label(const std::string& text, float size, bool strong, std::uint32_t rgb, bool use_color) {
    const std::string shown = glyphs::display(text);
    ImGui::PushFont(font(size, strong));
    if (use_color) ImGui::PushStyleColor(ImGuiCol_Text, color(text_rgb(rgb)));
    // Wrap at the area's right edge unless an enclosing frame already chose a wrap position.
    // Never in a table: wrapping there squeezes a column that sizes itself to its content.
    const bool wrap = ImGui::GetCurrentWindow()->DC.TextWrapPos < 0.0f && GImGui->CurrentTable == nullptr &&
                      ImGui::GetColumnsCount() <= 1;
    // Zero means the right edge of the content area, while a negative position means no wrapping
    // at all.
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    // Takes the text as it is, so a percent sign in it is not read as a format.
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    if (wrap) ImGui::PopTextWrapPos();
    if (use_color) ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A negative height moves the cursor up, which callers use to take back part of ImGui's item
// spacing.
void space(float h) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + h); }

// --- buttons -------------------------------------------------------------------------------------

ButtonLook default_look() {
    ButtonLook l;
    // The values are fill, fill alpha, outline, outline width and text. They are read from the
    // palette at the time of the call, so a look that is stored across a theme change keeps the
    // old colours.
    l.rest = {is_dark() ? BUTTON_DARK : BUTTON_LIGHT, 1.0f, BORDER, 1.0f, TEXT};
    l.hovered = {hover_fill(), 1.0f, ACCENT, 1.5f, TEXT};
    l.pressed = {ACCENT_DARK, 1.0f, ACCENT, 2.0f, WHITE};
    return l;
}

ButtonLook outline_look() {
    ButtonLook l;
    // The zero alpha makes button() skip the fill, so the panel behind shows until the pointer is
    // over the button.
    l.rest = {0, 0.0f, BORDER, 1.0f, TEXT_DIM};
    l.hovered = {hover_fill(), 1.0f, ACCENT, 1.5f, TEXT};
    l.pressed = {ACCENT_DARK, 1.0f, ACCENT, 2.0f, WHITE};
    l.min_size = ImVec2(80, 32);
    return l;
}

ButtonLook accent_look() {
    ButtonLook l;
    l.rest = {ACCENT, 1.0f, ACCENT, 1.0f, WHITE};
    l.hovered = {ACCENT, 1.0f, WHITE, 1.5f, WHITE};
    l.pressed = {ACCENT_DARK, 1.0f, ACCENT, 2.0f, WHITE};
    l.min_size = ImVec2(100, 32);
    return l;
}

// Measures with the font that button() draws with, and leaves out the part from "##" on. Text of
// 40 x 14 with padding 12 x 6 needs 64 x 26; a minimum of 80 x 32 then decides.
ImVec2 button_size(const std::string& text, const ButtonLook& look) {
    const std::string shown = glyphs::display(text);
    ImFont* f = font(look.text_size);
    const ImVec2 t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.data(), visible_end(shown));
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return ImVec2(std::max(t.x + 2 * pad.x, look.min_size.x), std::max(t.y + 2 * pad.y, look.min_size.y));
}

bool button(const std::string& text, const ButtonLook& look) {
    const std::string shown = glyphs::display(text);
    ImFont* f = font(look.text_size);
    const ImVec2 size = button_size(text, look);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The full string, "##" part included, forms the ID, so two buttons with the same visible text
    // in one window need different endings.
    const bool clicked = ImGui::InvisibleButton(shown.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    // Held is tested first, because a pressed button is usually hovered as well and stays active
    // while the pointer is dragged off it.
    const StateLook& s = held ? look.pressed : hovered ? look.hovered : look.rest;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    // GetColorU32() also applies the style's overall alpha, so the button fades inside a disabled
    // block, which color_u32() would not do.
    if (s.fill_alpha > 0.0f) dl->AddRectFilled(pos, end, ImGui::GetColorU32(color(s.fill, s.fill_alpha)), look.rounding);
    if (s.stroke_width > 0.0f) {
        // A line is drawn centred on its path. Moving the path in by half the width, 1 pixel for a
        // width of 2, keeps the outline inside the button's area.
        const float in = s.stroke_width * 0.5f;
        dl->AddRect(ImVec2(pos.x + in, pos.y + in), ImVec2(end.x - in, end.y - in), ImGui::GetColorU32(color(s.stroke)),
                    look.rounding, 0, s.stroke_width);
    }
    const char* text_end = visible_end(shown);
    const ImVec2 t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, shown.data(), text_end);
    const ImVec2 at(std::floor(pos.x + (size.x - t.x) * 0.5f), std::floor(pos.y + (size.y - t.y) * 0.5f));
    dl->AddText(f, f->FontSize, at, ImGui::GetColorU32(color(s.text)), shown.data(), text_end);
    return clicked;
}

// --- frames ----------------------------------------------------------------------------------------

namespace {

// What end_frame() needs to finish a frame. `list` is remembered because the splitter has to be
// merged into the same draw list that it split.
struct OpenFrame {
    FrameLook look;
    ImVec2 start;
    ImDrawList* list = nullptr;
    ImDrawListSplitter splitter;
};

// The innermost open frame is at the back. Holding pointers means that a growing vector moves
// those and not the splitters.
std::vector<std::unique_ptr<OpenFrame>>& open_frames() {
    static std::vector<std::unique_ptr<OpenFrame>> frames;
    return frames;
}

}  // namespace

// The frame's size is known only after its content, yet its fill has to lie below. The content is
// therefore drawn into the upper of two channels and end_frame() fills the lower one. Each call
// needs its end_frame() in the same window, inner frames closing first.
void begin_frame(const FrameLook& look) {
    auto f = std::make_unique<OpenFrame>();
    f->look = look;
    f->start = ImGui::GetCursorScreenPos();
    f->list = ImGui::GetWindowDrawList();
    f->splitter.Split(f->list, 2);
    f->splitter.SetCurrentChannel(f->list, 1);  // content above, the frame's fill below
    ImGui::SetCursorScreenPos(ImVec2(f->start.x + look.margin_left, f->start.y + look.margin_top));
    // The group lets end_frame() ask for the extent of everything drawn in between.
    ImGui::BeginGroup();
    const float content_right = look.content_width > 0.0f
                                    ? ImGui::GetCursorPosX() + look.content_width
                                    : ImGui::GetWindowContentRegionMax().x - look.margin_right;
    // At least one pixel right of the cursor, so a very narrow window still gives a valid wrap
    // position. Having one set also keeps label() from choosing its own.
    ImGui::PushTextWrapPos(std::max(content_right, ImGui::GetCursorPosX() + 1.0f));
    open_frames().push_back(std::move(f));
}

void end_frame() {
    auto& frames = open_frames();
    // With no frame open there is nothing to close, so ImGui's stacks are left untouched.
    if (frames.empty()) return;
    std::unique_ptr<OpenFrame> f = std::move(frames.back());
    frames.pop_back();
    const FrameLook& look = f->look;
    // The wrap position was pushed inside the group, so it has to be popped before the group ends.
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImVec2 max = ImGui::GetItemRectMax();
    // A fixed content width sets the right edge, whatever the content measured. With side margins
    // of 24 and a width of 300 the frame is 348 wide.
    if (look.content_width > 0.0f) max.x = f->start.x + look.margin_left + look.content_width;
    max.x += look.margin_right;
    max.y += look.margin_bottom;

    f->splitter.SetCurrentChannel(f->list, 0);
    // A fill of 0 means no fill, so a frame can consist of its outline alone.
    if (look.fill != 0) f->list->AddRectFilled(f->start, max, look.fill, look.rounding);
    if (look.stroke_width > 0.0f) {
        const float in = look.stroke_width * 0.5f;
        f->list->AddRect(ImVec2(f->start.x + in, f->start.y + in), ImVec2(max.x - in, max.y - in), look.stroke,
                         look.rounding, 0, look.stroke_width);
    }
    f->splitter.Merge(f->list);
    // Goes back to the corner and places one item over the whole rectangle, so that the layout
    // that follows counts the margins too.
    ImGui::SetCursorScreenPos(f->start);
    ImGui::Dummy(ImVec2(max.x - f->start.x, max.y - f->start.y));
}

}  // namespace theme

// --- shared page widgets -----------------------------------------------------------------------------

void section_heading(const std::string& text) {
    theme::label(text, 18.0f, true, theme::TEXT, true);
    theme::space(2.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Reserves the row for the line, which is drawn by hand and would take no space itself.
    ImGui::Dummy(ImVec2(w, 1.0f));
    const float y = p.y + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(p.x + w, y), theme::color_u32(theme::ACCENT_DARK), 1.0f);
    theme::space(8.0f);
}

namespace {

// Fills are the box colour at alpha 20 of 255; ImGui's straight-alpha blending cannot show
// that premultiplied value, so it is laid over the central area's fill, where boxes stand.
struct BoxKind {
    std::uint32_t colour;
    const char* icon;
    std::uint8_t r, g, b;  // premultiplied fill
};

void status_box(const BoxKind& k, const std::string& text) {
    theme::FrameLook look;
    // Mixed at drawing time, so the box follows the current palette.
    look.fill = theme::over(k.r, k.g, k.b, 20, theme::BG_DARK);
    look.stroke = theme::color_u32(k.colour);
    look.stroke_width = 1.0f;
    look.rounding = 6.0f;
    look.margin_left = look.margin_right = look.margin_top = look.margin_bottom = 10.0f;
    theme::begin_frame(look);
    theme::label(k.icon, 14.0f, false, k.colour, true);
    ImGui::SameLine();
    // Inside the frame the wrap position is already set, so long messages break at the box's inner
    // edge.
    theme::label(text, 14.0f, false, k.colour, true);
    theme::end_frame();
}

}  // namespace

// The three numbers are the premultiplied fill for over(). On a background of 0x121214 the values
// 17, 51, 19 become 34, 68, 37: for red, 17 + 18 * 235 / 255 is 33.6, rounded to 34.
void success_box(const std::string& text) { status_box({theme::SUCCESS, "✓", 17, 51, 19}, text); }
void warning_box(const std::string& text) { status_box({theme::WARNING, "⚠", 79, 43, 0}, text); }
void error_box(const std::string& text) { status_box({theme::ERROR, "✗", 75, 14, 10}, text); }
