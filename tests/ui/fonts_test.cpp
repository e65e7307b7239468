// Font files, the atlas and the glyph layer, built without a GPU.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/glyphs.h"

namespace fs = std::filesystem;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("molvar-fonts-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string copy_of(const std::string& from, const std::string& name) {
        const fs::path p = dir_ / name;
        fs::copy_file(from, p);
        return p.string();
    }
    fs::path dir_;
};

TEST_F(FontFiles, PickSkipsUnreadableAndUnusableFiles) {
    std::string real;
    {
        std::ifstream in(kDejaVu, std::ios::binary);
        real.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::create_directories(dir_ / "a-directory.ttf");
    const std::vector<std::string> candidates = {
        (dir_ / "missing.ttf").string(),
        (dir_ / "a-directory.ttf").string(),
        write("empty.ttf", ""),
        write("text.ttf", "this is not a font\n"),
        // A real header with the tables cut away: FreeType may open it, but it draws nothing.
        write("truncated.ttf", real.substr(0, 2048)),
        copy_of(kDejaVu, "good.ttf"),
        copy_of(kDejaVu, "second.ttf"),
    };
    const fonts::FontFile picked = fonts::first_usable(candidates);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked.path, candidates[5]);
    EXPECT_EQ(picked.bytes->size(), real.size());

    for (std::size_t i = 0; i < 5; ++i) {
        auto bytes = fonts::read_whole(candidates[i]);
        EXPECT_TRUE(!bytes || !fonts::is_usable(*bytes)) << candidates[i];
    }
    EXPECT_FALSE(fonts::read_whole(candidates[0]).has_value());
    EXPECT_FALSE(fonts::read_whole(candidates[1]).has_value());
}

TEST_F(FontFiles, PlanFallsBackToDejaVuAndFindsBold) {
    fonts::Sources s;
    s.candidates = {write("broken.ttf", "not a font"), (dir_ / "missing.ttf").string()};
    fonts::Plan plan = fonts::make_plan(s);
    ASSERT_TRUE(plan.regular);
    EXPECT_EQ(plan.regular.path, kDejaVu);
    if (fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")) {
        EXPECT_EQ(plan.bold.path, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    }

    // Only the last candidate present: it becomes the font.
    s.candidates = {(dir_ / "missing.ttf").string(), copy_of(kDejaVu, "DejaVuSans.ttf")};
    plan = fonts::make_plan(s);
    EXPECT_EQ(plan.regular.path, s.candidates[1]);
    EXPECT_FALSE(plan.bold);  // no sibling bold file there: the regular one is emboldened
}

TEST_F(FontFiles, NothingUsableStillGivesFaces) {
    const std::string broken = write("broken.ttf", "not a font");
    fonts::Sources s;
    s.candidates = {broken};
    s.fallbacks = {broken, (dir_ / "missing.ttf").string()};
    s.symbols_regular = s.symbols_bold = s.symbola = s.mono = s.color_emoji = broken;
    const fonts::Plan plan = fonts::make_plan(s);
    EXPECT_FALSE(plan.regular);
    ImFontAtlas atlas;
    fonts::Faces faces;
    EXPECT_FALSE(fonts::build(atlas, plan, faces));
    ASSERT_EQ(faces.regular.size(), std::size(fonts::kSizes));
    EXPECT_NE(faces.regular[0], nullptr);
    EXPECT_NE(faces.mono, nullptr);
    EXPECT_TRUE(atlas.Build());
}

TEST(FontNames, BoldSibling) {
    EXPECT_EQ(fonts::bold_sibling("/a/DejaVuSans.ttf"), "/a/DejaVuSans-Bold.ttf");
    EXPECT_EQ(fonts::bold_sibling("/a/Exo2-Medium.ttf"), "/a/Exo2-Bold.ttf");
    EXPECT_EQ(fonts::bold_sibling("/a/NotoSans-Regular.ttf"), "/a/NotoSans-Bold.ttf");
    EXPECT_EQ(fonts::bold_sibling("/a.b/Font"), "/a.b/Font-Bold");
}

TEST(FontNames, CandidatesInOrder) {
    const auto& c = fonts::candidate_paths();
    ASSERT_EQ(c.size(), 11u);
    EXPECT_EQ(c.front(), "/usr/share/fonts/exo-2/Exo2-Medium.ttf");
    EXPECT_EQ(c[8], "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(c.back(), "/usr/share/fonts/TTF/DejaVuSans.ttf");
}

// --- the glyph layer ---------------------------------------------------------------------------

std::u32string code_points(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned int c = 0;
        const int len = ImTextCharFromUtf8(&c, s.c_str() + i, s.c_str() + s.size());
        out += static_cast<char32_t>(c);
        i += static_cast<std::size_t>(len > 0 ? len : 1);
    }
    return out;
}

TEST(Glyphs, DisplayMapsOnlyWhatImGuiCannotDraw) {
    EXPECT_EQ(glyphs::display("Türkçe İ ğ ş ▶ ✓ ✗ ⚠ ❌ ✅ ☀ ➕"), "Türkçe İ ğ ş ▶ ✓ ✗ ⚠ ❌ ✅ ☀ ➕");
    EXPECT_EQ(glyphs::display(""), "");
    // U+FE0F goes, the symbol stays.
    EXPECT_EQ(glyphs::display("⚠\uFE0F Uyarı"), "⚠ Uyarı");
    EXPECT_EQ(glyphs::display("🌙 Dark"), "\u0086 Dark");
    EXPECT_EQ(glyphs::display("🗑\uFE0F"), "\u008C");
    EXPECT_EQ(glyphs::display("🇹🇷 Türkçe"), "\u0096 Türkçe");
    EXPECT_EQ(glyphs::display("🇺🇸"), "\u0097");
    // A lone regional indicator reads as its letter.
    EXPECT_EQ(glyphs::display("\U0001F1F9x"), "Tx");
    // Malformed bytes pass through untouched.
    EXPECT_EQ(glyphs::display("a\xF0\x9F" "b"), "a\xF0\x9F" "b");
    // A C1 control is no character to show (and the stand-ins live there): U+FFFD instead.
    EXPECT_EQ(glyphs::display("a\u0086b\u009F ç"), "a\uFFFDb\uFFFD ç");
    EXPECT_EQ(glyphs::display("\u0085"), "\uFFFD");
    // Nothing above U+FFFF survives.
    for (char32_t c : code_points(glyphs::display("🌙🛟👁🙈🔒🌐🗑🔐🔄🔍📋🆘📂🔧💻📜🇹🇷🇺🇸")))
        EXPECT_TRUE(glyphs::is_stand_in(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Glyphs, NewSymbolIsRegisteredOnceAndAnnounced) {
    int announced = 0;
    glyphs::set_on_new_symbol([&] { ++announced; });
    const std::size_t before = glyphs::generation();
    const std::string a = glyphs::display("🦊");
    const std::string b = glyphs::display("🦊 again");
    glyphs::set_on_new_symbol(nullptr);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(glyphs::generation(), before + 1);
    const std::u32string cps = code_points(a);
    ASSERT_EQ(cps.size(), 1u);
    EXPECT_TRUE(glyphs::is_stand_in(cps[0]));
    EXPECT_GE(cps[0], glyphs::kFirstRuntimeStandIn);
    EXPECT_EQ(b.substr(0, a.size()), a);
}

// Symbols met at run time take the C1 stand-ins left after the fixed table, then the
// private-use area; never U+0085 (ImGui's ellipsis of last resort) nor U+FFFD's place.
TEST(Glyphs, StandInsRunFromTheC1ControlsIntoThePrivateUseArea) {
    std::vector<char32_t> given;
    for (char32_t c = 0x1F400; c < 0x1F440 && (given.empty() || given.back() < glyphs::kFirstPrivateUse); ++c)
        given.push_back(glyphs::stand_in(std::u32string(1, c)));
    ASSERT_GE(given.back(), glyphs::kFirstPrivateUse) << "the C1 stand-ins never ran out";
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_TRUE(glyphs::is_stand_in(given[i])) << std::hex << static_cast<unsigned>(given[i]);
        EXPECT_NE(given[i], 0x85u);
        EXPECT_NE(given[i], glyphs::kReplacementStandIn);
        if (given[i] < glyphs::kFirstPrivateUse) {
            EXPECT_GE(given[i], glyphs::kFirstRuntimeStandIn);
        }
        if (i > 0) {
            EXPECT_GT(given[i], given[i - 1]);
        }
    }
    // The fixed table sits below them, clear of U+0085.
    for (const glyphs::Entry& e : glyphs::entries()) {
        EXPECT_TRUE(glyphs::is_stand_in(e.code_point));
        EXPECT_NE(e.code_point, 0x85u);
    }
}

// Every symbol the texts use has a picture in every baked face, and the ordinary symbols and
// Turkish letters come from real fonts, not the fallback glyph.
TEST(Atlas, EverySymbolHasAGlyphInEveryFace) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    ImGui::CreateContext();
    const auto start = std::chrono::steady_clock::now();
    fonts::install();
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("atlas: %d x %d, built in %lld ms\n", ImGui::GetIO().Fonts->TexWidth, ImGui::GetIO().Fonts->TexHeight,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    std::vector<ImFont*> faces;
    for (float s : fonts::kSizes) {
        faces.push_back(fonts::nearest(s, false));
        faces.push_back(fonts::nearest(s, true));
        EXPECT_EQ(fonts::nearest(s, false)->FontSize, s);
    }
    faces.push_back(fonts::monospace());
    EXPECT_EQ(fonts::nearest(15.0f, false)->FontSize, 16.0f);  // ties go to the larger
    EXPECT_EQ(fonts::nearest(40.0f, true)->FontSize, 32.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 14.0f);

    const std::string listed = "🌙🛟👁🙈🔒🌐🗑🔐🔄🔍📋🆘📂🔧💻📜🇹🇷🇺🇸";
    const std::string bmp = "ÇçĞğİıÖöŞşÜü▶✓✗⚠❌✅☀➕✔➔←→↩↳−…–—‹›▲▼▂▄▆█Ω";
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (ImFont* f : faces) {
        ASSERT_NE(f, nullptr);
        for (char32_t c : code_points(glyphs::display(listed))) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(g, nullptr) << "U+" << std::hex << static_cast<unsigned>(c) << " in " << f->GetDebugName();
            EXPECT_TRUE(g->Visible);
            EXPECT_GT(g->X1 - g->X0, 2.0f);
            // The picture really is in the texture.
            const int x0 = static_cast<int>(g->U0 * w), x1 = static_cast<int>(g->U1 * w);
            const int y0 = static_cast<int>(g->V0 * h), y1 = static_cast<int>(g->V1 * h);
            int opaque = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) opaque += pixels[(static_cast<std::size_t>(y) * w + x) * 4 + 3] > 128;
            EXPECT_GT(opaque, 0) << "U+" << std::hex << static_cast<unsigned>(c) << " in " << f->GetDebugName();
        }
        for (char32_t c : code_points(bmp))
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << "U+" << std::hex << static_cast<unsigned>(c) << " in " << f->GetDebugName();
    }
    // A character no text was known to use is baked by the next build once a text shows it.
    ImFont* body = fonts::nearest(14, false);
    ASSERT_EQ(body->FindGlyphNoFallback(0x2656), nullptr);
    EXPECT_EQ(glyphs::display("♖ kale"), "♖ kale");
    ASSERT_FALSE(glyphs::extra_bmp().empty());
    EXPECT_EQ(glyphs::extra_bmp().back(), U'\u2656');
    EXPECT_NE(fonts::installed_generation(), glyphs::generation());
    fonts::install();
    EXPECT_NE(fonts::nearest(14, false)->FindGlyphNoFallback(0x2656), nullptr);
    const std::size_t settled = glyphs::generation();
    glyphs::display("♖");
    EXPECT_EQ(glyphs::generation(), settled);

    // The emoji font is installed here, so the flags are real flags, not letters.
    if (fs::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")) {
        EXPECT_FALSE(glyphs::is_missing(0x96));
        EXPECT_TRUE(fonts::nearest(14, false)->FindGlyphNoFallback(0x96)->Colored);
    }
    ImGui::DestroyContext();
}

// The atlas holds no copies of its own: every face and every fallback merged behind it reads
// one copy of each file. No face's glyph index reaches up into the private-use area while no
// symbol has a stand-in there, and U+FFFD still draws its own glyph, as does whatever the
// index does not reach.
TEST(Atlas, OneCopyOfEachFileAndShortIndexes) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    const fonts::Plan plan = fonts::make_plan();
    ASSERT_TRUE(plan.regular);
    // The same file in two roles is read once.
    for (const fonts::FontFile* extra : {&plan.regular_extras[0], &plan.regular_extras[1], &plan.mono_emoji})
        if (extra->path == plan.regular.path) {
            EXPECT_EQ(extra->bytes, plan.regular.bytes) << extra->path;
        }
    if (plan.bold && plan.bold_extras[0].path == plan.bold.path) {
        EXPECT_EQ(plan.bold_extras[0].bytes, plan.bold.bytes);
    }
    EXPECT_EQ(plan.regular_extras[1].bytes, plan.bold_extras[1].bytes);

    ImGui::CreateContext();
    fonts::install();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::set<const void*> buffers;
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        EXPECT_FALSE(cfg.FontDataOwnedByAtlas) << cfg.Name;
        buffers.insert(cfg.FontData);
    }
    EXPECT_GT(atlas.ConfigData.Size, 40);  // two dozen faces, most with fallbacks merged
    EXPECT_LE(buffers.size(), 5u);         // regular, bold, symbols, Symbola, monospace

    bool any_private_use = false;
    for (const glyphs::Entry& e : glyphs::entries()) any_private_use |= e.code_point >= glyphs::kFirstPrivateUse;
    for (ImFont* f : atlas.Fonts) {
        if (!any_private_use) {
            EXPECT_LT(f->IndexLookup.Size, 0xE000) << f->GetDebugName();
        }
        const ImFontGlyph* replacement = f->FindGlyph(0xFFFD);
        ASSERT_NE(replacement, nullptr);
        EXPECT_EQ(replacement, f->FallbackGlyph) << f->GetDebugName();
        EXPECT_NE(replacement, f->FindGlyphNoFallback('?')) << f->GetDebugName();
        EXPECT_TRUE(replacement->Visible);
        EXPECT_GT(replacement->X1 - replacement->X0, 2.0f);
        EXPECT_EQ(f->FindGlyph(0x4E00), replacement);  // a character nobody baked
    }
    ImGui::DestroyContext();
}

// Once the texture is uploaded the atlas lets go of its pixels and of the files; the faces go on
// drawing, and a later rebuild (a theme switch, a symbol met late) reads the files again.
TEST(Atlas, ReleasedBuildDataStillDraws) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    fonts::install();
    const ImFontGlyph* before = fonts::nearest(14, false)->FindGlyphNoFallback(U'ş');
    ASSERT_NE(before, nullptr);
    const float u0 = before->U0, advance = before->AdvanceX;

    fonts::release_build_data();
    ImFontAtlas& atlas = *io.Fonts;
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
    EXPECT_EQ(atlas.ConfigData.Size, 0);
    ASSERT_TRUE(atlas.IsBuilt());
    const auto draw = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushFont(fonts::nearest(18, true));
        ImGui::TextUnformatted(glyphs::display("Kurulum başarıyla tamamlandı 🌙 🇹🇷").c_str());
        ImGui::PopFont();
        ImGui::End();
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    };
    EXPECT_GT(draw(), 100);
    const ImFontGlyph* after = fonts::nearest(14, false)->FindGlyphNoFallback(U'ş');
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->U0, u0);
    EXPECT_EQ(after->AdvanceX, advance);
    EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr) << "a frame asked the atlas for its pixels again";

    // The next build reads the files again, and releasing its data again is fine.
    fonts::install();
    EXPECT_GT(atlas.ConfigData.Size, 40);
    EXPECT_NE(fonts::nearest(14, false)->FindGlyphNoFallback(0x86), nullptr);
    EXPECT_GT(draw(), 100);
    fonts::release_build_data();
    EXPECT_GT(draw(), 100);
    ImGui::DestroyContext();
}

}  // namespace
