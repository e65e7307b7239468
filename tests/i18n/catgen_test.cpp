// The build's catalogue gate: catgen refuses every kind of broken row and writes the rest
// byte for byte into the generated table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/process.h"

namespace {

namespace fs = std::filesystem;

// catgen is built next to the program in the same build directory.
fs::path catgen_path() { return fs::path(MOLVAR_BINARY).parent_path() / "catgen"; }

// catgen demands these three rows in every run, so tests about something else append them to avoid
// an unrelated refusal. The two adjacent tabs leave the English column empty.
const std::string kTurkishOnlyRows =
    "job_setup_lvm\t\tLVM yapılandırılıyor\n"
    "job_display_manager\t\tGörüntü yöneticisi yapılandırılıyor\n"
    "job_netinstall\t\tEk paketler kuruluyor\n";

// Gives each test an empty directory of its own, and helpers that write input files and run the
// real catgen program on them.
class Catgen : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before dir_ is set. TearDown still runs after a skip and
        // recognises that case by the empty path.
        if (!fs::exists(catgen_path())) GTEST_SKIP() << "catgen not found at " << catgen_path();
        // The process id and the test name keep tests that run at the same time apart. The removal
        // below clears what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("molvar-catgen-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code, a failed clean-up is ignored instead of throwing out of TearDown.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    fs::path write(const std::string& name, const std::string& content) {
        auto p = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the content is complete
        // on disk before catgen starts. An existing file of that name is overwritten.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // What one run left behind. generated is empty when no output file could be read.
    struct Outcome {
        int exit_code;
        std::string err;
        std::string generated;
    };

    // catgen takes the output path first and then the inputs in order. The output path is the same
    // for every run of a test, so after a refused run generated may hold an earlier result; the
    // refusal tests look only at exit_code and err.
    Outcome run(const std::vector<fs::path>& files) {
        std::vector<std::string> args = {(dir_ / "out.cpp").string()};
        for (const auto& f : files) args.push_back(f.string());
        auto r = sys::run_process(catgen_path().string(), args);
        EXPECT_TRUE(r.started) << r.start_error;
        std::ifstream in(dir_ / "out.cpp", std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return {r.exit_code, r.err, ss.str()};
    }

    fs::path dir_;
};

TEST_F(Catgen, AcceptsAGoodCatalogueAndKeepsTextsExact) {
    auto a = write("a.tsv",
                   "# comment line\n"
                   "\n"
                   "next\tNext →\tİleri →\r\n"
                   "plan_root_suffix\t (root)\t (kök)\n"
                   "quote_test\tSay \"hi\" \\ there\tMerhaba\n" +
                       kTurkishOnlyRows);
    auto b = write("b.tsv", "check_ram_pass\t%{mb} MB RAM available.\t%{mb} MB RAM mevcut.\n");
    auto out = run({a, b});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // Three ordinary rows and three Turkish-only rows in a.tsv plus one in b.tsv make 7. The
    // comment line and the blank line do not count.
    EXPECT_NE(out.generated.find("kCatalogueSize = 7;"), std::string::npos) << out.generated;
    // Non-ASCII bytes go out as octal escapes, so the compiler cannot reinterpret them.
    EXPECT_NE(out.generated.find("\"Next \\342\\206\\222\""), std::string::npos) << out.generated;
    EXPECT_NE(out.generated.find("\" (root)\""), std::string::npos);
    // The quotes and the backslash of the text must come out escaped, or the generated literal
    // would end early or change its meaning.
    EXPECT_NE(out.generated.find("\"Say \\\"hi\\\" \\\\ there\""), std::string::npos) << out.generated;
    // An empty English column becomes a null pointer, which keeps "no text" distinct from an empty
    // text.
    EXPECT_NE(out.generated.find("{\"job_setup_lvm\", nullptr, "), std::string::npos);
}

TEST_F(Catgen, RefusesBrokenRows) {
    struct Case {
        const char* what;
        std::string rows;
        const char* message;
    };
    // Each case breaks one rule. In the UTF-8 cases, 0xFF never occurs in valid text, C0 AF is a
    // two-byte spelling of '/', and C4 opens a two-byte character whose second byte is missing.
    const std::vector<Case> cases = {
        {"two columns", "next\tNext →\n", "exactly three columns"},
        {"four columns", "next\tNext\tİleri\textra\n", "exactly three columns"},
        {"missing Turkish", "next\tNext →\t\n", "missing Turkish text for 'next'"},
        {"missing English", "next\t\tİleri →\n", "missing English text for 'next'"},
        {"placeholders differ", "check_ram_pass\t%{mb} MB\t%{size} MB\n", "placeholders differ"},
        {"placeholder only in one language", "check_ram_pass\t%{mb} MB\tMB\n", "placeholders differ"},
        {"uppercase key", "Next\tNext\tİleri\n", "malformed key 'Next'"},
        {"key with a blank", "next key\tNext\tİleri\n", "malformed key"},
        {"duplicate key in one file", "next\tNext\tİleri\nnext\tNext\tİleri\n", "duplicate key 'next'"},
        {"invalid UTF-8", "next\tNext \xff\tİleri\n", "not valid UTF-8"},
        {"overlong UTF-8", "next\tNext \xc0\xaf\tİleri\n", "not valid UTF-8"},
        {"truncated UTF-8", "next\tNext\tİler\xc4\n", "not valid UTF-8"},
        {"English for a Turkish-only key", "job_netinstall\tExtra packages\tEk paketler\n",
         "'job_netinstall' is Turkish-only"},
    };
    for (const auto& c : cases) {
        // For the job_netinstall case the full block would add that key a second time, so only the
        // other two rows are appended.
        std::string content = c.rows;
        // Keep the Turkish-only rows valid unless the case is about one of them.
        if (c.rows.rfind("job_netinstall", 0) == 0)
            content += "job_setup_lvm\t\tLVM yapılandırılıyor\njob_display_manager\t\tGörüntü yöneticisi\n";
        else
            content += kTurkishOnlyRows;
        auto f = write("case.tsv", content);
        auto out = run({f});
        EXPECT_NE(out.exit_code, 0) << c.what;
        EXPECT_NE(out.err.find(c.message), std::string::npos) << c.what << ": " << out.err;
        EXPECT_NE(out.err.find("case.tsv:1"), std::string::npos) << c.what << ": " << out.err;
    }
}

TEST_F(Catgen, RefusesAKeyDuplicatedAcrossFiles) {
    auto a = write("a.tsv", "next\tNext →\tİleri →\n" + kTurkishOnlyRows);
    auto b = write("b.tsv", "# another area\nnext\tNext\tİleri\n");
    auto out = run({a, b});
    EXPECT_NE(out.exit_code, 0);
    EXPECT_NE(out.err.find("b.tsv:2: duplicate key 'next' (first at "), std::string::npos) << out.err;
}

TEST_F(Catgen, RequiresTheTurkishOnlyJobNames) {
    auto a = write("a.tsv", "next\tNext →\tİleri →\njob_setup_lvm\t\tLVM yapılandırılıyor\n");
    auto out = run({a});
    EXPECT_NE(out.exit_code, 0);
    // Both absent names are expected from a single run, so catgen must not stop at the first one.
    EXPECT_NE(out.err.find("'job_display_manager' is missing"), std::string::npos) << out.err;
    EXPECT_NE(out.err.find("'job_netinstall' is missing"), std::string::npos) << out.err;
}

TEST_F(Catgen, RefusesAnUnreadableFile) {
    auto out = run({dir_ / "does-not-exist.tsv"});
    EXPECT_NE(out.exit_code, 0);
    EXPECT_NE(out.err.find("cannot be read"), std::string::npos) << out.err;
}

}  // namespace
