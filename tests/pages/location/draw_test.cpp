// The location page drawn headless (an ImGui context without a window): what drawing does to
// the state.
#include <gtest/gtest.h>

#include "fixtures/support/headless_draw.h"
#include "pages/location/location_step.h"

using Headless = testsupport::HeadlessDraw;

TEST_F(Headless, LocationShowsAndTakesTheFallbackZoneAndDrawsBothDateModes) {
    LocationStep page;
    GlobalState s;
    s.timezone = "";
    frame([&] { page.show(s); });
    EXPECT_EQ(s.timezone, "Europe/Istanbul");
    EXPECT_TRUE(page.is_complete(s));
    s.use_ntp = false;
    s.year = 2030;
    frame([&] { page.show(s); });
    EXPECT_EQ(s.year, 2030);  // drawing alone changes no field
    EXPECT_FALSE(s.use_ntp);
    EXPECT_FALSE(page.geo_checked);  // drawing never asks the service
}
