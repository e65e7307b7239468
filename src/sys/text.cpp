/*
 * Decodes, encodes, trims, lower-cases, splits and escapes byte strings without relying on the
 * process locale. Work that depends on whole characters goes through decode_one, the single place
 * that judges UTF-8: decode_utf8 turns its failures into U+FFFD, and is_valid_utf8 stops at the
 * first. Splitting and escaping stay on bytes, which works because no byte of a multi-byte
 * character is below 0x80. Nothing is kept between calls except the locale object in
 * to_lower_unicode.
 */
#include "sys/text.h"

#include <cwctype>
#include <locale.h>

namespace sys {

namespace {

// Decodes one sequence at `i`; returns the code point, or -1 for an invalid sequence. An
// invalid sequence consumes its longest valid beginning (at least one byte), so that each
// maximal ill-formed part becomes one U+FFFD, the usual lossy decoding.
long decode_one(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    long cp = 0;
    // The allowed range of the second byte excludes overlong forms, surrogates and values
    // beyond U+10FFFF up front.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms and F5 and above only values past U+10FFFF, so
    // they fall to the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c == 0xE0) len = 3, cp = c & 0x0F, lo = 0xA0;
    else if (c == 0xED) len = 3, cp = c & 0x0F, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c == 0xF0) len = 4, cp = c & 0x07, lo = 0x90;
    else if (c == 0xF4) len = 4, cp = c & 0x07, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4, cp = c & 0x07;
    else {
        ++i;
        return -1;
    }
    // Each further byte adds six bits: E2 9C 97 starts as 2, becomes 0x9C, then 0x2717.
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) {
            i += k;
            return -1;
        }
        unsigned char d = b(i + k);
        unsigned char klo = k == 1 ? lo : 0x80, khi = k == 1 ? hi : 0xBF;
        if (d < klo || d > khi) {
            // The offending byte is not consumed, since it may start the next character: E2 41
            // gives U+FFFD and then "A".
            i += k;
            return -1;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += len;
    return cp;
}

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        long cp = decode_one(text, i);
        out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    }
    return out;
}

// Does not check its input: surrogates and values above U+10FFFF must be kept out beforehand, as
// decode_utf8 does.
std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return encode_utf8(decode_utf8(bytes));
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size())
        if (decode_one(bytes, i) < 0) return false;
    return true;
}

std::string trim(std::string_view text) {
    auto cps = decode_utf8(text);
    std::size_t a = 0, b = cps.size();
    while (a < b && is_unicode_space(cps[a])) ++a;
    while (b > a && is_unicode_space(cps[b - 1])) --b;
    // Valid text with nothing to trim is returned byte for byte; otherwise re-encoding also turns
    // invalid bytes into U+FFFD.
    if (a == 0 && b == cps.size() && is_valid_utf8(text)) return std::string(text);
    return encode_utf8(std::u32string_view(cps).substr(a, b - a));
}

std::string to_lower_unicode(std::string_view text) {
    // Made once, on the first call, and kept for the life of the process. If the locale is
    // unavailable this is null, and only A to Z are lowered.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    auto cps = decode_utf8(text);
    for (auto& c : cps) {
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        } else if (utf8) {
            c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
        }
    }
    return encode_utf8(cps);
}

// The text "a\r\n\nb" gives "a", "" and "b": inner empty lines are kept, and at most one "\r" is
// dropped per line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

std::vector<std::string> split_whitespace(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Unlike isspace, this test does not depend on the locale and takes negative char values.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !space(text[j])) ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string escape_control(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    auto put = [](std::string& out, unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xf];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // 0 stands for no next byte, so a C2 at the very end is copied as it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (b < 0x20 || b == 0x7f) {
            put(out, b);
        } else if (b == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+009B, stored as C2 9B, comes out as \xc2\x9b; both bytes are used up here, hence
            // the extra step of i.
            put(out, b);
            put(out, next);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace sys
