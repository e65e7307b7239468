// The branding file: schema, defaults, search order, trust, URIs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "branding.h"

namespace fs = std::filesystem;

namespace {

// Feeds the parser with text held in memory and the loader with real files. The parse tests
// compare the resulting config or error text. The search tests use this fixture, which makes a
// fresh directory the working directory, because load_for_lang finds branding files there by
// relative name. The working directory belongs to the whole process, so whoever changes it, this
// fixture or the URI test, has to put it back for the tests that follow.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/molvar-branding-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before deleting it; otherwise the process would stand in a removed
        // directory and the next fs::current_path() would throw.
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode changes. The explicit chmod makes the mode exact: the umask would usually strip
        // the write bits that a 0666 file needs here.
        std::ofstream(name, std::ios::binary) << text;
        ::chmod(name.c_str(), mode);
    }
    fs::path dir_, old_;
};

TEST(Branding, EmptyFileEqualsBuiltIn) {
    auto r = branding::parse("");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.config, BrandingConfig{});
    EXPECT_EQ(r.config.general.title, "MOLVAR Installation Tool");
    EXPECT_EQ(r.config.slides.interval_secs, 0u);
    EXPECT_EQ(r.config.oem.default_hostname, "");
    // Unknown tables and keys are ignored and not refused. Keys are case-sensitive, so "Title"
    // leaves the built-in title in place.
    EXPECT_EQ(branding::parse("[unknown]\nx = 1\n[general]\nTitle = \"x\"\n").config, BrandingConfig{});
}

// A section that is present but lacks a key gets other defaults than a missing section:
// interval_secs is 6 under a bare [slides] header but 0 without one.
TEST(Branding, SectionDefaults) {
    auto r = branding::parse("[slides]\n[oem]\n[general]\ntitle = \"T\"\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.config.slides.interval_secs, 6u);
    EXPECT_EQ(r.config.oem.default_hostname, "vorna-oem");
    EXPECT_EQ(r.config.general.title, "T");
    EXPECT_EQ(r.config.general.logo_dark, "assets/vorna-logo-dark.png");
}

TEST(Branding, FullFile) {
    auto r = branding::parse(R"(
[general]
title = "Acme"
logo_dark = "/opt/d.png"
[slides]
interval_secs = 9
icons = { a = "/x/a.png", b = "b.png" }
[[slides.items]]
icon = "a"
title = "One"
description = "First"
[[slides.items]]
icon = "b"
title = "Two"
description = "Second"
desktop = "gnome"
[oem]
enabled = true
skip_steps = ["network"]
default_username = "oem"
default_password = "pw"
)");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.config.general.title, "Acme");
    EXPECT_EQ(r.config.slides.interval_secs, 9u);
    ASSERT_EQ(r.config.slides.items.size(), 2u);
    // desktop may be left out of an item and is then empty, whereas an item without a title is
    // refused.
    EXPECT_EQ(r.config.slides.items[0].desktop, "");
    EXPECT_EQ(r.config.slides.items[1].desktop, "gnome");
    EXPECT_EQ(r.config.slides.icons.at("b"), "b.png");
    EXPECT_TRUE(r.config.oem.enabled);
    EXPECT_EQ(r.config.oem.skip_steps, std::vector<std::string>{"network"});
    EXPECT_EQ(r.config.oem.default_hostname, "vorna-oem");
}

TEST(Branding, RejectedFiles) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[slides]\ninterval_secs = \"6\"\n", "invalid type: string \"6\", expected u64"},
        {"[oem]\nenabled = \"yes\"\n", "invalid type"},
        {"[slides]\ninterval_secs = -1\n", "invalid value: integer `-1`, expected u64"},
        {"general = 5\n", "expected struct GeneralConfig"},
        {"[[slides.items]]\nicon = \"a\"\ndescription = \"d\"\n", "missing field `title`"},
        {"[slides]\nitems = [[\"a\", \"b\"]]\n", "invalid length 2, expected struct SlideItem with 4 elements"},
        {"[general]\ntitle = \"a\"\ntitle = \"b\"\n", "TOML parse error at line 3"},
        {"[general\n", "TOML parse error at line 1"},
    };
    for (const auto& c : cases) {
        auto r = branding::parse(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        // Only a part of the message is compared, so a row can pin the line number or the type
        // without the whole text.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.text << " gave: " << r.error;
        EXPECT_EQ(r.error.back(), '\n');
    }
}

TEST_F(InTempDir, SearchUsesFirstUsableFileAlone) {
    if (fs::exists("/etc/molvar") || fs::exists("/usr/share/molvar")) GTEST_SKIP() << "this machine has branding files";
    write("branding_tr.toml", "[general\n");  // broken: reported, then skipped
    write("branding.toml", "[general]\ntitle = \"General\"\n[oem]\nenabled = true\n");
    testing::internal::CaptureStderr();
    auto b = BrandingConfig::load_for_lang("tr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.general.title, "General");
    EXPECT_EQ(err.rfind("[branding] branding_tr.toml: TOML parse error at line 1", 0), 0u) << err;
    // The search starts at 1 to step over the expected report at position 0; any further hit would
    // be a second report.
    EXPECT_EQ(err.find("[branding]", 1), std::string::npos) << "only one report: " << err;

    // branding.toml from above is still there, so falling through or merging would show up as the
    // title "General" or as enabled OEM mode.
    write("branding_en.toml", "");
    EXPECT_EQ(BrandingConfig::load_for_lang("en"), BrandingConfig{});  // empty file wins, nothing merged
}

TEST_F(InTempDir, SkipsUnreadableAndUntrustedFiles) {
    if (fs::exists("/etc/molvar") || fs::exists("/usr/share/molvar")) GTEST_SKIP() << "this machine has branding files";
    write("branding_tr.toml", std::string("[general]\ntitle = \"\xff\"\n"));  // not UTF-8: silent
    // Were this file read, enabled and the password would differ from the built-in values, so the
    // comparison below shows that nothing of it was used.
    write("branding.toml", "[oem]\nenabled = true\ndefault_password = \"s3cret-sentinel\"\n", 0666);
    testing::internal::CaptureStderr();
    auto b = BrandingConfig::load_for_lang("tr");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b, BrandingConfig{});
    EXPECT_EQ(err, "[branding] branding.toml: writable by group or others; skipped\n");
    EXPECT_EQ(err.find("s3cret-sentinel"), std::string::npos);

    // The report on branding.toml comes again in this second load, which shows that the search
    // went on past the directory.
    fs::create_directory("branding_en.toml");  // a directory: silent
    testing::internal::CaptureStderr();
    BrandingConfig::load_for_lang("en");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[branding] branding.toml: writable by group or others; skipped\n");
}

TEST(Branding, FileUris) {
    EXPECT_EQ(path_to_file_uri("file:///a.png"), "file:///a.png");
    EXPECT_EQ(path_to_file_uri("https://x/a.png"), "https://x/a.png");
    EXPECT_EQ(path_to_file_uri("httpfoo.png"), "httpfoo.png");
    EXPECT_EQ(path_to_file_uri("/usr/a.png"), "file:///usr/a.png");
    // Relative paths are resolved against the working directory at the time of the call. Starting
    // at "/" covers the joint, which must not give a double slash.
    auto old = fs::current_path();
    fs::current_path("/");
    EXPECT_EQ(path_to_file_uri("assets/a.png"), "file:///assets/a.png");
    fs::current_path("/tmp");
    EXPECT_EQ(path_to_file_uri("assets/a.png"), "file:///tmp/assets/a.png");
    // The path is joined as text and not normalised, so "./" stays in the URI.
    EXPECT_EQ(path_to_file_uri("./a.png"), "file:///tmp/./a.png");
    EXPECT_EQ(path_to_file_uri(""), "file:///tmp/");
    auto uris = slide_icon_uris({{"a", "/x.png"}, {"b", "file:///y.png"}});
    EXPECT_EQ(uris.at("a"), "file:///x.png");
    EXPECT_EQ(uris.at("b"), "file:///y.png");
    // EXPECT failures do not leave the test, so this is reached even when a comparison above
    // fails.
    fs::current_path(old);
}

}  // namespace
