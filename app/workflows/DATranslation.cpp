/*
 * Loads one language's translations from a JSON table and answers each text by its English form,
 * falling back to the English text itself. shared() builds the process's single table on first use
 * from the bundle's "Localizable" resource and the language of the user's locale. Before the
 * lookup, tr and trf pass a text through layoutForm, which swaps a Mac-naming English text for its
 * computer-naming form when the layout is not macOS, so the table is searched with the form the
 * user will see.
 */
#include "DATranslation.h"

#include "Bundle.h"
#include "DateFormatting.h"
#include "Log.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace quillmoor {

DATranslation::DATranslation(const std::filesystem::path& table, const std::string& language)
    : language_(language) {
    // English, or no language at all, needs no table: texts_ stays empty and translate() hands
    // every text back unchanged.
    if (language.empty() || language == "en") {
        return;
    }
    // A table file that cannot be opened likewise leaves the table empty, with no log line.
    std::ifstream in(table, std::ios::binary);
    if (!in) {
        return;
    }
    try {
        const auto document = nlohmann::json::parse(in);
        const auto found = document.find(language);
        // The document maps language codes to objects; a missing language, or an entry for it that
        // is not an object, leaves every text in English.
        if (found == document.end() || !found->is_object()) {
            return;
        }
        for (const auto& [english, translated] : found->items()) {
            // Values that are not strings are skipped, so those texts fall back to English one by
            // one.
            if (translated.is_string()) {
                texts_[english] = translated.get<std::string>();
            }
        }
    } catch (const nlohmann::json::exception& e) {
        // A table that cannot be parsed is logged and left empty, so the program still runs, in
        // English.
        cookies::Log::message("DATranslation",
                              std::string("The translation table cannot be read: ") + e.what());
        texts_.clear();
    }
}

const DATranslation& DATranslation::shared() {
    // A function-local static: built on the first call and shared after, and the language
    // guarantees its initialisation runs once even across threads.
    static const DATranslation table = [] {
        const auto path = cookies::Bundle::mainBundle().pathForResource("Localizable", "json");
        // Without the resource, the default-constructed table has no language and translates
        // nothing.
        return path ? DATranslation(*path, userLanguage()) : DATranslation();
    }();
    return table;
}

std::string DATranslation::languageOfLocale(const std::string& locale) {
    // The C and POSIX locales, with or without an encoding suffix such as "C.UTF-8", name no
    // language.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) {
        return {};
    }
    // The code ends at the first separator: "de_DE.UTF-8" stops at '_' and gives "de", "sr@latin"
    // gives "sr", and a list "de:en" gives "de"; with no separator, npos makes substr keep the
    // whole name.
    const auto end = locale.find_first_of("_.@:");
    return locale.substr(0, end);
}

std::string DATranslation::userLanguage() {
    // The same choice as the dates' language: the first usable entry of
    // LANGUAGE, LC_ALL, LC_MESSAGES or LANG, else English.
    return languageOfLocale(cookies::DateFormatting::preferredLanguageLocale());
}

const std::map<std::string, std::string>& DATranslation::linuxForms() {
    // Built once; each key is the English text as the code writes it, and each value keeps the
    // same "{}" placeholders, so trf fills either form with the same arguments.
    static const std::map<std::string, std::string> forms = {
        {"Your Mac is clean!", "Your computer is clean!"},
        {"Welcome to the Quillmoor home screen. The home screen allows you to delete cookies automatically "
         "with "
         "the push of a button, which will delete all advertising, tracking and Flash cookies from your Mac. "
         "The following cookies currently exist on your Mac:",
         "Welcome to the Quillmoor home screen. The home screen allows you to delete cookies automatically "
         "with "
         "the push of a button, which will delete all advertising, tracking and Flash cookies from your "
         "computer. The following cookies currently exist on your computer:"},
        {"This definitions update is invalid and cannot be installed on this Mac.",
         "This definitions update is invalid and cannot be installed on this computer."},
        {"Quillmoor has removed {} cookies from your Mac.",
         "Quillmoor has removed {} cookies from your computer."},
        {"{} domains are storing login information on your Mac.",
         "{} domains are storing login information on your computer."},
        {"Quillmoor can free up to {} of space on your Mac. Click on \"Run Tasks\" to begin.",
         "Quillmoor can free up to {} of space on your computer. Click on \"Run Tasks\" to begin."},
        {"Quillmoor has removed {} of unnecessary files from your Mac so far.",
         "Quillmoor has removed {} of unnecessary files from your computer so far."},
        {"An error occurred when attempting to maintain your Mac. The operation has been aborted.",
         "An error occurred when attempting to maintain your computer. The operation has been aborted."},
        {"Removes tracking cookies from your Mac.", "Removes tracking cookies from your computer."},
        {"Cleans your Mac's \"Downloads\" directory.", "Cleans your computer's \"Downloads\" directory."},
        {"Your Mac has outdated web browsers installed.",
         "Your computer has outdated web browsers installed."},
        {"Your Mac has unsafe web browsers installed.", "Your computer has unsafe web browsers installed."},
        {"Quillmoor has found unsafe web browsers on your Mac.\n",
         "Quillmoor has found unsafe web browsers on your computer.\n"},
        {"\nWe strongly recommend that you update your web browser(s) to maintain your Mac's security.",
         "\nWe strongly recommend that you update your web browser(s) to maintain your computer's security."},
        {"Your Mac is very low on battery power.", "Your computer is very low on battery power."},
        {"{} has just stored {} new cookies on your Mac.",
         "{} has just stored {} new cookies on your computer."},
        {"#Quillmoor from @orrindale helped me remove {} tracking cookies from my Mac!",
         "#Quillmoor from @orrindale helped me remove {} tracking cookies from my computer!"},
        {"Your Mac will now drastically reduce performance to remain switched on for as long as possible. "
         "This will "
         "cause Quillmoor to run significantly slower than before.",
         "Your computer will now drastically reduce performance to remain switched on for as long as "
         "possible. This "
         "will cause Quillmoor to run significantly slower than before."},
    };
    return forms;
}

std::string DATranslation::layoutForm(const std::string& text, cookies::Environment::Layout layout) {
    // On macOS the written text is already the right form.
    if (layout == cookies::Environment::Layout::MacOS) {
        return text;
    }
    // Any other layout swaps a listed text for its computer-naming form; a text not in the map,
    // including one already in its Linux form, comes back as it is.
    const auto found = linuxForms().find(text);
    return found == linuxForms().end() ? text : found->second;
}

std::string DATranslation::layoutForm(const std::string& text) {
    // The process's environment is read only for the few texts that name the Mac.
    if (!linuxForms().contains(text)) {
        return text;
    }
    return layoutForm(text, cookies::Environment::current().layout());
}

std::string DATranslation::translate(const std::string& text) const {
    // Exact-match lookup on the form the caller passes, so each layout form of a text needs its
    // own entry to be translated.
    const auto found = texts_.find(text);
    return found == texts_.end() ? text : found->second;
}

} // namespace quillmoor
