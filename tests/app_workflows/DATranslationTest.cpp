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

std::filesystem::path shippedTable() {
    const char* resources = std::getenv("QUILLMOOR_RESOURCES");
    return std::filesystem::path(resources != nullptr ? resources : "resources") / "Localizable.json";
}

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
    explicit ScopedLocale(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedLocale() {
        for (const auto& [name, value] : saved_) {
            set(name, value);
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DATranslationTest, ShippedTableParsesAndKeepsEveryPlaceholder) {
    std::ifstream in(shippedTable(), std::ios::binary);
    ASSERT_TRUE(in) << shippedTable();
    const auto document = nlohmann::json::parse(in);
    ASSERT_TRUE(document.is_object());
    ASSERT_FALSE(document.empty());
    for (const auto& [language, texts] : document.items()) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(texts.is_object());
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
    const auto table = home.write("table.json", R"({"de": {
        "Clean": "Bereinigen",
        "{} cookies": "{} Cookies",
        "{} of {}": "{} von {} und {}"
    }})");
    const DATranslation german(table, "de");
    EXPECT_EQ(german.translate("Clean"), "Bereinigen");
    EXPECT_EQ(german.translate("Not in the table"), "Not in the table");
    EXPECT_EQ(german.format("{} cookies", 3), "3 Cookies");
    // Three placeholders for two values: the English text is used.
    EXPECT_EQ(german.format("{} of {}", 1, 2), "1 of 2");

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

TEST(DATranslationTest, UserLanguageFollowsTheEnvironmentOrder) {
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
        const ScopedLocale locale(c.values);
        EXPECT_EQ(DATranslation::userLanguage(), c.language);
    }
}

} // namespace
