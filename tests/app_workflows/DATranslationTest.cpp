/*
 * Tests the translation table, which maps each language to English texts and their translations.
 * The shipped JSON table is loaded directly and compared with what DATranslation returns for each
 * language, and each translation must keep its English text's count of "{}" placeholders. Other
 * tests cover falling back to the English text, rewriting texts that name the Mac into their Linux
 * form for a layout, taking the language out of a locale string, and choosing the user's language
 * from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order. ScopedLocale sets those variables for
 * one case and puts the earlier values back when it goes out of scope.
 */
#include "DATranslation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

using namespace quillmoor;

namespace {

// Uses the directory in QUILLMOOR_RESOURCES when that variable is set, and otherwise "resources"
// relative to the working directory.
std::filesystem::path shippedTable() {
    const char* resources = std::getenv("QUILLMOOR_RESOURCES");
    return std::filesystem::path(resources != nullptr ? resources : "resources") / "Localizable.json";
}

// Counts non-overlapping "{}" pairs, resuming the search two characters past each match: "{}{}"
// gives 2, while "{{}}" gives 1, because the only match starts at index 1.
std::size_t placeholders(const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + 2)) {
        ++count;
    }
    return count;
}

// Sets the locale variables for the lifetime of the object (nothing unsets).
class ScopedLocale {
  public:
    // Each variable's earlier value is saved before it is overwritten, so the destructor can
    // restore it. std::nullopt marks a variable that was unset. A value of std::nullopt in the
    // argument unsets the variable instead of setting it to an empty string.
    explicit ScopedLocale(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    // Restores every saved value. A variable that was unset before construction is unset again,
    // not left empty.
    ~ScopedLocale() {
        for (const auto& [name, value] : saved_) {
            set(name, value);
        }
    }
    // Copying is disabled so that only one object restores the saved values.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    // An overwrite flag of 1 replaces any value already set. An empty optional removes the
    // variable, which LANGUAGE in the user-language cases relies on.
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // Keyed by variable name, so each variable is saved once.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Compares the JSON as parsed here with DATranslation built from the same file, language by
// language. A mismatch therefore shows a loss in DATranslation's own loading, not in the file.
TEST(DATranslationTest, ShippedTableParsesAndKeepsEveryPlaceholder) {
    std::ifstream in(shippedTable(), std::ios::binary);
    ASSERT_TRUE(in) << shippedTable();
    const auto document = nlohmann::json::parse(in);
    ASSERT_TRUE(document.is_object());
    ASSERT_FALSE(document.empty());
    for (const auto& [language, texts] : document.items()) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(texts.is_object());
        // Built once per language and then reused for each of that language's texts.
        const DATranslation table(shippedTable(), language);
        for (const auto& [english, translated] : texts.items()) {
            SCOPED_TRACE(english);
            ASSERT_TRUE(translated.is_string());
            const auto text = translated.get<std::string>();
            // A translation with another number of placeholders would be shown
            // in English (too many) or lose a value (too few).
            EXPECT_EQ(placeholders(text), placeholders(english)) << text;
            EXPECT_EQ(table.translate(english), text);
        }
    }
}

TEST(DATranslationTest, LookUpByEnglishTextFallsBackToIt) {
    qmtest::TempDir home;
    // "{} of {}" is given three placeholders in German on purpose, to exercise the fallback
    // checked below.
    const auto table = home.write("table.json", R"({"de": {
        "Clean": "Bereinigen",
        "{} cookies": "{} Cookies",
        "{} of {}": "{} von {} und {}"
    }})");
    const DATranslation german(table, "de");
    EXPECT_EQ(german.translate("Clean"), "Bereinigen");
    EXPECT_EQ(german.translate("Not in the table"), "Not in the table");
    // One value for one placeholder: 3 replaces the "{}" of the German text.
    EXPECT_EQ(german.format("{} cookies", 3), "3 Cookies");
    // Three placeholders for two values: the English text is used.
    EXPECT_EQ(german.format("{} of {}", 1, 2), "1 of 2");

    // Each case must return the English text unchanged: a language the table lacks, English
    // itself, an empty language, a table file that does not exist, and a file whose JSON is cut
    // off.
    const struct {
        const char* what;
        std::filesystem::path table;
        const char* language;
    } english[] = {
        {"a language without texts", table, "fr"},
        {"English", table, "en"},
        {"no language", table, ""},
        {"a missing table", home.path() / "missing.json", "de"},
        {"a broken table", home.write("broken.json", R"({"de": {"Clean": )"), "de"},
    };
    for (const auto& c : english) {
        SCOPED_TRACE(c.what);
        qmtest::LogCapture log;
        EXPECT_EQ(DATranslation(c.table, c.language).translate("Clean"), "Clean");
    }
}

// layoutForm returns a Mac text unchanged for the MacOS layout and its Linux form for the Linux
// layout. Each form is then translated through the shipped German table, so both forms must be
// present there.
TEST(DATranslationTest, TextsNameTheComputerOnTheLinuxLayout) {
    const struct {
        const char* onMac;
        const char* onLinux;
        const char* germanOnMac;
        const char* germanOnLinux;
    } cases[] = {
        {"Your Mac is clean!", "Your computer is clean!", "Ihr Mac ist sauber!", "Ihr Computer ist sauber!"},
        {"Quillmoor has removed {} cookies from your Mac.",
         "Quillmoor has removed {} cookies from your computer.",
         "Quillmoor hat {} Cookies von Ihrem Mac entfernt.",
         "Quillmoor hat {} Cookies von Ihrem Computer entfernt."},
        {"{} domains are storing login information on your Mac.",
         "{} domains are storing login information on your computer.",
         "{} Domains speichern Anmeldeinformationen auf Ihrem Mac.",
         "{} Domains speichern Anmeldeinformationen auf Ihrem Computer."},
        {"Quillmoor can free up to {} of space on your Mac. Click on \"Run Tasks\" to begin.",
         "Quillmoor can free up to {} of space on your computer. Click on \"Run Tasks\" to begin.",
         "Quillmoor kann bis zu {} Speicherplatz auf Ihrem Mac freigeben. Klicken Sie auf „Aufgaben "
         "ausführen“, um "
         "zu beginnen.",
         "Quillmoor kann bis zu {} Speicherplatz auf Ihrem Computer freigeben. Klicken Sie auf „Aufgaben "
         "ausführen“, um zu beginnen."},
        {"Quillmoor has removed {} of unnecessary files from your Mac so far.",
         "Quillmoor has removed {} of unnecessary files from your computer so far.",
         "Quillmoor hat bisher {} an unnötigen Dateien von Ihrem Mac entfernt.",
         "Quillmoor hat bisher {} an unnötigen Dateien von Ihrem Computer entfernt."},
        {"An error occurred when attempting to maintain your Mac. The operation has been aborted.",
         "An error occurred when attempting to maintain your computer. The operation has been aborted.",
         "Bei der Wartung Ihres Macs ist ein Fehler aufgetreten. Der Vorgang wurde abgebrochen.",
         "Bei der Wartung Ihres Computers ist ein Fehler aufgetreten. Der Vorgang wurde abgebrochen."},
        {"Removes tracking cookies from your Mac.", "Removes tracking cookies from your computer.",
         "Entfernt Tracking-Cookies von Ihrem Mac.", "Entfernt Tracking-Cookies von Ihrem Computer."},
        {"Cleans your Mac's \"Downloads\" directory.", "Cleans your computer's \"Downloads\" directory.",
         "Bereinigt den Ordner „Downloads“ Ihres Macs.", "Bereinigt den Ordner „Downloads“ Ihres Computers."},
    };
    using Layout = cookies::Environment::Layout;
    const DATranslation german(shippedTable(), "de");
    qmtest::TempDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onMac);
        const struct {
            Layout layout;
            const char* english;
            const char* german;
        } forms[] = {{Layout::MacOS, c.onMac, c.germanOnMac}, {Layout::Linux, c.onLinux, c.germanOnLinux}};
        for (const auto& form : forms) {
            SCOPED_TRACE(cookies::Environment::nameOfLayout(form.layout));
            EXPECT_EQ(DATranslation::layoutForm(c.onMac, form.layout), form.english);
            EXPECT_EQ(german.translate(DATranslation::layoutForm(c.onMac, form.layout)), form.german);
            // Without a layout the process's own is used, as tr() and trf() do.
            const qmtest::ScopedEnvironment current(cookies::Environment(home.path(), form.layout));
            EXPECT_EQ(DATranslation::layoutForm(c.onMac), form.english);
        }
    }
    // A text naming no Mac is the same on both layouts.
    EXPECT_EQ(DATranslation::layoutForm("Clean", Layout::Linux), "Clean");
}

// Checks the map from Mac texts to Linux forms against the shipped table. Each Linux form must be
// free of "Mac" and keep the placeholder count. Every table key containing "Mac" must have a Linux
// form that is translated and free of "Mac" in that language. Every Mac text in the map must
// appear in each language.
TEST(DATranslationTest, EveryTextNamingTheMacHasATranslatedLinuxForm) {
    std::ifstream in(shippedTable(), std::ios::binary);
    ASSERT_TRUE(in) << shippedTable();
    const auto document = nlohmann::json::parse(in);
    const auto& forms = DATranslation::linuxForms();
    for (const auto& [onMac, onLinux] : forms) {
        SCOPED_TRACE(onMac);
        // The find is case-sensitive and matches anywhere in the text, so "Machine" would also
        // count as naming the Mac.
        EXPECT_EQ(onLinux.find("Mac"), std::string::npos) << onLinux;
        EXPECT_EQ(placeholders(onLinux), placeholders(onMac));
    }
    for (const auto& [language, texts] : document.items()) {
        SCOPED_TRACE(language);
        for (const auto& [english, translated] : texts.items()) {
            // Only English keys that contain "Mac" are checked; their Linux forms are reached
            // through the map instead.
            if (english.find("Mac") == std::string::npos) {
                continue;
            }
            SCOPED_TRACE(english);
            const auto linuxForm = forms.find(english);
            ASSERT_NE(linuxForm, forms.end()) << "a text naming the Mac without a Linux form";
            ASSERT_TRUE(texts.contains(linuxForm->second)) << "no translation of " << linuxForm->second;
            const auto translatedLinuxForm = texts[linuxForm->second].get<std::string>();
            EXPECT_EQ(translatedLinuxForm.find("Mac"), std::string::npos) << translatedLinuxForm;
        }
        for (const auto& [onMac, onLinux] : forms) {
            EXPECT_TRUE(texts.contains(onMac)) << onMac;
        }
    }
}

// The cases show the language is the part before a territory ("_"), encoding ("."), modifier ("@")
// or list separator (":"). "C", "POSIX", "C.UTF-8" and "" give an empty language.
TEST(DATranslationTest, LanguageOfLocale) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"pt_BR", "pt"}, {"fr", "fr"},
        {"sr_RS@latin", "sr"}, {"de:en", "de"}, {"C", ""},
        {"POSIX", ""},         {"C.UTF-8", ""}, {"", ""},
        {"en_US.UTF-8", "en"},
    };
    for (const auto& [locale, language] : cases) {
        EXPECT_EQ(DATranslation::languageOfLocale(locale), language) << locale;
    }
}

// The first variable with a non-empty value decides; only the first usable entry of a LANGUAGE
// list counts. Where no variable gives a language, as with LANG="C.UTF-8" (for which
// languageOfLocale returns "") or with all four unset, "en" is the result.
TEST(DATranslationTest, UserLanguageFollowsTheEnvironmentOrder) {
    // Entries set to std::nullopt make ScopedLocale unset the variable, unlike "" which leaves it
    // set but empty.
    const auto unset = std::nullopt;
    const struct {
        std::map<std::string, std::optional<std::string>> values;
        const char* language;
    } cases[] = {
        {{{"LANGUAGE", "de_CH:fr_FR"},
          {"LC_ALL", "it_IT.UTF-8"},
          {"LC_MESSAGES", "es_ES"},
          {"LANG", "pt_BR"}},
         "de"},
        {{{"LANGUAGE", unset}, {"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "es_ES"}, {"LANG", "pt_BR"}}, "it"},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "es_ES.UTF-8@euro"}, {"LANG", "pt_BR"}}, "es"},
        {{{"LANGUAGE", unset}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "de_DE.UTF-8"}}, "de"},
        // An empty first entry of the list is skipped.
        {{{"LANGUAGE", ":sr@latin:en"}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "nl_NL"}}, "sr"},
        {{{"LANGUAGE", unset}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", "C.UTF-8"}}, "en"},
        {{{"LANGUAGE", unset}, {"LC_ALL", unset}, {"LC_MESSAGES", unset}, {"LANG", unset}}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Restored at the end of each iteration, so one case's variables never reach the next.
        const ScopedLocale locale(c.values);
        EXPECT_EQ(DATranslation::userLanguage(), c.language);
    }
}

} // namespace
