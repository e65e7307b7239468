// The location page's look-up (stand-in curl, and real curl against loopback servers of the
// test's own), its extraction and time-zone rules, and the one clock read.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/support/env_guard.h"
#include "fixtures/support/files.h"
#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "pages/location/location_lookup.h"
#include "pages/location/location_step.h"

namespace fs = std::filesystem;

namespace {

using testsupport::EnvGuard;
using testsupport::put;

// A zoneinfo tree with a few zones, a directory and a link leaving the tree.
class Zones : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* z : {"Europe/Istanbul", "Europe/Berlin", "America/Chicago", "Asia/Tokyo",
                              "America/Argentina/Buenos_Aires", "Etc/GMT+3"})
            put(root() / z, "TZif");
        // The zones go first: create_symlink makes no parent directories, so the tree must exist
        // before the link. The link resolves to the tree's own Europe/Istanbul, a regular file,
        // and the table below expects its name to be accepted.
        fs::create_symlink(root() / "Europe/Istanbul", root() / "Turkey");
    }
    fs::path root() const { return tmp.path() / "zoneinfo"; }
    testsupport::TempDir tmp;
};

struct Applied {
    std::string language, timezone;
};

// Runs one response against a fresh state and returns the two fields it may change. The default
// zone, America/New_York, is in neither the test tree nor the responses of the table, so finding
// it afterwards means that no zone was taken.
Applied apply(const std::string& response, const fs::path& zones, const std::string& language = "en",
              const std::string& timezone = "America/New_York") {
    GlobalState s;
    s.language = language;
    s.timezone = timezone;
    location::apply_response(s, response, zones);
    return {s.language, s.timezone};
}

}  // namespace

// ---- extraction and what is taken -----------------------------------------------------------

TEST(LocationExtract, PatternIsKeyColonQuoteWithoutBlanks) {
    using location::extract_value;
    EXPECT_EQ(extract_value(R"({"countryCode":"TR","timezone":"Europe/Istanbul"})", "countryCode"), "TR");
    EXPECT_EQ(extract_value(R"({"countryCode": "TR"})", "countryCode"), std::nullopt);
    EXPECT_EQ(extract_value(R"({"timezone":"Europe/Ist)", "timezone"), std::nullopt);
    EXPECT_EQ(extract_value(R"({"timezone":""})", "timezone"), "");
    // Escapes are left as they stand; the backslash then makes is_plain_zone_name() refuse the
    // zone.
    EXPECT_EQ(extract_value(R"({"timezone":"Europe\/Istanbul"})", "timezone"), "Europe\\/Istanbul");
    EXPECT_EQ(extract_value(R"({"a":"1","timezone":"X","timezone":"Y"})", "timezone"), "X");  // first one
    EXPECT_EQ(extract_value(R"({"countryCode":5})", "countryCode"), std::nullopt);
}

// Country and zone are judged apart: the US row takes only the zone, the FR row only the language.
// Where a row expects both "en" and "America/New_York", nothing was taken.
TEST_F(Zones, ResponsesTable) {
    struct Case {
        const char* response;
        const char* language;
        const char* timezone;
    } cases[] = {
        {R"({"status":"success","countryCode":"TR","timezone":"Europe/Istanbul"})", "tr", "Europe/Istanbul"},
        {R"({"countryCode":"DE","timezone":"Europe/Berlin"})", "de", "Europe/Berlin"},
        {R"({"countryCode": "TR","timezone": "Europe/Istanbul"})", "en", "America/New_York"},  // blanks
        {R"({"countryCode":"tr"})", "en", "America/New_York"},   // case-sensitive
        {R"({"countryCode":"TUR"})", "en", "America/New_York"},  // not two bytes
        {R"({"countryCode":"US","timezone":"America/Chicago"})", "en", "America/Chicago"},  // not in the list
        {R"({"countryCode":"PL","timezone":""})", "pl", "America/New_York"},
        {R"({"timezone":"America/Argentina/Buenos_Aires"})", "en", "America/Argentina/Buenos_Aires"},
        {R"({"timezone":"Etc/GMT+3"})", "en", "Etc/GMT+3"},
        {R"({"timezone":"Turkey"})", "en", "Turkey"},
        {"", "en", "America/New_York"},
        // Hostile or unknown zones: the current one stays.
        {R"({"timezone":"Europe\/Istanbul"})", "en", "America/New_York"},
        {R"({"timezone":"../../../../etc/passwd"})", "en", "America/New_York"},
        {R"({"timezone":"/etc/passwd"})", "en", "America/New_York"},
        {R"({"timezone":"Europe/../../../etc/shadow"})", "en", "America/New_York"},
        {R"({"timezone":"Europe//Istanbul"})", "en", "America/New_York"},
        {R"({"timezone":"Europe/Istanbul/"})", "en", "America/New_York"},
        {R"({"timezone":"Europe/Istanbul;rm -rf /"})", "en", "America/New_York"},
        {R"({"timezone":"Nowhere/Atlantis"})", "en", "America/New_York"},
        {R"({"timezone":"Europe"})", "en", "America/New_York"},  // a directory
        {R"({"countryCode":"FR","timezone":"Europe/Paris"})", "fr", "America/New_York"},  // not on this system
    };
    for (const auto& c : cases) {
        Applied a = apply(c.response, root());
        EXPECT_EQ(a.language, c.language) << c.response;
        EXPECT_EQ(a.timezone, c.timezone) << c.response;
    }
}

TEST(LocationZoneName, PlainNamesOnly) {
    using location::is_plain_zone_name;
    for (const char* ok : {"UTC", "Europe/Istanbul", "America/Argentina/Buenos_Aires", "Etc/GMT-14", "Etc/GMT+3"})
        EXPECT_TRUE(is_plain_zone_name(ok)) << ok;
    // A dot is refused at the start, in the middle and at the end, so a name cannot climb out of
    // the zone directory with ".."; empty parts, blanks, line breaks and letters beyond ASCII are
    // refused too.
    for (const char* bad : {"", "/", "Europe/", "/Europe", "a//b", "..", "Europe/..", "./UTC", "Europe/Is.tanbul",
                            "Europe\\/Istanbul", "Europe/Istanbul ", "Europe/İstanbul", "a\nb"})
        EXPECT_FALSE(is_plain_zone_name(bad)) << bad;
    EXPECT_TRUE(is_plain_zone_name(std::string(64, 'a')));
    EXPECT_FALSE(is_plain_zone_name(std::string(65, 'a')));
}

TEST(LocationZoneName, LiveZoneinfoIsTheDefault) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Istanbul")) GTEST_SKIP() << "no time-zone database here";
    GlobalState s;
    s.timezone = "Europe/London";
    location::apply_response(s, R"({"timezone":"Asia/Tokyo"})");
    EXPECT_EQ(s.timezone, "Asia/Tokyo");
    // Well-formed but not in the database: the zone taken by the call before stays, not the one
    // set at the start.
    location::apply_response(s, R"({"timezone":"Asia/Nowhere"})");
    EXPECT_EQ(s.timezone, "Asia/Tokyo");
}

// ---- the look-up through curl ---------------------------------------------------------------

TEST(LocationFetch, CurlIsAskedOnceWithTheBoundsAndTheConfiguredAddress) {
    testsupport::Standins standins;
    standins.add("curl", R"({"countryCode":"TR","timezone":"Asia/Tokyo"})");
    EnvGuard url("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json");
    EXPECT_EQ(location::geoip_url(), "http://127.0.0.1:9/json");
    auto body = location::fetch(location::geoip_url());
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, R"({"countryCode":"TR","timezone":"Asia/Tokyo"})");
    auto calls = standins.calls("curl");
    ASSERT_EQ(calls.size(), 1u);
    // The whole argument list is compared: at most 3 seconds to connect and 6 in all, with the
    // address last. The Stall case further down relies on the 6.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-s", "--connect-timeout", "3", "--max-time", "6",
                                                       "http://127.0.0.1:9/json"}));
}

TEST(LocationFetch, FailuresChangeNothing) {
    testsupport::Standins standins;
    EnvGuard url("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json");
    // The default argument is evaluated at each call, so the address is asked for then. Joining
    // both fields lets one comparison show that neither changed.
    auto state_after = [](const std::string& u = location::geoip_url()) {
        GlobalState s;
        s.language = "en";
        s.timezone = "Europe/London";
        location::lookup(s, u);
        return s.language + " " + s.timezone;
    };

    standins.add("curl", "", "curl: (7) Failed to connect\n", 7);  // no network
    EXPECT_EQ(state_after(), "en Europe/London");

    // 0xFF occurs in no valid UTF-8 text. The keys in front of it are usable, so an unchanged
    // state shows that the body is refused as a whole.
    standins.add("curl", std::string("{\"countryCode\":\"TR\",\"timezone\":\"Asia/Tokyo\",\"x\":\"\xff\"}"));
    EXPECT_EQ(state_after(), "en Europe/London");  // not valid UTF-8

    // More than 64 KiB is refused as a whole, even with usable keys in front.
    standins.add("curl", R"({"countryCode":"TR","timezone":"Asia/Tokyo","pad":")" + std::string(70000, 'x') + "\"}");
    EXPECT_EQ(state_after(), "en Europe/London");

    // A stream without end is cut off at the bound instead of being read to its end.
    standins.add_script("curl", "exec yes '{\"countryCode\":\"TR\",\"timezone\":\"Asia/Tokyo\"}'");
    // exec puts yes in the place of the shell, so ending the child ends the stream itself. The
    // script does nothing with curl's time options, so a finish within 3 seconds comes from the
    // size bound.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(state_after(), "en Europe/London");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // An address that is no web address never reaches curl, where it would read as an option.
    const auto before = standins.calls("curl").size();
    EXPECT_EQ(state_after("-o/tmp/molvar-geoip-hijack"), "en Europe/London");
    EXPECT_EQ(standins.calls("curl").size(), before);

    // No curl at all.
    {
        testsupport::TempDir empty;
        EnvGuard path("PATH", empty.path().string());
        EXPECT_EQ(state_after(), "en Europe/London");
    }
}

// Real curl against servers of our own on 127.0.0.1: the bounds hold for the real program.
namespace {

// Serves a single connection on a port of its own and then is done, so each look-up needs a new
// server. The constructor returns with the socket already listening, so curl may connect before
// the thread reaches accept(). The destructor ends and joins the thread.
class LoopbackServer {
public:
    // Answer sends a complete reply, Flood a body without end, Stall takes the connection and
    // stays silent.
    enum class Mode { Answer, Flood, Stall };
    explicit LoopbackServer(Mode mode) : mode_(mode) {
        // Close-on-exec keeps the socket out of the curl process the test starts.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        // The address was bound with port 0, so the kernel picked a free one; it has to be read
        // back for url(), and comes in network byte order.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // The order matters. The flag ends the Flood and Stall loops, and shutdown() wakes a
        // thread still waiting in accept(). The descriptor is closed only after the join, since
        // the thread may use it until then and its number could be given out again.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/json"; }

private:
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[2048];
        (void)::recv(c, buf, sizeof buf, 0);
        if (mode_ == Mode::Answer) {
            const std::string body = R"({"status":"success","countryCode":"TR","timezone":"Asia/Tokyo"})";
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        } else if (mode_ == Mode::Flood) {
            // No Content-Length: the body runs until the connection closes, so curl cannot tell
            // its size in advance. The usable keys come first, to show that they are not taken
            // from an oversized body.
            const std::string head = "HTTP/1.0 200 OK\r\n\r\n{\"countryCode\":\"TR\",\"timezone\":\"Asia/Tokyo\",\"x\":\"";
            (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string chunk(65536, 'x');
            // MSG_NOSIGNAL turns a write to a connection curl has left into an error return, which
            // ends the loop; without it SIGPIPE would end the test program.
            while (!stop_ && ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
        } else {
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(c);
    }
    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool have_real_curl() { return ::access("/usr/bin/curl", X_OK) == 0; }

}  // namespace

TEST(LocationFetchRealCurl, AnswerFloodAndStall) {
    if (!have_real_curl()) GTEST_SKIP() << "curl is not installed";
    if (!fs::exists("/usr/share/zoneinfo/Asia/Tokyo")) GTEST_SKIP() << "no time-zone database here";
    {
        LoopbackServer server(LoopbackServer::Mode::Answer);
        GlobalState s;
        s.language = "en";
        location::lookup(s, server.url());
        EXPECT_EQ(s.language, "tr");
        EXPECT_EQ(s.timezone, "Asia/Tokyo");
    }
    {
        LoopbackServer server(LoopbackServer::Mode::Flood);
        GlobalState s;
        s.language = "en";
        const auto start = std::chrono::steady_clock::now();
        location::lookup(s, server.url());
        // Below curl's own limit of 6 seconds, so it was the size bound that stopped the transfer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(s.language, "en");
    }
    {
        LoopbackServer server(LoopbackServer::Mode::Stall);
        GlobalState s;
        s.language = "en";
        const auto start = std::chrono::steady_clock::now();
        location::lookup(s, server.url());
        const auto took = std::chrono::steady_clock::now() - start;
        // The connection is made at once, so the 3-second connect limit does not apply and the
        // 6-second total does; the accepted range lies around that 6.
        EXPECT_GE(took, std::chrono::seconds(5));
        EXPECT_LT(took, std::chrono::seconds(8));
        EXPECT_EQ(s.language, "en");
    }
}

// ---- the clock --------------------------------------------------------------------------------

TEST(LocationClock, LocalTimeToTheMinute) {
    // The C library may keep the zone it last read, so a changed TZ needs tzset() to count. The
    // same holds after the inner block, when its guard has ended.
    EnvGuard tz("TZ", "UTC");
    ::tzset();
    std::tm t{};
    t.tm_year = 2027 - 1900;
    t.tm_mon = 1;  // February
    t.tm_mday = 3;
    t.tm_hour = 4;
    t.tm_min = 5;
    // Seconds are dropped and not rounded: 04:05:59 is expected as minute 5.
    t.tm_sec = 59;
    // timegm() reads the fields as UTC whatever TZ says, so both checks use the same instant. The
    // tm counts months from 0, the result from 1: February goes in as 1 and comes out as 2.
    auto r = location::read_clock(::timegm(&t));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->year, 2027);
    EXPECT_EQ(r->month, 2u);
    EXPECT_EQ(r->day, 3u);
    EXPECT_EQ(r->hour, 4u);
    EXPECT_EQ(r->minute, 5u);
    {
        EnvGuard istanbul("TZ", "Europe/Istanbul");  // UTC+3
        ::tzset();
        if (fs::exists("/usr/share/zoneinfo/Europe/Istanbul")) {
            EXPECT_EQ(location::read_clock(::timegm(&t))->hour, 7u);
        }
    }
    ::tzset();
}

// ---- the page ---------------------------------------------------------------------------------

TEST(LocationPage, FirstEntryLooksUpAndReadsTheClockOnce) {
    if (!fs::exists("/usr/share/zoneinfo/Asia/Tokyo")) GTEST_SKIP() << "no time-zone database here";
    testsupport::Standins standins;
    standins.add("curl", R"({"countryCode":"TR","timezone":"Asia/Tokyo"})");
    EnvGuard url("MOLVAR_GEOIP_URL", "http://127.0.0.1:9/json");
    LocationStep page;
    EXPECT_EQ(page.timezones.size(), 16u);
    EXPECT_EQ(page.timezones.front(), "Africa/Cairo");
    EXPECT_EQ(page.timezones[10], "Europe/Istanbul");
    EXPECT_FALSE(page.geo_checked);
    EXPECT_FALSE(page.clock_read);

    GlobalState s;
    s.language = "en";
    s.year = 1999;
    // Read on both sides of the entry, as the minute may change meanwhile: with 59 before and 0
    // after, either is right.
    const auto before = location::read_clock();
    page.on_enter(s);
    const auto after = location::read_clock();
    EXPECT_EQ(s.language, "tr");
    EXPECT_EQ(s.timezone, "Asia/Tokyo");
    EXPECT_TRUE(page.geo_checked);
    EXPECT_TRUE(page.clock_read);
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(s.year == before->year || s.year == after->year);
    EXPECT_TRUE(s.minute == before->minute || s.minute == after->minute);

    // The user's own choices survive leaving and coming back.
    s.language = "en";
    s.timezone = "Europe/Paris";
    s.year = 2031;
    s.minute = 7;
    page.on_enter(s);
    page.on_enter(s);
    // Three entries made one call, and the year and minute below were not read from the clock
    // again.
    EXPECT_EQ(standins.calls("curl").size(), 1u);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.timezone, "Europe/Paris");
    EXPECT_EQ(s.year, 2031);
    EXPECT_EQ(s.minute, 7u);
}

TEST(LocationPage, FailedLookUpIsNotRepeated) {
    testsupport::Standins standins;
    standins.add("curl", "", "", 7);
    LocationStep page;
    GlobalState s;
    s.language = "en";
    s.timezone = "Europe/Rome";
    page.on_enter(s);
    page.on_enter(s);
    EXPECT_EQ(standins.calls("curl").size(), 1u);
    // Marks that the look-up was tried, not that it succeeded, so a page without network does not
    // wait for it again at the next entry.
    EXPECT_TRUE(page.geo_checked);
    EXPECT_EQ(s.timezone, "Europe/Rome");
    EXPECT_EQ(s.language, "en");
}

TEST(LocationPage, NameAndCompleteness) {
    set_current_locale("en");
    LocationStep page;
    EXPECT_EQ(page.name(), "Location / Date & Time");
    // The name is looked up at each call, so an existing page follows a change of language.
    set_current_locale("tr");
    EXPECT_EQ(page.name(), "Konum / Tarih & Saat");
    GlobalState s;
    s.timezone = "";
    EXPECT_FALSE(page.is_complete(s));
    s.timezone = "Mars/Olympus";
    // A zone that does not exist still completes the page: only the empty one above is refused.
    EXPECT_TRUE(page.is_complete(s));
}
