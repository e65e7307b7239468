// Every key the code looks up must exist in the catalogue. The sources under src/ are scanned
// for literal keys handed to translate / try_translate, the job names (the "job_..." keys
// that jobs answer from name()) and the slideshow's keys; a key that no catalogue file holds
// makes the test fail with the file and line where it is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_keys.h"
#include "i18n/i18n.h"

namespace {

namespace fs = std::filesystem;

struct Use {
    std::string key;
    std::string where;  // file:line
};

bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool key_shaped(const std::string& s) {
    if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The source with comments blanked out (line breaks kept, so line numbers stay right) and a
// table of its string literals, raw strings included (long texts such as the licence are
// raw strings full of quotes).
struct Scanned {
    std::string code;  // comments replaced by spaces; literals kept
    struct Literal {
        std::size_t begin, end;  // positions of the quotes in `code`
        std::string text;        // contents, escapes left as written
    };
    std::vector<Literal> literals;
};

// Whether the quote at `quote` opens a raw string: R"( with an optional u8, u, U or L prefix.
bool raw_prefix(const std::string& c, std::size_t quote) {
    std::size_t b = quote;
    while (b > 0 && ident_char(c[b - 1])) --b;
    const std::string word = c.substr(b, quote - b);
    return word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
}

Scanned scan(const std::string& src) {
    Scanned s;
    s.code = src;
    std::string& c = s.code;
    for (std::size_t i = 0; i < c.size();) {
        if (c.compare(i, 2, "//") == 0) {
            while (i < c.size() && c[i] != '\n') c[i++] = ' ';
        } else if (c.compare(i, 2, "/*") == 0) {
            std::size_t end = c.find("*/", i + 2);
            end = end == std::string::npos ? c.size() : end + 2;
            for (; i < end; ++i)
                if (c[i] != '\n') c[i] = ' ';
        } else if (c[i] == '"' && raw_prefix(c, i)) {
            const std::size_t paren = c.find('(', i + 1);
            if (paren == std::string::npos) break;
            const std::string close = ")" + c.substr(i + 1, paren - i - 1) + "\"";
            std::size_t end = c.find(close, paren + 1);
            if (end == std::string::npos) end = c.size();
            s.literals.push_back({i, end + close.size() - 1, c.substr(paren + 1, end - paren - 1)});
            i = end + close.size();
        } else if (c[i] == '"' || c[i] == '\'') {
            const char quote = c[i];
            std::size_t j = i + 1;
            while (j < c.size() && c[j] != quote && c[j] != '\n') j += c[j] == '\\' ? 2 : 1;
            if (quote == '"') s.literals.push_back({i, j, c.substr(i + 1, j - i - 1)});
            i = j + 1;
        } else {
            ++i;
        }
    }
    return s;
}

int line_of(const std::string& code, std::size_t pos) {
    return 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(pos), '\n'));
}

// The end of the parenthesised argument list that opens at `open` (skipping literals).
std::size_t closing_paren(const Scanned& s, std::size_t open) {
    int depth = 0;
    auto lit = std::lower_bound(s.literals.begin(), s.literals.end(), open,
                                [](const Scanned::Literal& l, std::size_t p) { return l.begin < p; });
    for (std::size_t i = open; i < s.code.size(); ++i) {
        if (lit != s.literals.end() && i == lit->begin) {
            i = lit->end;
            ++lit;
            continue;
        }
        const char ch = s.code[i];
        if (ch == '\'') {  // a character literal such as '(' must not count
            std::size_t j = i + 1;
            while (j < s.code.size() && s.code[j] != '\'' && s.code[j] != '\n') j += s.code[j] == '\\' ? 2 : 1;
            i = j;
            continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')' && --depth == 0) return i;
    }
    return s.code.size();
}

// Literal keys handed to translate(...) or ui::tr(...) (any literal of its argument, so both
// arms of a "cond ? \"a\" : \"b\"" count) and to try_translate(locale, ...) after its first argument.
std::vector<Use> lookup_uses(const std::string& src, const std::string& file) {
    const Scanned s = scan(src);
    std::vector<Use> uses;
    for (const std::string name : {"translate", "try_translate", "tr"}) {
        for (std::size_t pos = 0; (pos = s.code.find(name, pos)) != std::string::npos; pos += name.size()) {
            if (pos > 0 && ident_char(s.code[pos - 1])) continue;
            if (std::any_of(s.literals.begin(), s.literals.end(),
                            [&](const auto& l) { return pos > l.begin && pos < l.end; }))
                continue;
            std::size_t open = pos + name.size();
            while (open < s.code.size() && std::isspace(static_cast<unsigned char>(s.code[open]))) ++open;
            if (open >= s.code.size() || s.code[open] != '(') continue;
            const std::size_t close = closing_paren(s, open);
            std::size_t from = open;
            if (name == "try_translate") {
                // Skip the locale argument: up to the first top-level comma.
                int depth = 0;
                for (std::size_t i = open; i < close; ++i) {
                    bool in_lit = std::any_of(s.literals.begin(), s.literals.end(),
                                              [&](const auto& l) { return i >= l.begin && i <= l.end; });
                    if (in_lit) continue;
                    if (s.code[i] == '(' || s.code[i] == '{' || s.code[i] == '[') ++depth;
                    if (s.code[i] == ')' || s.code[i] == '}' || s.code[i] == ']') --depth;
                    if (s.code[i] == ',' && depth == 1) {
                        from = i;
                        break;
                    }
                }
                if (from == open) continue;  // a declaration or a call without a key argument
            }
            for (const auto& l : s.literals)
                if (l.begin > from && l.end < close && key_shaped(l.text))
                    uses.push_back({l.text, file + ":" + std::to_string(line_of(s.code, l.begin))});
        }
    }
    return uses;
}

// Job names: the "job_..." literals of the job sources (what their name() answers).
std::vector<Use> job_name_uses(const std::string& src, const std::string& file) {
    const Scanned s = scan(src);
    std::vector<Use> uses;
    for (const auto& l : s.literals)
        if (l.text.rfind("job_", 0) == 0 && l.text.size() > 4 && key_shaped(l.text))
            uses.push_back({l.text, file + ":" + std::to_string(line_of(s.code, l.begin))});
    return uses;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<fs::path> sources(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".cc"))
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Use> all_uses() {
    const fs::path root = MOLVAR_SOURCE_DIR;
    std::vector<Use> uses;
    for (const auto& p : sources(root / "src")) {
        const auto rel = fs::relative(p, root).string();
        const auto text = read(p);
        for (auto& u : lookup_uses(text, rel)) uses.push_back(std::move(u));
        if (rel.rfind("src/jobs/", 0) == 0)
            for (auto& u : job_name_uses(text, rel)) uses.push_back(std::move(u));
    }
    // The slideshow builds its keys from its slide names.
    for (const auto& name : cattest::slide_names()) {
        uses.push_back({name + "_title", "slideshow"});
        uses.push_back({name + "_description", "slideshow"});
    }
    return uses;
}

// ---------------------------------------------------------------------------------------
// The scanner itself, on code shaped like the installer's.

TEST(KeyUsageScanner, FindsTheKeysOfLookupsAndNothingElse) {
    const std::string code = R"cpp(
        // translate("in_a_comment") is not code
        /* neither is translate("in_a_block") */
        auto a = translate("plain_key");
        auto b = translate(running ? "finish_next" : "next");
        auto c = fill_placeholders(translate("check_ram_pass"), {"mb"}, {mb});
        auto d = try_translate(current_locale(), "tried_key");
        auto e = try_translate("tr", key);
        auto f = my_translate("not_ours");
        auto g = ImGui::Button(translate(
            "split_over_lines").c_str());
        log("translate(\"inside_a_string\")");
        auto h = translate("Not a key.");
        auto i = translate(std::string(")") + "after_paren");
        std::string translate(std::string_view key);
        const char* text = R"x(He said "translate("in_raw")" )x";
        auto j = translate('(' == k ? "after_raw" : "after_raw");
    )cpp";
    std::vector<std::string> keys;
    std::vector<std::string> wheres;
    for (const auto& u : lookup_uses(code, "x.cpp")) {
        keys.push_back(u.key);
        wheres.push_back(u.where);
    }
    const std::vector<std::string> expected = {"plain_key",   "finish_next", "next",      "check_ram_pass",
                                               "split_over_lines", "after_paren", "after_raw", "after_raw",
                                               "tried_key"};
    EXPECT_EQ(keys, expected);
    ASSERT_EQ(wheres.size(), expected.size());
    EXPECT_EQ(wheres[0], "x.cpp:4");
    EXPECT_EQ(wheres[4], "x.cpp:11");
}

TEST(KeyUsageScanner, FindsJobNames) {
    const std::string code = R"cpp(
        std::string PartitionJob::name() const { return "job_partition"; }
        class FstabJob : public Job { std::string name() const override { return "job_fstab"; } };
        // "job_in_comment"
        ui.log("job_ text that is a log line");
    )cpp";
    std::vector<std::string> keys;
    for (const auto& u : job_name_uses(code, "jobs.cpp")) keys.push_back(u.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"job_partition", "job_fstab"}));
}

// ---------------------------------------------------------------------------------------
// The real sources.

TEST(KeyUsage, EveryKeyTheCodeUsesIsInTheCatalogue) {
    const auto uses = all_uses();
    // The navigation bar's keys are looked up by literal; if the scan cannot see them, it is
    // the scan that is broken, not the code.
    ASSERT_TRUE(std::any_of(uses.begin(), uses.end(), [](const Use& u) { return u.key == "cancel"; }))
        << "the scan found no lookup of \"cancel\" under " << MOLVAR_SOURCE_DIR << "/src";

    std::map<std::string, std::set<std::string>> missing_tr, missing_en;
    for (const auto& u : uses) {
        if (!try_translate("tr", u.key)) missing_tr[u.key].insert(u.where);
        if (!cattest::kTurkishOnly.count(u.key) && !try_translate("en", u.key)) missing_en[u.key].insert(u.where);
    }
    auto report = [](const std::map<std::string, std::set<std::string>>& m) {
        std::ostringstream out;
        for (const auto& [key, wheres] : m) {
            out << "\n  " << key << "  used at";
            for (const auto& w : wheres) out << " " << w;
        }
        return out.str();
    };
    EXPECT_TRUE(missing_tr.empty()) << "keys without a Turkish text in any catalogue/*.tsv:" << report(missing_tr);
    EXPECT_TRUE(missing_en.empty()) << "keys without an English text in any catalogue/*.tsv:" << report(missing_en);
}

}  // namespace
