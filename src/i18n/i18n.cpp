/*
 * Looks up texts in a catalogue built once from the compiled-in rows, keyed first by locale and
 * then by key. translate() takes a snapshot of the current locale, tries it and its shortened
 * forms, then English, then reports the miss and returns the key itself. The locale sits in one
 * shared slot that is read and replaced through the atomic shared_ptr functions, so a reader keeps
 * a valid string while another thread swaps it.
 */
#include "i18n/i18n.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "i18n/catalogue_data.h"

namespace {

using LocaleMap = std::unordered_map<std::string_view, std::string_view>;

struct Catalogue {
    std::unordered_map<std::string, LocaleMap> locales;
};

// Built once on the first lookup and never freed, so the views it hands out stay valid
// and no destructor runs while another thread still reads it.
const Catalogue& catalogue() {
    static const Catalogue* built = [] {
        auto* c = new Catalogue;
        auto& en = c->locales["en"];
        auto& tr = c->locales["tr"];
        for (std::size_t i = 0; i < i18n::kCatalogueSize; ++i) {
            const auto& e = i18n::kCatalogueEntries[i];
            // A row without English text is left out, so looking it up misses instead of building
            // a view from a null pointer, which is undefined.
            if (e.en) en[e.key] = e.en;
        }
        for (std::size_t i = 0; i < i18n::kCatalogueSize; ++i) {
            const auto& e = i18n::kCatalogueEntries[i];
            tr[e.key] = e.tr;
        }
        return c;
    }();
    return *built;
}

// The current locale: an atomically swapped shared string, read as a snapshot.
std::shared_ptr<const std::string>& locale_slot() {
    static auto* slot = new std::shared_ptr<const std::string>(std::make_shared<const std::string>("en"));
    return *slot;
}

std::optional<std::string_view> exact(std::string_view locale, std::string_view key) {
    const auto& c = catalogue();
    auto loc = c.locales.find(std::string(locale));
    if (loc == c.locales.end()) return std::nullopt;
    auto it = loc->second.find(key);
    if (it == loc->second.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::string current_locale() {
    return *std::atomic_load(&locale_slot());
}

void set_current_locale(std::string_view locale) {
    auto current = std::atomic_load(&locale_slot());
    if (*current == locale) return;
    // Stores a new string instead of editing the old one, because other threads may still hold a
    // snapshot of it.
    std::atomic_store(&locale_slot(), std::make_shared<const std::string>(locale));
}

std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key) {
    if (auto hit = exact(locale, key)) return hit;
    std::string_view l = locale;
    // Each round drops the last piece: "tr-Latn-x-abc" becomes "tr-Latn-x", loses the dangling
    // "-x", is tried as "tr-Latn" and then as "tr". With no dash left the search ends.
    while (true) {
        auto dash = l.rfind('-');
        if (dash == std::string_view::npos) return std::nullopt;
        l = l.substr(0, dash);
        while (l.size() >= 2 && l.substr(l.size() - 2) == "-x") l.remove_suffix(2);
        if (auto hit = exact(l, key)) return hit;
    }
}

namespace {
std::atomic<void (*)(std::string_view)> g_miss_observer{nullptr};
}  // namespace

std::string translate(std::string_view key) {
    auto locale = std::atomic_load(&locale_slot());
    if (auto hit = try_translate(*locale, key)) return std::string(*hit);
    // A language without texts of its own (de, fr, ...) reads in English rather than in raw keys.
    if (auto hit = exact("en", key)) return std::string(*hit);
    // Loaded once into a local, so the pointer tested is also the one called.
    if (auto observer = g_miss_observer.load()) observer(key);
    return std::string(key);
}

// Makes a single pass and does not rescan inserted values, so a value that contains "%{" stays as
// it is. Surplus names or values are ignored. With the name "mb" and the value "512", "%{mb} MiB"
// becomes "512 MiB".
std::string fill_placeholders(std::string_view text, const std::vector<std::string>& names,
                              const std::vector<std::string>& values) {
    const std::size_t pairs = std::min(names.size(), values.size());
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "%{") == 0) {
            auto end = text.find('}', i + 2);
            if (end != std::string_view::npos) {
                auto name = text.substr(i + 2, end - i - 2);
                bool replaced = false;
                for (std::size_t k = 0; k < pairs; ++k) {
                    if (names[k] == name) {
                        out += values[k];
                        replaced = true;
                        break;
                    }
                }
                if (replaced) {
                    i = end + 1;
                    continue;
                }
                // An unknown name is copied whole, braces included. A "%{" without a closing brace
                // takes the character-by-character path below.
                out.append(text.substr(i, end + 1 - i));
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

namespace i18n {
void set_miss_observer(void (*observer)(std::string_view key)) { g_miss_observer = observer; }

// The order is that of a hash map, so callers can't rely on it; an unknown locale gives an empty
// list.
std::vector<std::string> keys_for(std::string_view locale) {
    std::vector<std::string> out;
    const auto& c = catalogue();
    auto loc = c.locales.find(std::string(locale));
    if (loc == c.locales.end()) return out;
    for (const auto& [k, v] : loc->second) out.emplace_back(k);
    return out;
}
}  // namespace i18n
