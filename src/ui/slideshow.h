#pragma once
// The slides shown while the installation runs: the built-in slides for the running desktop, or
// the branding file's items meant for it; one at a time, switching every 6 seconds, with one
// dot per slide and previous / next.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branding.h"

struct Slide {
    std::string title;
    std::string description;
    std::string icon;  // a key of the branding's icon map
    bool operator==(const Slide&) const = default;
};

// The branding items for `desktop` when there are items at all (an item with an empty desktop
// is for every desktop; the rest must match it, letter case aside); otherwise the six base slides
// and the extra slides of exactly that desktop group. Built-in texts are translated here, once.
std::vector<Slide> slides_for_desktop(std::string_view desktop, const std::vector<SlideItem>& items);
std::vector<Slide> lxqt_slides();
std::vector<Slide> mate_slides();
std::vector<Slide> xfce_slides();
std::vector<Slide> lumina_slides();

inline constexpr std::chrono::seconds kSlideInterval{6};

class Slideshow {
public:
    using Clock = std::chrono::steady_clock;

    Slideshow(std::string_view desktop, std::map<std::string, std::string> icons, const std::vector<SlideItem>& items,
              Clock::time_point now = Clock::now());

    std::vector<Slide> slides;
    Clock::time_point last_switch;
    std::map<std::string, std::string> icons;  // icon name -> image URI
    std::size_t current = 0;

    // Draws the current slide and its dots into the current ImGui window, switches on time and
    // asks the window for the frame of the next switch. Nothing at all without slides.
    void show();

    // Both wrap around and restart the 6 seconds; nothing happens without slides.
    void previous(Clock::time_point now = Clock::now());
    void next(Clock::time_point now = Clock::now());
    // A dot's click.
    void select(std::size_t index, Clock::time_point now = Clock::now());

    // The timer: moves on one slide when 6 seconds have passed since the last switch, and
    // returns how long until the next switch is due.
    std::chrono::milliseconds tick(Clock::time_point now);

    // The image URI of the shown slide in the dark or light style ("vornalogo" looks up
    // "vornalogo_dark" or "vornalogo_light"); none when the map lacks the name.
    std::optional<std::string> image_uri(bool dark) const;
};
