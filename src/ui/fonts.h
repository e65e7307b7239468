#pragma once
// The fonts: which files serve, and the atlas that bakes every size the pages use, regular and
// strong, plus the monospace face and the pictures of the glyph layer (ui/glyphs.h).
// Building needs no GPU: the window uploads the texture afterwards.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace fonts {

// The sizes baked at start; `nearest` picks among them.
inline constexpr float kSizes[] = {11, 12, 13, 14, 16, 18, 20, 22, 24, 28, 32};
inline constexpr float kBodySize = 14;
inline constexpr float kMonoSize = 13;

// The proportional font's candidates, tried in this order.
const std::vector<std::string>& candidate_paths();

// Where every font comes from; tests hand in their own files.
struct Sources {
    std::vector<std::string> candidates = candidate_paths();
    // The base when no candidate serves: Debian's DejaVu Sans, then Symbola (which has Latin too).
    std::vector<std::string> fallbacks = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                          "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"};
    // Merged behind the base for the characters it lacks (Turkish letters, arrows, symbols).
    std::string symbols_regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string symbols_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    std::string symbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
    std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    // Pictures for the glyph layer: in colour, else Symbola's outlines in one colour.
    std::string color_emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
};

struct FontFile {
    std::string path;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    explicit operator bool() const { return bytes != nullptr; }
};

// The whole file, or nothing when it cannot be read (missing, a directory, no permission).
std::optional<std::vector<unsigned char>> read_whole(const std::string& path);
// Whether the bytes are an outline font FreeType can open and draw Latin text with. ImGui's
// builders abort on anything else, so nothing reaches them without passing this.
bool is_usable(const std::vector<unsigned char>& bytes);
// The first path that reads and is usable; empty when none is.
FontFile first_usable(const std::vector<std::string>& paths);
// "DejaVuSans.ttf" -> "DejaVuSans-Bold.ttf", "Exo2-Medium.ttf" -> "Exo2-Bold.ttf".
std::string bold_sibling(const std::string& path);

struct Plan {
    FontFile regular;          // empty: nothing usable at all
    FontFile bold;             // empty: `regular` emboldened
    std::vector<FontFile> regular_extras;
    std::vector<FontFile> bold_extras;
    FontFile mono;             // empty: `regular`
    FontFile color_emoji;
    FontFile mono_emoji;
};
// Reads the files as they are now.
Plan make_plan(const Sources& sources = Sources{});

struct Faces {
    std::vector<ImFont*> regular;  // one per kSizes entry
    std::vector<ImFont*> strong;
    ImFont* mono = nullptr;
    std::vector<char32_t> missing;  // stand-ins without a picture
    std::shared_ptr<std::vector<ImWchar>> ranges;  // the characters asked for; the atlas points into it
};
// Clears the atlas and bakes everything the plan names. False when it had to fall back to
// ImGui's own font (no usable file at all, or the builder failed).
bool build(ImFontAtlas& atlas, const Plan& plan, Faces& faces);

// Rebuilds the context's atlas from the files as they are now and makes Body the default
// font. Only between frames; the window uploads the new texture before the next one.
void install(const Sources& sources = Sources{});
// Once the texture is uploaded: frees the atlas' pixels and what it was built from (the font
// files, the entries naming them). The faces stay as they are; the next `install` reads the
// files again. Nothing may ask the atlas for its pixels afterwards: it would bake a new font.
void release_build_data();
// The installed face nearest to `size` (ties go to the larger); null before `install`.
ImFont* nearest(float size, bool strong);
ImFont* monospace();
// glyphs::generation() at the last install.
std::size_t installed_generation();

}  // namespace fonts
