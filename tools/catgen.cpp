// catgen: checks the catalogue files and writes them out as a C++ table.
//
//   catgen OUT.cpp FILE.tsv...
//
// Each non-empty line that does not start with '#' is one key:  key<TAB>english<TAB>turkish
// The build stops on a malformed row (also a text that is not valid UTF-8), a duplicate key,
// a missing Turkish text, a missing English text (except for the keys that are Turkish-only on
// purpose) and on placeholders that differ between the two languages.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::set<std::string> kTurkishOnly = {"job_setup_lvm", "job_display_manager", "job_netinstall"};

struct Row {
    std::string key, en, tr, where;
};

std::set<std::string> placeholders(const std::string& text) {
    std::set<std::string> out;
    for (size_t pos = 0; (pos = text.find("%{", pos)) != std::string::npos;) {
        size_t end = text.find('}', pos + 2);
        if (end == std::string::npos) break;
        out.insert(text.substr(pos + 2, end - pos - 2));
        pos = end + 1;
    }
    return out;
}

bool valid_key(const std::string& key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A text that is not UTF-8 would reach the font layer as garbage; catch it here instead.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += len;
    }
    return true;
}

// Writes the text as a C++ string literal, byte for byte.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: catgen OUT.cpp FILE.tsv...\n";
        return 2;
    }
    std::vector<Row> rows;
    std::map<std::string, std::string> seen;
    int errors = 0;
    auto fail = [&](const std::string& where, const std::string& what) {
        std::cerr << where << ": " << what << "\n";
        ++errors;
    };
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            fail(argv[i], "cannot be read");
            continue;
        }
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::string where = std::string(argv[i]) + ":" + std::to_string(number);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> cols;
            std::stringstream ss(line);
            std::string col;
            while (std::getline(ss, col, '\t')) cols.push_back(col);
            if (!line.empty() && line.back() == '\t') cols.push_back("");
            if (cols.size() != 3) {
                fail(where, "a row needs exactly three columns (key, English, Turkish), found " +
                                std::to_string(cols.size()));
                continue;
            }
            Row row{cols[0], cols[1], cols[2], where};
            if (!valid_key(row.key)) fail(where, "malformed key '" + row.key + "'");
            if (!valid_utf8(row.en) || !valid_utf8(row.tr))
                fail(where, "text of '" + row.key + "' is not valid UTF-8");
            if (auto it = seen.find(row.key); it != seen.end())
                fail(where, "duplicate key '" + row.key + "' (first at " + it->second + ")");
            seen.emplace(row.key, where);
            if (row.tr.empty()) fail(where, "missing Turkish text for '" + row.key + "'");
            if (row.en.empty() && !kTurkishOnly.count(row.key))
                fail(where, "missing English text for '" + row.key + "'");
            if (!row.en.empty() && kTurkishOnly.count(row.key))
                fail(where, "'" + row.key + "' is Turkish-only and must have no English text");
            if (!row.en.empty() && placeholders(row.en) != placeholders(row.tr))
                fail(where, "placeholders differ between English and Turkish for '" + row.key + "'");
            rows.push_back(std::move(row));
        }
    }
    for (const auto& key : kTurkishOnly)
        if (!seen.count(key)) fail("catalogue", "Turkish-only key '" + key + "' is missing");
    if (errors) {
        std::cerr << "catalogue: " << errors << " error(s)\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated by catgen from catalogue/*.tsv. Do not edit.\n"
           "#include \"i18n/catalogue_data.h\"\n\n"
           "namespace i18n {\n\n"
           "const CatalogueEntry kCatalogueEntries[] = {\n";
    for (const auto& r : rows)
        out << "    {" << literal(r.key) << ", " << (r.en.empty() ? "nullptr" : literal(r.en)) << ", "
            << literal(r.tr) << "},\n";
    out << "};\n\nconst std::size_t kCatalogueSize = " << rows.size() << ";\n\n}  // namespace i18n\n";
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
