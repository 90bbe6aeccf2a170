#pragma once

#include "Environment.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>

namespace quillmoor {

// The program's translation table: every text shown to the user is looked up
// here by its English form. The table is the "Localizable.json" resource, one
// object per language code holding English text → translation; the language
// comes from LANGUAGE, LC_ALL, LC_MESSAGES or LANG, in that order. A text
// without a translation is shown in English. A text that names the Mac has
// a second English form for the Linux layout, which names the computer; the
// table translates both forms.
class DATranslation {
  public:
    DATranslation() = default;
    DATranslation(const std::filesystem::path& table, const std::string& language);

    // The table of the program's resources for the user's language, made once.
    static const DATranslation& shared();
    // The language code ("de") of a locale name such as "de_DE.UTF-8"; empty
    // for "C", "POSIX" and nothing.
    static std::string languageOfLocale(const std::string& locale);
    static std::string userLanguage();

    // The English texts that name the Mac (macOS layout), each with the form
    // the Linux layout shows.
    static const std::map<std::string, std::string>& linuxForms();
    // The form of an English text on the layout; a text naming no Mac is the
    // same on both. Without a layout, the process's (Environment::current()).
    static std::string layoutForm(const std::string& text, cookies::Environment::Layout layout);
    static std::string layoutForm(const std::string& text);

    const std::string& language() const { return language_; }
    std::string translate(const std::string& text) const;
    // The translated text with its "{}" placeholders filled. A translation
    // whose placeholders do not fit the arguments falls back to the English text.
    template <typename... Args> std::string format(const std::string& text, Args&&... args) const {
        try {
            return fmt::format(fmt::runtime(translate(text)), std::forward<Args>(args)...);
        } catch (const fmt::format_error&) {
            return fmt::format(fmt::runtime(text), std::forward<Args>(args)...);
        }
    }

  private:
    std::string language_;
    std::map<std::string, std::string> texts_;
};

// The translated text, in its form for the process's layout.
inline std::string tr(const std::string& text) {
    return DATranslation::shared().translate(DATranslation::layoutForm(text));
}

// The translated text, in its form for the process's layout, with its "{}"
// placeholders filled.
template <typename... Args> std::string trf(const std::string& text, Args&&... args) {
    return DATranslation::shared().format(DATranslation::layoutForm(text), std::forward<Args>(args)...);
}

} // namespace quillmoor
