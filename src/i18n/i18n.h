#pragma once
// Translation lookup: every text the window shows or the console prints goes through here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Snapshot of the interface language ("en" until the first set_current_locale). Any thread.
std::string current_locale();
// Replaces the interface language for every later lookup. Any thread.
void set_current_locale(std::string_view locale);

// The catalogue text of `key` under `locale`, cutting the locale back at its last "-"
// (and trailing "-x" pieces) while that finds nothing. No fallback to another language.
std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key);

// The text of `key` in the current language; English when that language lacks it; else the key.
std::string translate(std::string_view key);

// Replaces every "%{name}" whose name is in `names` with the value at the same position.
std::string fill_placeholders(std::string_view text, const std::vector<std::string>& names,
                              const std::vector<std::string>& values);

namespace i18n {
// Called with every key that translate() could not find in any language (it then shows the
// key itself). For tests that look for raw keys on screen; empty by default. Main thread.
void set_miss_observer(void (*observer)(std::string_view key));
// Every key the catalogue holds under one locale ("en" or "tr"), for tests and checks.
std::vector<std::string> keys_for(std::string_view locale);
}  // namespace i18n
