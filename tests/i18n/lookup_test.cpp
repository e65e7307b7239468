// The lookup: locale chains, the English fallback of `translate`, placeholder filling, and the
// one-time build under concurrent first use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "i18n/i18n.h"

namespace {

const std::string kNextEn = "Next →";
const std::string kNextTr = "İleri →";

// Every test that changes the interface language puts it back, so test order does not matter.
class Lookup : public testing::Test {
protected:
    void SetUp() override { saved_ = current_locale(); }
    void TearDown() override { set_current_locale(saved_); }

private:
    std::string saved_;
};

std::optional<std::string> lookup(const std::string& locale, const std::string& key) {
    auto hit = try_translate(locale, key);
    if (!hit) return std::nullopt;
    return std::string(*hit);
}

// ---------------------------------------------------------------------------------------
// try_translate: the locale is cut back at its last "-"; nothing else is tried.

TEST_F(Lookup, TryTranslateFollowsTheLocaleChainOnly) {
    struct Case {
        const char* locale;
        std::optional<std::string> next;
    };
    const Case cases[] = {
        {"en", kNextEn},
        {"tr", kNextTr},
        {"en-US", kNextEn},
        {"en-GB", kNextEn},
        {"tr-TR", kNextTr},
        {"tr-TR-x-a", kNextTr},     // tr-TR-x loses its "-x", then tr-TR, then tr
        {"tr-TR-x-priv", kNextTr},
        {"en-x-x", kNextEn},        // every trailing "-x" goes
        {"en-", kNextEn},
        {"x-tr", std::nullopt},     // the part before the dash remains, never the part after
        {"tr_TR.UTF-8", std::nullopt},  // "_" is no separator
        {"en_US", std::nullopt},
        {"de", std::nullopt},       // no fallback language
        {"de-DE", std::nullopt},
        {"", std::nullopt},
        {"TR", std::nullopt},       // codes match exactly
        {"-", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.locale, "next"), c.next) << "locale '" << c.locale << "'";
}

TEST_F(Lookup, TryTranslateNeverCrossesLanguages) {
    // A Turkish-only key is absent under English and its sub-locales.
    EXPECT_EQ(lookup("en", "job_setup_lvm"), std::nullopt);
    EXPECT_EQ(lookup("en-US", "job_netinstall"), std::nullopt);
    EXPECT_EQ(lookup("tr", "job_setup_lvm"), "LVM yapılandırılıyor");
    EXPECT_EQ(lookup("tr-TR-x-a", "job_display_manager"), "Görüntü yöneticisi yapılandırılıyor");
    // Keys match exactly.
    EXPECT_EQ(lookup("en", "Next"), std::nullopt);
    EXPECT_EQ(lookup("en", " next"), std::nullopt);
    EXPECT_EQ(lookup("en", "no_such_key"), std::nullopt);
}

TEST_F(Lookup, TryTranslateHandsOutTheCataloguesOwnText) {
    auto a = try_translate("tr", "installer");
    auto b = try_translate("tr-TR", "installer");
    ASSERT_TRUE(a && b);
    // The same stored text, not a copy: the view stays valid for the rest of the process.
    EXPECT_EQ(a->data(), b->data());
    EXPECT_EQ(*a, "MOLVAR Kurulum Aracı");
}

// ---------------------------------------------------------------------------------------
// translate: the current locale's chain, then English, then the key itself.

TEST_F(Lookup, TranslateFollowsTheCurrentLocale) {
    set_current_locale("en");
    EXPECT_EQ(current_locale(), "en");
    EXPECT_EQ(translate("next"), kNextEn);
    set_current_locale("tr");
    EXPECT_EQ(current_locale(), "tr");
    EXPECT_EQ(translate("next"), kNextTr);
    set_current_locale("tr");  // setting the same value again changes nothing
    EXPECT_EQ(translate("next"), kNextTr);
}

TEST_F(Lookup, TranslateByLocale) {
    struct Case {
        const char* locale;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"en-GB", "next", kNextEn},
        {"tr-TR", "next", kNextTr},
        {"tr-TR-x-a", "summary", "Özet"},
        // A language without texts of its own reads in English rather than in raw keys.
        {"de", "next", kNextEn},
        {"", "next", kNextEn},
        {"en_US", "next", kNextEn},
        {"x-tr", "summary", "Summary"},
        // English lacks the three Turkish-only job names: they read as their keys there.
        {"en", "job_display_manager", "job_display_manager"},
        {"en", "job_setup_lvm", "job_setup_lvm"},
        {"de", "job_netinstall", "job_netinstall"},
        {"tr", "job_display_manager", "Görüntü yöneticisi yapılandırılıyor"},
        // A key nobody knows reads as itself everywhere.
        {"en", "no_such_key", "no_such_key"},
        {"tr", "no_such_key", "no_such_key"},
        {"de", "no_such_key", "no_such_key"},
        {"tr", "Next", "Next"},
    };
    for (const auto& c : cases) {
        set_current_locale(c.locale);
        EXPECT_EQ(translate(c.key), c.expected) << "locale '" << c.locale << "', key " << c.key;
    }
}

TEST_F(Lookup, LeadingBlanksSurviveLookupAndFilling) {
    set_current_locale("en");
    EXPECT_EQ(translate("plan_root_suffix"), " (root)");
    EXPECT_EQ(fill_placeholders(translate("plan_root_suffix"), {"x"}, {"y"}), " (root)");
    set_current_locale("tr");
    EXPECT_EQ(translate("plan_root_suffix"), " (kök)");
}

// A caller that fills a key without text fills the key itself, which holds no placeholder.
TEST_F(Lookup, FillingAMissingKeyGivesTheKey) {
    set_current_locale("en");
    EXPECT_EQ(fill_placeholders(translate("no_such_key"), {"mb"}, {"1"}), "no_such_key");
}

// ---------------------------------------------------------------------------------------
// fill_placeholders

TEST(FillPlaceholders, Cases) {
    struct Case {
        std::string text;
        std::vector<std::string> names, values;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"%{mb} MB RAM available.", {"mb"}, {"2048"}, "2048 MB RAM available."},
        {"%{mb} MB RAM available.", {}, {}, "%{mb} MB RAM available."},
        {"%{mb} MB RAM available.", {"size"}, {"2048"}, "%{mb} MB RAM available."},
        {"  ↳ %{err} (min. %{n} GB required)", {"err", "n"}, {"Disk too small", "10"},
         "  ↳ Disk too small (min. 10 GB required)"},
        // Every occurrence, in any order of the names.
        {"%{a}-%{b}-%{a}", {"b", "a"}, {"2", "1"}, "1-2-1"},
        // Names pair with values by position; the longer list's extra entries are ignored.
        {"%{a} %{b}", {"a", "b"}, {"1"}, "1 %{b}"},
        {"%{a} %{b}", {"a"}, {"1", "2"}, "1 %{b}"},
        // Values go in as they are and are not scanned again.
        {"Error: %{err}", {"err"}, {"%{err} 50%"}, "Error: %{err} 50%"},
        // Names compare exactly.
        {"%{Mb} %{mb }", {"mb"}, {"1"}, "%{Mb} %{mb }"},
        // Anything that is not a whole placeholder is copied.
        {"100% sure, %{ and %{mb", {"mb"}, {"1"}, "100% sure, %{ and %{mb"},
        {"%{}", {""}, {"empty"}, "empty"},
        {"", {"mb"}, {"1"}, ""},
        {"ş%{x}ğ", {"x"}, {"ı"}, "şığ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fill_placeholders(c.text, c.names, c.values), c.expected) << "text '" << c.text << "'";
}

// ---------------------------------------------------------------------------------------
// Concurrency

// Runs in a fresh process (death-test child), so the catalogue is not built yet when the
// threads race for it and the locale is still the process's initial one.
TEST(LookupConcurrency, FirstLookupsRacingFromManyThreadsAllGetTexts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (current_locale() != "en") std::_Exit(2);
            constexpr int kThreads = 8;
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::atomic<int> bad{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&, i] {
                    ready.fetch_add(1);
                    while (!go.load()) {
                    }
                    auto hit = try_translate(i % 2 ? "tr" : "en", "next");
                    if (!hit || *hit != (i % 2 ? kNextTr : kNextEn)) bad.fetch_add(1);
                    if (translate("installer") != "MOLVAR Installation Tool") bad.fetch_add(1);
                });
            }
            while (ready.load() < kThreads) {
            }
            go.store(true);
            for (auto& t : threads) t.join();
            std::_Exit(bad.load() == 0 && i18n::keys_for("tr").size() >= 342 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The window thread sets the language every frame while the installation thread names jobs.
TEST_F(Lookup, LocaleChangesWhileOtherThreadsTranslate) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto text = translate("next");
                if (text != kNextEn && text != kNextTr) bad.fetch_add(1);
                auto loc = current_locale();
                if (loc != "en" && loc != "tr-TR-x-a") bad.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 20000; ++i) set_current_locale(i % 2 ? "tr-TR-x-a" : "en");
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
