#include "ui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <imgui_freetype.h>

#include "i18n/i18n.h"
#include "ui/glyphs.h"

namespace fonts {

namespace {

// --- FreeType plumbing --------------------------------------------------------------------

struct Library {
    FT_Library lib = nullptr;
    Library() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~Library() {
        if (lib) FT_Done_FreeType(lib);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct Face {
    FT_Face face = nullptr;
    Face(FT_Library lib, const std::vector<unsigned char>& bytes) {
        if (!lib || bytes.empty() ||
            FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
            face = nullptr;
    }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    explicit operator bool() const { return face != nullptr; }
};

FontFile load(const std::string& path) {
    auto bytes = read_whole(path);
    if (!bytes) return {};
    return FontFile{path, std::make_shared<const std::vector<unsigned char>>(std::move(*bytes))};
}

// One read per path while a plan is made: the same file often serves several roles (the base
// face, the symbols merged behind it, the bold face and its fallbacks), and each role then
// shares the one copy.
class FileCache {
public:
    FontFile first_usable(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            auto it = files_.find(path);
            if (it == files_.end()) {
                FontFile f = load(path);
                it = files_.emplace(path, f && is_usable(*f.bytes) ? f : FontFile{}).first;
            }
            if (it->second) return it->second;
        }
        return {};
    }

private:
    std::map<std::string, FontFile> files_;
};

bool is_color_emoji_font(const std::vector<unsigned char>& bytes) {
    Library lib;
    Face f(lib.lib, bytes);
    return f && FT_HAS_COLOR(f.face) && f.face->num_fixed_sizes > 0 &&
           FT_Select_Charmap(f.face, FT_ENCODING_UNICODE) == 0;
}

// Pixels of one em when ImGui's FreeType builder sizes a face to `size` pixels: it asks for
// the real dimensions, ascender to descender, to equal the size.
float em_pixels(const FontFile& file, float size) {
    Library lib;
    Face f(lib.lib, *file.bytes);
    if (!f || f.face->ascender - f.face->descender <= 0) return size * 0.86f;
    return size * static_cast<float>(f.face->units_per_EM) /
           static_cast<float>(f.face->ascender - f.face->descender);
}

// --- flags: the emoji font joins two regional indicators through a GSUB ligature ------------

class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& d) : d_(d) {}
    bool has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
    std::uint16_t u16(std::size_t at) const { return has(at, 2) ? static_cast<std::uint16_t>(d_[at] << 8 | d_[at + 1]) : 0; }
    std::uint32_t u32(std::size_t at) const {
        return has(at, 4) ? (std::uint32_t{d_[at]} << 24 | std::uint32_t{d_[at + 1]} << 16 |
                             std::uint32_t{d_[at + 2]} << 8 | d_[at + 3])
                          : 0;
    }

private:
    const std::vector<unsigned char>& d_;
};

// Index of `glyph` in a coverage table, or -1.
int coverage_index(const Reader& r, std::size_t cov, std::uint16_t glyph) {
    const std::uint16_t format = r.u16(cov), count = r.u16(cov + 2);
    if (format == 1) {
        for (std::uint16_t i = 0; i < count; ++i)
            if (r.u16(cov + 4 + 2u * i) == glyph) return i;
    } else if (format == 2) {
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::size_t rec = cov + 4 + 6u * i;
            const std::uint16_t start = r.u16(rec), end = r.u16(rec + 2), base = r.u16(rec + 4);
            if (glyph >= start && glyph <= end) return base + (glyph - start);
        }
    }
    return -1;
}

// A ligature substitution (format 1) for exactly these components, or 0.
FT_UInt ligature_in_subtable(const Reader& r, std::size_t sub, const std::vector<std::uint16_t>& comps) {
    if (r.u16(sub) != 1 || comps.empty()) return 0;
    const int index = coverage_index(r, sub + r.u16(sub + 2), comps[0]);
    if (index < 0 || index >= r.u16(sub + 4)) return 0;
    const std::size_t set = sub + r.u16(sub + 6 + 2u * static_cast<std::size_t>(index));
    const std::uint16_t ligatures = r.u16(set);
    for (std::uint16_t l = 0; l < ligatures; ++l) {
        const std::size_t lig = set + r.u16(set + 2 + 2u * l);
        const std::uint16_t glyph = r.u16(lig), count = r.u16(lig + 2);
        if (count != comps.size()) continue;
        bool same = true;
        for (std::uint16_t k = 1; k < count && same; ++k) same = r.u16(lig + 4 + 2u * (k - 1)) == comps[k];
        if (same) return glyph;
    }
    return 0;
}

FT_UInt find_ligature(FT_Face face, const std::vector<std::uint16_t>& comps) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) != 0 || length < 10) return 0;
    std::vector<unsigned char> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, table.data(), &length) != 0) return 0;
    const Reader r(table);
    const std::size_t list = r.u16(8);
    const std::uint16_t lookups = r.u16(list);
    for (std::uint16_t i = 0; i < lookups; ++i) {
        const std::size_t lookup = list + r.u16(list + 2 + 2u * i);
        const std::uint16_t type = r.u16(lookup), subtables = r.u16(lookup + 4);
        for (std::uint16_t s = 0; s < subtables; ++s) {
            std::size_t sub = lookup + r.u16(lookup + 6 + 2u * s);
            std::uint16_t sub_type = type;
            if (type == 7 && r.u16(sub) == 1) {  // extension: the real subtable is further on
                sub_type = r.u16(sub + 2);
                sub += r.u32(sub + 4);
            }
            if (sub_type != 4) continue;
            if (FT_UInt g = ligature_in_subtable(r, sub, comps)) return g;
        }
    }
    return 0;
}

// --- the pictures of the glyph layer ----------------------------------------------------------

// One symbol at one size, in pixels, placed relative to the pen and the baseline.
struct Picture {
    int width = 0, height = 0;
    std::vector<ImU32> pixels;  // straight alpha, IM_COL32 packing
    bool colored = false;
    float left = 0, top = 0, advance = 0;  // top: distance from the baseline up to the first row
};

// The emoji font's bitmap of one symbol at its only strike, premultiplied BGRA.
struct Strike {
    int width = 0, height = 0;
    std::vector<unsigned char> bgra;
    float left = 0, top = 0, advance = 0, ppem = 0;
};

// The pictures are drawn a little under the text's em so they sit within the line.
constexpr float kPictureScale = 0.92f;

class PictureSource {
public:
    PictureSource(const Plan& plan) {
        if (plan.color_emoji) color_ = std::make_unique<Face>(lib_.lib, *plan.color_emoji.bytes);
        if (plan.mono_emoji) mono_ = std::make_unique<Face>(lib_.lib, *plan.mono_emoji.bytes);
        if (color_ && *color_) {
            FT_Select_Charmap(color_->face, FT_ENCODING_UNICODE);
            if (FT_Select_Size(color_->face, 0) != 0) color_.reset();
        }
        if (mono_ && *mono_) FT_Select_Charmap(mono_->face, FT_ENCODING_UNICODE);
    }

    // Whether some picture exists for the sequence.
    bool has(const std::u32string& seq) { return strike(seq) != nullptr || mono_glyph(seq) != 0; }

    Picture render(const std::u32string& seq, float em) {
        if (const Strike* s = strike(seq)) return scale(*s, em * kPictureScale);
        return outline(seq, em * kPictureScale);
    }

private:
    FT_UInt color_glyph(const std::u32string& seq) {
        if (!color_ || !*color_) return 0;
        std::vector<std::uint16_t> comps;
        for (char32_t c : seq) {
            const FT_UInt g = FT_Get_Char_Index(color_->face, c);
            if (g == 0 || g > 0xFFFF) return 0;
            comps.push_back(static_cast<std::uint16_t>(g));
        }
        if (comps.size() == 1) return comps[0];
        return find_ligature(color_->face, comps);
    }

    FT_UInt mono_glyph(const std::u32string& seq) {
        if (!mono_ || !*mono_ || seq.size() != 1) return 0;
        return FT_Get_Char_Index(mono_->face, seq[0]);
    }

    const Strike* strike(const std::u32string& seq) {
        auto it = strikes_.find(seq);
        if (it != strikes_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Strike> result;
        if (FT_UInt g = color_glyph(seq); g != 0 && FT_Load_Glyph(color_->face, g, FT_LOAD_COLOR) == 0) {
            FT_GlyphSlot slot = color_->face->glyph;
            if (slot->format != FT_GLYPH_FORMAT_BITMAP) FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && bm.width > 0 && bm.rows > 0) {
                Strike s;
                s.width = static_cast<int>(bm.width);
                s.height = static_cast<int>(bm.rows);
                s.bgra.resize(static_cast<std::size_t>(s.width) * s.height * 4);
                for (int y = 0; y < s.height; ++y) {
                    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
                    std::copy(row, row + s.width * 4, s.bgra.begin() + static_cast<std::ptrdiff_t>(y) * s.width * 4);
                }
                s.left = static_cast<float>(slot->bitmap_left);
                s.top = static_cast<float>(slot->bitmap_top);
                s.advance = static_cast<float>(slot->advance.x) / 64.0f;
                s.ppem = static_cast<float>(color_->face->size->metrics.y_ppem);
                if (s.ppem <= 0) s.ppem = static_cast<float>(s.height);
                result = std::move(s);
            }
        }
        auto [pos, _] = strikes_.emplace(seq, std::move(result));
        return pos->second ? &*pos->second : nullptr;
    }

    // Box filter over premultiplied pixels, then back to straight alpha.
    static Picture scale(const Strike& s, float em) {
        const float k = em / s.ppem;
        Picture p;
        p.colored = true;
        p.width = std::max(1, static_cast<int>(std::lround(s.width * k)));
        p.height = std::max(1, static_cast<int>(std::lround(s.height * k)));
        p.left = s.left * k;
        p.top = s.top * k;
        p.advance = std::max(s.advance * k, static_cast<float>(p.width)) + 1.0f;
        p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
        const float fx = static_cast<float>(s.width) / p.width, fy = static_cast<float>(s.height) / p.height;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const int x0 = static_cast<int>(x * fx), x1 = std::max(x0 + 1, static_cast<int>((x + 1) * fx));
                const int y0 = static_cast<int>(y * fy), y1 = std::max(y0 + 1, static_cast<int>((y + 1) * fy));
                double b = 0, g = 0, r = 0, a = 0;
                int n = 0;
                for (int sy = y0; sy < std::min(y1, s.height); ++sy)
                    for (int sx = x0; sx < std::min(x1, s.width); ++sx, ++n) {
                        const unsigned char* px = &s.bgra[(static_cast<std::size_t>(sy) * s.width + sx) * 4];
                        b += px[0], g += px[1], r += px[2], a += px[3];
                    }
                if (n == 0 || a <= 0) continue;
                const auto straight = [&](double c) {
                    return static_cast<int>(std::clamp(std::lround(c * 255.0 / a), 0L, 255L));
                };
                p.pixels[static_cast<std::size_t>(y) * p.width + x] =
                    IM_COL32(straight(r), straight(g), straight(b), static_cast<int>(std::lround(a / n)));
            }
        }
        return p;
    }

    // One-colour outline from Symbola; ImGui tints it with the text colour.
    Picture outline(const std::u32string& seq, float em) {
        Picture p;
        const FT_UInt g = mono_glyph(seq);
        if (g == 0) return p;
        FT_Set_Pixel_Sizes(mono_->face, 0, static_cast<FT_UInt>(std::max(1L, std::lround(em))));
        if (FT_Load_Glyph(mono_->face, g, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return p;
        FT_GlyphSlot slot = mono_->face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return p;
        p.width = static_cast<int>(bm.width);
        p.height = static_cast<int>(bm.rows);
        p.left = static_cast<float>(slot->bitmap_left);
        p.top = static_cast<float>(slot->bitmap_top);
        p.advance = static_cast<float>(slot->advance.x) / 64.0f + 1.0f;
        p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels[static_cast<std::size_t>(y) * p.width + x] =
                    IM_COL32(255, 255, 255, bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x]);
        return p;
    }

    Library lib_;
    std::unique_ptr<Face> color_, mono_;
    std::map<std::u32string, std::optional<Strike>> strikes_;
};

// --- the atlas -----------------------------------------------------------------------------

// The characters baked: Latin with the Turkish letters, punctuation, arrows, blocks and
// shapes, every character of the catalogue, and the symbols the code writes itself (log
// marks, the theme button). Whole symbol blocks in every size would make a texture of
// hundreds of megabytes for characters no text uses.
const char kCodeSymbols[] =
    "▶✓✗⚠❌✅☀➕✔✕✖✘➔➜←→↑↓↩↪↳⇒•·…–—‹›«»−×÷±≤≥≠°²³µΩ™©®☐☑☒★☆⚙⚡⛔❓❗❎➖⬅⬆⬇⭐⏳⌛⏱⏸⏹"
    "▲▼◀►●○◆◇■□▪▫";

// Computed for every build: characters the texts met since the last one join the set.
std::shared_ptr<std::vector<ImWchar>> glyph_ranges() {
    // Not DEL and the C1 controls: the glyph layer's stand-ins live there.
    static const ImWchar base[] = {0x0020, 0x007E, 0x00A0, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F,
                                   0x2190, 0x21FF, 0x2580, 0x25FF, 0xFFFD, 0xFFFD, 0};
    ImFontGlyphRangesBuilder b;
    b.AddRanges(base);
    b.AddText(kCodeSymbols);
    for (const char* locale : {"en", "tr"})
        for (const std::string& key : i18n::keys_for(locale))
            if (auto t = try_translate(locale, key)) b.AddText(t->data(), t->data() + t->size());
    for (char32_t c : glyphs::extra_bmp()) b.AddChar(static_cast<ImWchar>(c));
    // The emoji presentation selector after some symbols: `glyphs::display` drops it, and a
    // glyph up there would stretch every face's index for nothing.
    b.UsedChars[0xFE0F >> 5] &= ~(1u << (0xFE0F & 31));
    ImVector<ImWchar> built;
    b.BuildRanges(&built);
    return std::make_shared<std::vector<ImWchar>>(built.begin(), built.end());
}

// One flag per BMP code point the ranges hold.
std::vector<bool> baked_set(const std::vector<ImWchar>& ranges) {
    std::vector<bool> set(0x10000, false);
    for (std::size_t i = 0; i + 1 < ranges.size() && ranges[i] != 0; i += 2)
        for (unsigned c = ranges[i]; c <= ranges[i + 1]; ++c) set[c] = true;
    return set;
}

constexpr unsigned kBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;

// ImGui's AddFont copies the font data of every entry the atlas does not own: with every size
// and weight merging its fallbacks again, that is dozens of copies of the same few files. The
// entry is handed over as owned, so that nothing is copied, and then marked as not owned: the
// installed plan holds the one copy of each file that every size shares, for as long as the
// atlas points into it.
ImFont* add_shared(ImFontAtlas& atlas, const ImFontConfig& cfg) {
    ImFontConfig handed = cfg;
    handed.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFont(&handed);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

ImFont* add_face(ImFontAtlas& atlas, const ImWchar* ranges, const FontFile& base, const std::vector<FontFile>& extras,
                 float size, unsigned base_flags) {
    ImFontConfig cfg;
    cfg.FontData = const_cast<unsigned char*>(base.bytes->data());
    cfg.FontDataSize = static_cast<int>(base.bytes->size());
    cfg.SizePixels = size;
    cfg.GlyphRanges = ranges;
    cfg.FontBuilderFlags = kBuilderFlags | base_flags;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%.28s %.0fpx", base.path.substr(base.path.rfind('/') + 1).c_str(), size);
    ImFont* font = add_shared(atlas, cfg);
    for (const FontFile& extra : extras) {
        if (!extra || extra.path == base.path) continue;
        ImFontConfig m = cfg;
        m.FontData = const_cast<unsigned char*>(extra.bytes->data());
        m.FontDataSize = static_cast<int>(extra.bytes->size());
        m.FontBuilderFlags = kBuilderFlags;
        m.MergeMode = true;
        add_shared(atlas, m);
    }
    return font;
}

// U+FFFD is what a face draws for anything it cannot. Under its own code point it would
// stretch the face's glyph index (two tables as long as the highest code point) to the top of
// the BMP for one glyph. Moved to the glyph layer's low stand-in and made the fallback, it is
// still what U+FFFD shows, as does every character the index does not reach.
void keep_replacement_low(ImFont& font) {
    for (ImFontGlyph& g : font.Glyphs) {
        if (g.Codepoint != 0xFFFD) continue;
        g.Codepoint = glyphs::kReplacementStandIn;
        font.FallbackChar = static_cast<ImWchar>(glyphs::kReplacementStandIn);
        font.BuildLookupTable();
        return;
    }
}

struct PendingPicture {
    int rect = -1;
    ImFont* font = nullptr;
    char32_t stand_in = 0;
    Picture picture;
};

// Our own state: the plan whose bytes the atlas points into, and the faces baked from it.
struct Installed {
    Plan plan;
    Faces faces;
    std::size_t generation = 0;
};

Installed& installed() {
    static Installed i;
    return i;
}

}  // namespace

const std::vector<std::string>& candidate_paths() {
    static const std::vector<std::string> paths = {
        "/usr/share/fonts/exo-2/Exo2-Medium.ttf",
        "/usr/share/fonts/exo-2/Exo2-Regular.ttf",
        "/usr/share/fonts/google-exo2/Exo2-Medium.ttf",
        "/usr/share/fonts/google-exo2/Exo2-Regular.ttf",
        "/usr/share/fonts/exo-1/Exo2-Medium.ttf",
        "/usr/share/fonts/exo-1/Exo-Medium.otf",
        "/usr/share/fonts/exo-1/Exo-Regular.otf",
        "/usr/share/fonts/truetype/exo2/Exo2-Medium.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
    };
    return paths;
}

std::optional<std::vector<unsigned char>> read_whole(const std::string& path) {
    // Sized up front: growing a vector byte by byte held up to twice the file for a while.
    // Only regular files: a directory opens as a stream and reports a nonsense size.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (in.bad()) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(in.gcount()));  // a file that shrank meanwhile
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool is_usable(const std::vector<unsigned char>& bytes) {
    Library lib;
    Face f(lib.lib, bytes);
    if (!f || !FT_IS_SCALABLE(f.face) || FT_Select_Charmap(f.face, FT_ENCODING_UNICODE) != 0) return false;
    const FT_UInt a = FT_Get_Char_Index(f.face, 'A');
    if (a == 0 || FT_Set_Pixel_Sizes(f.face, 0, 16) != 0) return false;
    return FT_Load_Glyph(f.face, a, FT_LOAD_RENDER) == 0 && f.face->glyph->bitmap.rows > 0;
}

FontFile first_usable(const std::vector<std::string>& paths) { return FileCache{}.first_usable(paths); }

std::string bold_sibling(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::size_t end = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path.size() : dot;
    std::string stem = path.substr(0, end);
    for (const char* weight : {"-Regular", "-Medium"}) {
        const std::string w = weight;
        if (stem.size() > w.size() && stem.compare(stem.size() - w.size(), w.size(), w) == 0) {
            stem.resize(stem.size() - w.size());
            break;
        }
    }
    return stem + "-Bold" + path.substr(end);
}

Plan make_plan(const Sources& s) {
    Plan plan;
    FileCache files;
    plan.regular = files.first_usable(s.candidates);
    if (!plan.regular) plan.regular = files.first_usable(s.fallbacks);
    if (!plan.regular) return plan;

    plan.bold = files.first_usable({bold_sibling(plan.regular.path)});
    FontFile symbols = files.first_usable({s.symbols_regular});
    FontFile symbols_bold = files.first_usable({s.symbols_bold});
    FontFile symbola = files.first_usable({s.symbola});
    plan.regular_extras = {symbols, symbola};
    plan.bold_extras = {symbols_bold ? symbols_bold : symbols, symbola};
    plan.mono = files.first_usable({s.mono});
    if (FontFile emoji = load(s.color_emoji); emoji && is_color_emoji_font(*emoji.bytes)) plan.color_emoji = emoji;
    plan.mono_emoji = symbola;
    return plan;
}

bool build(ImFontAtlas& atlas, const Plan& plan, Faces& faces) {
    atlas.Clear();
    faces = Faces{};
    if (!plan.regular) {
        std::fprintf(stderr, "molvar: no usable font file found; Turkish letters will not show\n");
        atlas.FontBuilderIO = nullptr;
        ImFont* f = atlas.AddFontDefault();
        faces.regular.assign(std::size(kSizes), f);
        faces.strong.assign(std::size(kSizes), f);
        faces.mono = f;
        return false;
    }
    faces.ranges = glyph_ranges();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = kBuilderFlags;
    // The texture as high as the packed glyphs need, not the next power of two: megabytes of
    // texture memory that would stay empty.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    const FontFile& bold = plan.bold ? plan.bold : plan.regular;
    const unsigned bold_flags = plan.bold ? 0u : static_cast<unsigned>(ImGuiFreeTypeBuilderFlags_Bold);
    const FontFile& mono = plan.mono ? plan.mono : plan.regular;
    std::vector<FontFile> mono_extras = plan.regular_extras;
    mono_extras.insert(mono_extras.begin(), plan.regular);

    // Body first: ImGui's first font is its default until we say otherwise.
    std::vector<float> order(std::begin(kSizes), std::end(kSizes));
    std::stable_partition(order.begin(), order.end(), [](float s) { return s == kBodySize; });
    std::map<float, ImFont*> regular, strong;
    std::vector<std::pair<ImFont*, float>> em_of;  // font, its em in pixels
    for (float size : order) {
        regular[size] = add_face(atlas, faces.ranges->data(), plan.regular, plan.regular_extras, size, 0);
        em_of.emplace_back(regular[size], em_pixels(plan.regular, size));
    }
    for (float size : order) {
        strong[size] = add_face(atlas, faces.ranges->data(), bold, plan.bold_extras, size, bold_flags);
        em_of.emplace_back(strong[size], em_pixels(bold, size));
    }
    faces.mono = add_face(atlas, faces.ranges->data(), mono, mono_extras, kMonoSize, 0);
    em_of.emplace_back(faces.mono, em_pixels(mono, kMonoSize));

    // The glyph layer's pictures: one custom glyph per face and symbol.
    PictureSource source(plan);
    std::vector<PendingPicture> pending;
    for (const glyphs::Entry& e : glyphs::entries()) {
        if (!source.has(e.sequence)) {
            faces.missing.push_back(e.code_point);
            continue;
        }
        for (const auto& [font, em] : em_of) {
            PendingPicture p{-1, font, e.code_point, source.render(e.sequence, em)};
            if (p.picture.width == 0) continue;
            p.rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(e.code_point),
                                                  p.picture.width, p.picture.height, p.picture.advance,
                                                  ImVec2(p.picture.left, 0));
            pending.push_back(std::move(p));
        }
    }

    if (!atlas.Build()) {
        std::fprintf(stderr, "molvar: the font atlas could not be built; using ImGui's own font\n");
        atlas.Clear();
        atlas.FontBuilderIO = nullptr;
        ImFont* f = atlas.AddFontDefault();
        faces = Faces{};
        faces.regular.assign(std::size(kSizes), f);
        faces.strong.assign(std::size(kSizes), f);
        faces.mono = f;
        return false;
    }

    unsigned char* tex = nullptr;
    int tex_w = 0, tex_h = 0;
    atlas.GetTexDataAsRGBA32(&tex, &tex_w, &tex_h);
    auto* texels = reinterpret_cast<ImU32*>(tex);
    for (const PendingPicture& p : pending) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
        if (!r || !r->IsPacked()) continue;
        for (int y = 0; y < p.picture.height; ++y)
            std::copy_n(&p.picture.pixels[static_cast<std::size_t>(y) * p.picture.width], p.picture.width,
                        &texels[static_cast<std::size_t>(r->Y + y) * tex_w + r->X]);
        // Now the face's ascent is known: stand the picture on the baseline like a letter.
        for (ImFontGlyph& g : p.font->Glyphs) {
            if (g.Codepoint != p.stand_in) continue;
            g.Y0 = p.font->Ascent - p.picture.top;
            g.Y1 = g.Y0 + static_cast<float>(p.picture.height);
            g.Colored = p.picture.colored ? 1 : 0;
        }
    }

    for (ImFont* font : atlas.Fonts) keep_replacement_low(*font);

    for (float size : kSizes) {
        faces.regular.push_back(regular[size]);
        faces.strong.push_back(strong[size]);
    }
    return true;
}

void install(const Sources& sources) {
    ImGuiIO& io = ImGui::GetIO();
    Plan plan = make_plan(sources);
    Faces faces;
    build(*io.Fonts, plan, faces);
    // The pictures are in the atlas now; the emoji font is not one of its faces.
    plan.color_emoji = {};
    Installed& i = installed();
    i.plan = std::move(plan);  // after the rebuild: the old atlas pointed into the old bytes
    i.faces = std::move(faces);
    i.generation = glyphs::generation();
    glyphs::set_missing(i.faces.missing);
    if (i.faces.ranges) glyphs::set_baked(baked_set(*i.faces.ranges));
    io.FontDefault = nearest(kBodySize, false);
}

void release_build_data() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.ClearTexData();
    atlas.ClearInputData();
    installed().plan = Plan{};  // nothing points into the files any more
}

ImFont* nearest(float size, bool strong) {
    const auto& list = strong ? installed().faces.strong : installed().faces.regular;
    if (list.empty()) return nullptr;
    std::size_t best = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        if (std::abs(kSizes[i] - size) <= std::abs(kSizes[best] - size)) best = i;
    return list[best];
}

ImFont* monospace() { return installed().faces.mono; }

std::size_t installed_generation() { return installed().generation; }

}  // namespace fonts
