#pragma once
// The glyph layer. Our Dear ImGui draws 16-bit characters only, so a symbol above U+FFFF
// (🌙, 🔍, a flag ...) cannot reach the font atlas as itself. Each such symbol, or flag pair,
// gets a stand-in code point, and the atlas bakes the symbol's image under that code point
// (see ui/fonts.h). Texts in the code and the catalogue stay as they are: everything that
// draws text passes it through `glyphs::display` first.
//
// The stand-ins are C1 control characters first, then the private-use area. No text shows a C1
// control (`display` turns one into U+FFFD), and they sit low: every face keeps a glyph index
// as long as its highest code point, so stand-ins up in the private-use area would cost each
// of the two dozen faces some hundreds of kilobytes for the handful of symbols the texts use.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace glyphs {

// The C1 stand-ins. U+0085 is left out: ImGui takes it for the ellipsis when a face has no U+2026.
inline constexpr char32_t kFirstStandIn = 0x86;
inline constexpr char32_t kLastLowStandIn = 0x9E;
// Where the atlas keeps U+FFFD's glyph, its stand-in for every character it cannot draw.
inline constexpr char32_t kReplacementStandIn = 0x9F;
// When the C1 stand-ins run out, symbols met at run time get these.
inline constexpr char32_t kFirstPrivateUse = 0xE000;
inline constexpr char32_t kLastPrivateUse = 0xF8FF;
// The first stand-in handed out to symbols met at run time (after those of the fixed table).
inline constexpr char32_t kFirstRuntimeStandIn = 0x98;

constexpr bool is_stand_in(char32_t c) {
    return (c >= kFirstStandIn && c <= kReplacementStandIn) || (c >= kFirstPrivateUse && c <= kLastPrivateUse);
}

struct Entry {
    std::u32string sequence;  // one code point above U+FFFF, or two regional indicators (a flag)
    char32_t code_point;      // the stand-in the atlas bakes
};

// The text as the atlas can draw it: symbols above U+FFFF and flag pairs become their
// stand-ins, U+FE0F (emoji presentation) is dropped, a lone regional indicator becomes its
// capital letter, a C1 control becomes U+FFFD. A flag the fonts have no picture for is written
// as its two letters.
// Text without such characters comes back unchanged; malformed UTF-8 passes through as it is.
// Main thread only (it may register a symbol it has not seen before).
std::string display(std::string_view utf8);

// Every symbol known so far: the fixed table first, then those registered at run time.
const std::vector<Entry>& entries();

// The stand-in for a sequence, registering it when it is new; 0 when the sequence is not one
// the layer maps (a BMP character, or no more room).
char32_t stand_in(std::u32string_view sequence);

// Grows whenever a symbol or character is registered, so the font code can tell whether its atlas is current.
std::size_t generation();

// Called (once per new symbol) when `display` registers a symbol the atlas lacks; the theme
// uses it to rebuild the fonts between frames.
void set_on_new_symbol(std::function<void()> callback);

// Written by the atlas build: the stand-ins it could not find a picture for. A flag among them
// is then shown as two letters, any other symbol as U+FFFD.
void set_missing(std::vector<char32_t> stand_ins);
bool is_missing(char32_t stand_in);

// The BMP characters the installed atlas was built for (one flag per code point). `display`
// registers any other character at or above U+0180 it meets, so that the next build bakes it
// too; until a first build says what it baked, nothing is registered.
void set_baked(std::vector<bool> bmp);
// The characters registered that way, in the order they were met.
const std::vector<char32_t>& extra_bmp();

// Whether a code point is a regional indicator (the halves of a flag).
constexpr bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace glyphs

namespace ui {

// A catalogue text ready to draw: glyphs::display(translate(key)). Pages that call ImGui
// directly use it (or glyphs::display) for every text they hand to ImGui.
std::string tr(std::string_view key);

// ImGui::TextUnformatted of glyphs::display(text): outside text is never a format string.
void text(std::string_view utf8);

}  // namespace ui
