// The catalogue's contents: which keys it holds, in which languages, with which placeholders,
// and the texts other code joins with its own pieces or prints as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue_keys.h"
#include "i18n/i18n.h"

namespace {

using cattest::kTurkishOnly;

// Parsed once and shared by all tests here. Only catalogue.tsv is read, so the compiled catalogue
// may hold further keys from other files, and tests must not expect the two to be equal in number.
const std::vector<cattest::Row>& rows() {
    static const auto r = cattest::read_catalogue_file("catalogue.tsv");
    return r;
}

// Builds a new index of copies on each call. emplace keeps the first row of a repeated key, so
// duplicates are invisible here; FileHoldsExactlyTheVocabularyOnce reports them.
std::map<std::string, cattest::Row> by_key() {
    std::map<std::string, cattest::Row> m;
    for (const auto& r : rows()) m.emplace(r.key, r);
    return m;
}

// Looks in the compiled catalogue, not in the file. A missing entry becomes a marker with the key
// in it, so a comparison fails with a readable message instead of reading an empty optional.
std::string tr_text(const std::string& key) {
    auto t = try_translate("tr", key);
    return t ? std::string(*t) : "<missing " + key + ">";
}

// The English counterpart of tr_text. For a Turkish-only key it returns the marker, so callers use
// it only for keys that have an English text.
std::string en_text(const std::string& key) {
    auto t = try_translate("en", key);
    return t ? std::string(*t) : "<missing " + key + ">";
}

// ---------------------------------------------------------------------------------------
// Keys and languages

TEST(CatalogueContents, AreaListsAddUpToTheWholeVocabulary) {
    // Counts keys with repeats. Together with the size of the merged set this detects a key listed
    // in two places: the sum would stay at 342 while the set shrank to 341.
    std::size_t listed = 0;
    for (const auto& a : cattest::areas()) {
        EXPECT_EQ(a.keys.size(), a.count) << a.name;
        listed += a.keys.size();
    }
    EXPECT_EQ(cattest::slide_names().size(), 40u);
    // 262 area keys plus 2 * 40 slide keys.
    EXPECT_EQ(listed + 2 * cattest::slide_names().size(), 342u);
    // Each key is listed once only.
    EXPECT_EQ(cattest::expected_keys().size(), 342u);
}

TEST(CatalogueContents, FileHoldsExactlyTheVocabularyOnce) {
    // Stops the test here when the file could not be read; otherwise all 342 keys would be listed
    // as missing.
    ASSERT_FALSE(rows().empty()) << "catalogue/catalogue.tsv is missing or empty";
    std::map<std::string, int> seen;
    for (const auto& r : rows()) {
        // emplace leaves an existing entry untouched, so on a repeat seen[r.key] still holds the
        // first line and the message names both places.
        EXPECT_TRUE(seen.emplace(r.key, r.line).second)
            << "key '" << r.key << "' twice, lines " << seen[r.key] << " and " << r.line;
    }
    // Counts rows, not distinct keys, so a duplicate that hides a missing key is still caught by
    // the checks around it.
    EXPECT_EQ(rows().size(), 342u);

    // The comparison runs in both directions and collects the names first, so one failure shows
    // the whole difference instead of just the first key.
    const auto expected = cattest::expected_keys();
    std::vector<std::string> missing, unexpected;
    for (const auto& k : expected)
        if (!seen.count(k)) missing.push_back(k);
    // The line number is added here because an unexpected key has a place in the file; a missing
    // one has none.
    for (const auto& [k, line] : seen)
        if (!expected.count(k)) unexpected.push_back(k + " (line " + std::to_string(line) + ")");
    EXPECT_TRUE(missing.empty()) << "not in catalogue.tsv: " << testing::PrintToString(missing);
    EXPECT_TRUE(unexpected.empty()) << "not part of the vocabulary (belongs in catalogue/<area>.tsv): "
                                    << testing::PrintToString(unexpected);
}

TEST(CatalogueContents, EveryKeyHasTurkishAndAllButThreeHaveEnglish) {
    std::size_t english = 0;
    std::vector<std::string> no_english;
    for (const auto& r : rows()) {
        // Also catches a row with only two columns, since the reader fills the third with an empty
        // string.
        EXPECT_FALSE(r.tr.empty()) << r.key;
        if (r.en.empty())
            no_english.push_back(r.key);
        else
            ++english;
    }
    // 342 rows less the three Turkish-only ones. Adding a key with both texts raises this number
    // as well as the two totals above.
    EXPECT_EQ(english, 339u);
    // Comparing the sets names the offending key in both cases: an English text that was
    // forgotten, and one given to a Turkish-only job.
    EXPECT_EQ(std::set<std::string>(no_english.begin(), no_english.end()), kTurkishOnly);
}

// Compares the texts built into the program with the file as it is now, so a build made before the
// last edit of the catalogue fails here. The check goes from file to program only; extra compiled
// keys are accepted.
TEST(CatalogueContents, CompiledCatalogueServesTheFileTextsUnderBothLocales) {
    const auto tr_keys = i18n::keys_for("tr");
    const auto en_keys = i18n::keys_for("en");
    const std::set<std::string> tr_set(tr_keys.begin(), tr_keys.end());
    const std::set<std::string> en_set(en_keys.begin(), en_keys.end());
    for (const auto& r : rows()) {
        // A fatal check: once a key is absent from the compiled table, the remaining comparisons
        // would mostly repeat the same cause.
        ASSERT_TRUE(tr_set.count(r.key)) << r.key;
        EXPECT_EQ(tr_text(r.key), r.tr) << r.key;
        // An absent English text must be absent from both the key list and the lookup, so that
        // neither offers an empty string or the Turkish text in its place.
        if (kTurkishOnly.count(r.key)) {
            EXPECT_FALSE(en_set.count(r.key)) << r.key << " must have no English entry";
            EXPECT_FALSE(try_translate("en", r.key).has_value()) << r.key;
        } else {
            ASSERT_TRUE(en_set.count(r.key)) << r.key;
            EXPECT_EQ(en_text(r.key), r.en) << r.key;
        }
    }
    // Only those two locales exist.
    EXPECT_TRUE(i18n::keys_for("de").empty());
    // A regional tag is not reduced to its language by keys_for; the caller has to pass the plain
    // "en" or "tr".
    EXPECT_TRUE(i18n::keys_for("en-US").empty());
}

TEST(CatalogueContents, OnlySixKeysReadTheSameInBothLanguages) {
    // Equal texts often mean a translation was forgotten. A new key that rightly reads the same in
    // both languages has to be added to the expected map.
    std::map<std::string, std::string> same;
    for (const auto& r : rows())
        if (r.en == r.tr) same.emplace(r.key, r.en);
    const std::map<std::string, std::string> expected = {
        {"check_ram", "RAM"},
        {"disk", "Disk"},
        {"summary_disk", "Disk"},
        {"budgie_raven_title", "Budgie Raven"},
        {"kde_connect_title", "KDE Connect"},
        {"lxde_lxpanel_title", "LXPanel"},
    };
    // Whole maps are compared, so the test also fails when one of the six is later translated or
    // its text changes.
    EXPECT_EQ(same, expected);
}

TEST(CatalogueContents, TextsAreSingleLinesWithoutStrayWhitespace) {
    // Leading blanks are deliberate in two texts; nowhere else, and never at the end.
    const std::set<std::string> leading_blank = {"disk_min_required", "plan_root_suffix"};
    for (const auto& r : rows()) {
        for (const auto* text : {&r.en, &r.tr}) {
            // The three Turkish-only keys have no English text, and front() and back() must not be
            // called on an empty string.
            if (text->empty()) continue;
            EXPECT_EQ(text->find_first_of("\t\r\n"), std::string::npos) << r.key;
            EXPECT_NE(text->back(), ' ') << r.key << ": '" << *text << "'";
            // Compares two truth values, so it works both ways: a listed key must start with a
            // blank in both languages, and any other key must not.
            EXPECT_EQ(text->front() == ' ', leading_blank.count(r.key) == 1) << r.key << ": '" << *text << "'";
        }
    }
}

// ---------------------------------------------------------------------------------------
// Placeholders

TEST(CatalogueContents, PlaceholdersAreExactlyTheCallersOnes) {
    // These names are a contract with the code that fills the texts. Renaming one in the catalogue
    // alone would leave the raw "%{name}" on the screen, so callers and this table change
    // together.
    const std::map<std::string, std::multiset<std::string>> expected = {
        {"check_ram_pass", {"mb"}},   {"check_ram_warn", {"mb"}},    {"check_ram_fail", {"mb"}},
        {"check_disk_pass", {"size"}}, {"check_disk_warn", {"size"}}, {"check_disk_fail", {"size"}},
        {"disk_min_required", {"err", "n"}},
        {"mp_confirm_delete", {"dev"}},
        {"rescue_vorna_history_err", {"err"}},
    };
    std::map<std::string, std::multiset<std::string>> found;
    for (const auto& r : rows()) {
        // Turkish serves as the reference because every key has it; the English text is compared
        // only where it exists.
        const auto tr = cattest::placeholders(r.tr);
        if (!r.en.empty()) {
            EXPECT_EQ(cattest::placeholders(r.en), tr) << r.key;
        }
        // Keys without placeholders are left out, which makes found directly comparable with the
        // short expected table.
        if (!tr.empty()) found.emplace(r.key, tr);
        // A "%{" that is never closed would be printed raw.
        for (const auto* text : {&r.en, &r.tr}) {
            // Looking at the last opening is enough: a brace that closes it also stands after
            // every earlier one.
            auto open = text->rfind("%{");
            if (open != std::string::npos) {
                EXPECT_NE(text->find('}', open), std::string::npos) << r.key;
            }
        }
    }
    EXPECT_EQ(found, expected);
}

// One filled text per placeholder, in both languages.
TEST(CatalogueContents, FilledTextsReadAsTheCallersShowThem) {
    // names and values belong together by position, so both lists need the same length.
    struct Case {
        std::string key;
        std::vector<std::string> names, values;
        std::string en, tr;
    };
    const std::vector<Case> cases = {
        {"check_ram_pass", {"mb"}, {"2048"}, "2048 MB RAM available.", "2048 MB RAM mevcut."},
        {"check_ram_fail", {"mb"}, {"512"}, "512 MB RAM available. Minimum 1 GB required.",
         "512 MB RAM mevcut. Kurulum için minimum 1 GB gerekli."},
        {"check_disk_fail", {"size"}, {"8"},
         "Maximum disk size is 8 GB. Minimum 10 GB is required for installation.",
         "Maksimum disk boyutu 8 GB. Kurulum için minimum 10 GB gerekli."},
        {"check_disk_warn", {"size"}, {"15"}, "15 GB disk available. 20 GB or more recommended.",
         "15 GB disk mevcut. 20 GB veya üzeri önerilir."},
        {"mp_confirm_delete", {"dev"}, {"/dev/sda2"}, "Delete partition /dev/sda2? This cannot be undone.",
         "/dev/sda2 bölümü silinsin mi? Bu işlem geri alınamaz."},
        {"rescue_vorna_history_err", {"err"}, {"E"}, "Error: E", "Hata: E"},
    };
    // Goes through the compiled texts and the real fill_placeholders, so it covers the lookup and
    // the substitution together, exactly as a caller uses them.
    for (const auto& c : cases) {
        EXPECT_EQ(fill_placeholders(en_text(c.key), c.names, c.values), c.en) << c.key;
        EXPECT_EQ(fill_placeholders(tr_text(c.key), c.names, c.values), c.tr) << c.key;
    }
    // The too-small note nests one catalogue text in another and keeps its two leading blanks.
    EXPECT_EQ(fill_placeholders(en_text("disk_min_required"), {"err", "n"}, {en_text("disk_too_small"), "10"}),
              "  ↳ Disk too small (min. 10 GB required)");
    // err receives the already translated disk_too_small text and n the number, so "Disk çok
    // küçük" and "10" land in the Turkish sentence. The inner text must be in the same language as
    // the outer one.
    EXPECT_EQ(fill_placeholders(tr_text("disk_min_required"), {"err", "n"}, {tr_text("disk_too_small"), "10"}),
              "  ↳ Disk çok küçük (min. 10 GB gerekli)");
}

// ---------------------------------------------------------------------------------------
// Texts that callers join with their own pieces, print verbatim, or mark with symbols.

TEST(CatalogueContents, PinnedTextsAreByteExact) {
    // One key with its exact texts. Equality is checked on bytes, so a changed arrow, a doubled
    // blank or another kind of ellipsis fails.
    struct Pin {
        const char* key;
        const char* en;  // nullptr: Turkish only
        const char* tr;
    };
    // EF B8 8F is the invisible selector that asks for the emoji form of the sign before it;
    // written as escapes it can be seen and is not lost in an editor. A hex escape runs on over
    // following hex digits, so the blank after \x8F in the Turkish warning also keeps the D of
    // "Dikkat" out of it.
    const Pin pins[] = {
        // Window, navigation and the side list
        {"installer", "MOLVAR Installation Tool", "MOLVAR Kurulum Aracı"},
        {"os_name", "VorNa GNU/LINUX", "VorNa GNU/LİNUX"},
        {"finish_next", "Finish →", "Tamamlandı →"},
        {"rescue_return", "↩  Return to Normal Installer", "↩  Normal Kuruluma Dön"},
        {"location", "Location", "Konum"},
        {"datetime", "Date & Time", "Tarih & Saat"},
        {"partition", "Partitioning", "Disk Bölümleme"},
        {"execution", "Installation", "Kurulum"},
        {"finish", "Finished", "Tamamlandı"},
        // Marks and their spacing
        {"recheck", "🔄  Re-check", "🔄  Yeniden Kontrol Et"},
        {"rescue_button", "🆘  Rescue Mode", "🆘  Kurtarma Kipi"},
        {"network_scan", "🔍  Scan Wi-Fi Networks", "🔍  Wi-Fi Ağlarını Tara"},
        {"mp_select_disk_first", "← Select a disk first.", "← Önce bir disk seçin."},
        {"mp_plan_valid", "✓  Partition plan is valid. You can proceed.",
         "✓  Bölüm planı geçerli. İleri tuşuna basabilirsiniz."},
        {"mp_add_btn", "✓ Add", "✓ Ekle"},
        {"mp_no_root", "⚠\xEF\xB8\x8F No root (/) partition assigned.",
         "⚠\xEF\xB8\x8F Kök (/) bölümü atanmadı."},
        {"mp_no_efi", "⚠\xEF\xB8\x8F No EFI partition assigned. Required for UEFI boot.",
         "⚠\xEF\xB8\x8F EFI bölümü atanmadı. UEFI önyüklemesi için gerekli."},
        // The English warning has the bare sign, the Turkish one the emoji form.
        {"summary_warning",
         "\xE2\x9A\xA0 Warning: Clicking Next will permanently erase all data on the selected disk!",
         "\xE2\x9A\xA0\xEF\xB8\x8F Dikkat: İleri'ye basıldığında seçilen diskteki tüm veriler kalıcı olarak "
         "silinecektir!"},
        {"error_show_log", "▼ Show Log Details", "▼ Log Detaylarını Göster"},
        {"error_hide_log", "▲ Hide Log Details", "▲ Log Detaylarını Gizle"},
        {"error_copy_log", "📋 Copy Log", "📋 Logu Kopyala"},
        {"finish_restart", "🔄  Restart Now", "🔄  Yeniden Başlat"},
        {"rescue_chroot", "📂  Rescue Shell (chroot)", "📂  Kurtarma Kabuğu (chroot)"},
        {"rescue_grub", "🔧  Reinstall GRUB", "🔧  GRUB'u Yeniden Kur"},
        {"rescue_vorna_takeback", "↩  Rollback to This Point", "↩  Bu Noktaya Geri Al"},
        {"plan_root_suffix", " (root)", " (kök)"},
        {"install_starting", "Starting installation…", "Kurulum başlatılıyor…"},
        // Labels a value follows
        {"network_connected", "Connected:", "Bağlı:"},
        {"network_scan_count", "Networks found:", "Bulunan ağlar:"},
        {"datetime_date_label", "Date:", "Tarih:"},
        // Joined by callers with ": " or shown in fixed rows
        {"keyboard_selected", "Selected", "Seçilen"},
        {"erase_warning", "WARNING: All data on the selected disk will be erased",
         "UYARI: Seçilen diskteki tüm veriler silinecektir"},
        {"mp_size_remaining", "Remaining Space", "Kalan Alan"},
        {"summary_erase_mode", "Entire disk will be erased", "Diskin tamamı silinecek"},
        {"summary_autologin", "Autologin", "Otomatik giriş"},
        {"finish_title", "Installation Complete", "Kurulum Tamamlandı"},
        {"bootloader_timeout_suffix", "seconds", "saniye"},
        {"display_manager_autologin_hint", "(first user)", "(ilk kullanıcı)"},
        // Job names in the log, three of them Turkish only
        {"job_partition", "Partitioning disk", "Disk bölümlendirme"},
        {"job_fstab", "Generating fstab", "fstab oluşturuluyor"},
        {"job_setup_lvm", nullptr, "LVM yapılandırılıyor"},
        {"job_display_manager", nullptr, "Görüntü yöneticisi yapılandırılıyor"},
        {"job_netinstall", nullptr, "Ek paketler kuruluyor"},
        // Console labels of the unattended run
        {"answer_file", "Answer file", "Answer dosyası"},
        {"partition_plan_could_not_be_created", "Could not create partition plan for disk",
         "Bölümleme planı oluşturulamadı"},
        {"error_thread_unexpectedly_terminated", "Install thread terminated unexpectedly.",
         "İş parçacığı beklenmedik şekilde sonlandı."},
    };
    // The pins are checked against the file. CompiledCatalogueServesTheFileTextsUnderBothLocales
    // carries the result over to the texts in the program.
    const auto file = by_key();
    for (const auto& p : pins) {
        auto it = file.find(p.key);
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(it, file.end()) << p.key;
        // A null en is turned into "", which is how the reader represents the empty column; a null
        // pointer must not reach the string comparison.
        EXPECT_EQ(it->second.en, p.en ? p.en : "") << p.key;
        EXPECT_EQ(it->second.tr, p.tr) << p.key;
    }
}

// A job name ends up inside the log line "▶ <name> başlatıldı…"; the error screen paints any
// line containing "hata" or "error" red, so a name must not carry either word.
TEST(CatalogueContents, JobNamesDoNotLookLikeErrorsInTheLog) {
    for (const auto& r : rows()) {
        // rfind with start 0 can match only at the beginning, so this is a prefix test:
        // "job_mount" passes, and a key with "job_" further inside does not.
        if (r.key.rfind("job_", 0) != 0) continue;
        for (const auto* text : {&r.en, &r.tr}) {
            std::string lower;
            // Lowers A to Z only, for example 'H' to 'h'. The bytes of Turkish letters pass
            // through unchanged, which is enough because both words searched for are plain ASCII.
            for (char c : *text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            // Searches for the letters anywhere, not for a whole word, so a longer word that
            // contains them is refused too. Both languages are tested against both words.
            EXPECT_EQ(lower.find("hata"), std::string::npos) << r.key;
            EXPECT_EQ(lower.find("error"), std::string::npos) << r.key;
        }
    }
}

}  // namespace
