#include "ui/glyphs.h"

#include "sys/text.h"

#include <algorithm>

#include <imgui.h>

#include "i18n/i18n.h"

namespace glyphs {

namespace {

// The symbols the catalogue and the pages use, with fixed stand-ins so that a rebuilt atlas
// and the texts of one frame always agree.
std::vector<Entry> fixed_table() {
    return {
        {U"\U0001F319", 0x86},  // 🌙 crescent moon (theme button)
        {U"\U0001F6DF", 0x87},  // 🛟 ring buoy (rescue)
        {U"\U0001F441", 0x88},  // 👁 eye (show password)
        {U"\U0001F648", 0x89},  // 🙈 see-no-evil monkey (hide password)
        {U"\U0001F512", 0x8A},  // 🔒 lock
        {U"\U0001F310", 0x8B},  // 🌐 globe
        {U"\U0001F5D1", 0x8C},  // 🗑 wastebasket
        {U"\U0001F510", 0x8D},  // 🔐 lock with key
        {U"\U0001F504", 0x8E},  // 🔄 arrows (refresh)
        {U"\U0001F50D", 0x8F},  // 🔍 magnifier
        {U"\U0001F4CB", 0x90},  // 📋 clipboard
        {U"\U0001F198", 0x91},  // 🆘 SOS
        {U"\U0001F4C2", 0x92},  // 📂 open folder
        {U"\U0001F527", 0x93},  // 🔧 wrench
        {U"\U0001F4BB", 0x94},  // 💻 laptop
        {U"\U0001F4DC", 0x95},  // 📜 scroll
        {U"\U0001F1F9\U0001F1F7", 0x96},  // 🇹🇷
        {U"\U0001F1FA\U0001F1F8", 0x97},  // 🇺🇸
    };
}

struct Registry {
    std::vector<Entry> entries = fixed_table();
    char32_t next = kFirstRuntimeStandIn;
    std::size_t generation = 0;
    std::vector<char32_t> missing;
    std::vector<bool> baked;  // empty: no build has said what it baked
    std::vector<char32_t> extra_bmp;
    std::function<void()> on_new;
};

Registry& registry() {
    static Registry r;
    return r;
}

void append_utf8(std::string& out, char32_t c) { out += sys::encode_utf8(std::u32string_view(&c, 1)); }

// Decodes one well-formed UTF-8 sequence at `i`; returns its length, 0 when malformed.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    out = cp;
    return len;
}

const Entry* find(std::u32string_view seq) {
    for (const auto& e : registry().entries)
        if (e.sequence == seq) return &e;
    return nullptr;
}

// A BMP character the atlas was not built for is noted for the next build.
void note_bmp(char32_t c) {
    Registry& r = registry();
    if (c < 0x180 || c >= 0x10000 || r.baked.empty() || r.baked[c]) return;
    if (is_stand_in(c)) return;
    r.baked[c] = true;
    r.extra_bmp.push_back(c);
    ++r.generation;
    if (r.on_new) r.on_new();
}

// A flag the atlas has no picture for reads as its two letters.
void append_letters(std::string& out, std::u32string_view seq) {
    for (char32_t c : seq) out += static_cast<char>('A' + (c - 0x1F1E6));
}

// Whether the text holds a lead byte of a character at or above U+0180, or a C1 control
// (0xC2 followed by 0x80 to 0x9F).
bool needs_mapping(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0xC6) return true;
        if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace

const std::vector<Entry>& entries() { return registry().entries; }

std::size_t generation() { return registry().generation; }

void set_on_new_symbol(std::function<void()> callback) { registry().on_new = std::move(callback); }

void set_missing(std::vector<char32_t> stand_ins) { registry().missing = std::move(stand_ins); }

void set_baked(std::vector<bool> bmp) {
    bmp.resize(0x10000, false);
    registry().baked = std::move(bmp);
}

const std::vector<char32_t>& extra_bmp() { return registry().extra_bmp; }

bool is_missing(char32_t s) {
    const auto& m = registry().missing;
    return std::find(m.begin(), m.end(), s) != m.end();
}

char32_t stand_in(std::u32string_view seq) {
    if (seq.empty()) return 0;
    const bool flag = seq.size() == 2 && is_regional_indicator(seq[0]) && is_regional_indicator(seq[1]);
    if (!flag && (seq.size() != 1 || seq[0] <= 0xFFFF || is_regional_indicator(seq[0]))) return 0;
    if (const Entry* e = find(seq)) return e->code_point;
    Registry& r = registry();
    if (r.next > kLastPrivateUse) return 0;
    const char32_t given = r.next++;
    if (r.next > kLastLowStandIn && r.next < kFirstPrivateUse) r.next = kFirstPrivateUse;
    r.entries.push_back(Entry{std::u32string(seq), given});
    ++r.generation;
    if (r.on_new) r.on_new();
    return given;
}

std::string display(std::string_view s) {
    // Fast path: ASCII, Latin-1 and the Turkish letters are always baked and never mapped.
    if (!needs_mapping(s)) return std::string(s);

    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = 0;
        const std::size_t len = decode_at(s, i, c);
        if (len == 0) {  // malformed: keep the byte, ImGui shows its fallback
            out += s[i++];
            continue;
        }
        i += len;
        if (c == 0xFE0F) continue;
        if (c >= 0x80 && c <= 0x9F) {
            append_utf8(out, 0xFFFD);
            continue;
        }
        if (c <= 0xFFFF) {
            note_bmp(c);
            out.append(s.substr(i - len, len));
            continue;
        }
        std::u32string seq(1, c);
        if (is_regional_indicator(c)) {
            char32_t next = 0;
            const std::size_t next_len = i < s.size() ? decode_at(s, i, next) : 0;
            if (next_len != 0 && is_regional_indicator(next)) {
                seq += next;
                i += next_len;
            } else {
                append_letters(out, seq);
                continue;
            }
        }
        const char32_t shown = stand_in(seq);
        if (shown == 0 || is_missing(shown)) {
            if (seq.size() == 2) append_letters(out, seq);
            else append_utf8(out, 0xFFFD);
            continue;
        }
        append_utf8(out, shown);
    }
    return out;
}

}  // namespace glyphs

namespace ui {

std::string tr(std::string_view key) { return glyphs::display(translate(key)); }

void text(std::string_view utf8) {
    const std::string shown = glyphs::display(utf8);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
}

}  // namespace ui
