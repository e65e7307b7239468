#pragma once
// Text helpers for what programs print and what the environment holds.
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Removes leading and trailing Unicode white space.
std::string trim(std::string_view text);
// Full Unicode lower-casing of UTF-8 text (towlower per code point).
std::string to_lower_unicode(std::string_view text);
// Splits at "\n", dropping a "\r" before it; a final empty piece after a last "\n" is not returned.
std::vector<std::string> split_lines(std::string_view text);
// Splits at runs of ASCII white space.
std::vector<std::string> split_whitespace(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool contains(std::string_view text, std::string_view part);
// Control characters written out as "\x1b" (C0, DEL, and the C1 range as its two UTF-8 bytes),
// so that outside text printed on a terminal cannot move the cursor or retitle the window.
std::string escape_control(std::string_view text);

// Code points of UTF-8 text (after lossy decoding) and back.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

}  // namespace sys
