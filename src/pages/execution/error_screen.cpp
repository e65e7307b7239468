#include "pages/execution/error_screen.h"

#include "ui/colours.h"

// =======================================================================================
// Line colours and the copied notice
// =======================================================================================

namespace {

// Only ASCII letters have lower-case forms among "hata" and "error", and no other character
// lower-cases to one of them, so an ASCII fold finds exactly what a full Unicode fold finds.
bool contains_folded(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < word.size() && match; ++j) {
            char c = text[i + j];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            match = c == word[j];
        }
        if (match) return true;
    }
    return false;
}

}  // namespace

std::uint32_t error_line_colour(std::string_view line) {
    if (line.starts_with("✗")) return theme::ERROR;
    if (contains_folded(line, "hata") || contains_folded(line, "error")) return theme::ERROR;
    if (line.starts_with("✓")) return theme::SUCCESS;
    if (line.starts_with("▶")) return theme::ACCENT;
    if (line.starts_with("⚠")) return theme::WARNING;
    return theme::PALE_TEXT;
}

bool ErrorScreen::count_down() {
    if (!copied || copied_frames == 0) return false;
    if (--copied_frames == 0) copied = false;
    return true;
}

std::string ErrorScreen::joined_log() const {
    std::string r;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (i) r += '\n';
        r += log[i];
    }
    return r;
}
