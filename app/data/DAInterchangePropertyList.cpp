/*
 * Builds and reads the property-list dictionaries of interchange files. dictionary writes domain
 * lists as plain arrays of text and records as list archives. read parses the bytes, then fills
 * one DAInterchangeContents key by key and stops at the first key of the wrong kind. readOlderForm
 * reads only the two domain lists of the older layout, each a list archive of texts. In both
 * readers an absent key leaves its component empty.
 */
#include "DAInterchangePropertyList.h"

#include "DAInterchangeArchive.h"
#include "Log.h"
#include "PropertyListSerialization.h"

#include <algorithm>

namespace quillmoor {

using cookies::PropertyList;

namespace {

// Copies each text into a property-list array in the same order.
PropertyList textList(const std::vector<std::string>& texts) {
    PropertyList::Array list(texts.begin(), texts.end());
    return PropertyList(std::move(list));
}

// A list of texts under the key; an absent key is an empty list.
bool readTexts(const PropertyList& value, std::vector<std::string>& texts) {
    if (value.isNone()) {
        return true;
    }
    const auto* list = value.asArray();
    // A value of any other kind fails the whole file, not just this list.
    if (list == nullptr) {
        return false;
    }
    for (const auto& element : *list) {
        const auto* text = element.asString();
        // A single non-text element fails the key; texts pushed before it are left, but read then
        // drops the whole result.
        if (text == nullptr) {
            return false;
        }
        texts.push_back(*text);
    }
    return true;
}

// Whether a value holds a nothing somewhere (which no property list can carry
// back out).
bool holdsNothing(const PropertyList& value) {
    // Recurses through array elements and dictionary values, but not dictionary keys; any other
    // value that is not none ends this branch with false.
    if (value.isNone()) {
        return true;
    }
    if (const auto* array = value.asArray()) {
        return std::any_of(array->begin(), array->end(), holdsNothing);
    }
    if (const auto* dictionary = value.asDictionary()) {
        return std::any_of(dictionary->begin(), dictionary->end(),
                           [](const auto& entry) { return holdsNothing(entry.second); });
    }
    return false;
}

// The archived records under the key; an absent key gives none.
template <typename Decode> bool readRecords(const PropertyList& value, Decode decode) {
    if (value.isNone()) {
        return true;
    }
    // Records must arrive as archive bytes; an inline array of records fails the key.
    const auto* data = value.asData();
    if (data == nullptr) {
        return false;
    }
    const auto elements = DAInterchangeArchive::elements(*data);
    if (!elements) {
        return false;
    }
    for (const auto& element : *elements) {
        // Each element must be a dictionary (a record archive); a plain value fails the whole key.
        if (!element.isDictionary()) {
            return false;
        }
        const cookies::KeyedUnarchiver coder(element);
        // A decode that answers false also stops the key, and read then discards everything read
        // so far.
        if (!coder.isValid() || !decode(coder)) {
            return false;
        }
    }
    return true;
}

} // namespace

PropertyList DAInterchangePropertyList::dictionary(const DAInterchangeContents& contents,
                                                   const std::string& applicationVersion,
                                                   cookies::Date creationDate) {
    // Every key is written even when its list is empty, so a written file always has all seven
    // keys.
    PropertyList file = PropertyList::dictionary();
    file.set("kKeeplist", textList(contents.keeplist));
    file.set("kBlacklist", textList(contents.blacklist));
    file.set("kSavedSearches", DAInterchangeArchive::archivedList(contents.searches));
    file.set("kSmartCleaningRules", DAInterchangeArchive::archivedList(contents.rules));
    file.set("kCookies", DAInterchangeArchive::archivedList(contents.cookies));
    file.set("kApplicationVersion", applicationVersion);
    file.set("kCreationDate", creationDate);
    return file;
}

std::optional<DAInterchangeContents> DAInterchangePropertyList::read(const Data& data) {
    // Bytes that do not parse, or that parse to something other than a dictionary, give nothing.
    const PropertyList file = cookies::PropertyListSerialization::propertyListWithData(data);
    if (!file.isDictionary()) {
        return std::nullopt;
    }
    DAInterchangeContents contents;
    // The && chain reads the keeplist, blacklist, rules, searches and cookies in that order and
    // stops at the first failure, leaving later keys unread. The whole result is then dropped.
    const bool readable =
        readTexts(file["kKeeplist"], contents.keeplist) &&
        readTexts(file["kBlacklist"], contents.blacklist) &&
        readRecords(file["kSmartCleaningRules"],
                    [&](const cookies::KeyedUnarchiver& coder) {
                        // Rule and search decoding always answers true here, so each record yields
                        // exactly one entry.
                        contents.rules.push_back(DASmartCleaningRule::initWithCoder(coder));
                        return true;
                    }) &&
        readRecords(file["kSavedSearches"],
                    [&](const cookies::KeyedUnarchiver& coder) {
                        contents.searches.push_back(DASavedSearch::initWithCoder(coder));
                        return true;
                    }) &&
        readRecords(file["kCookies"], [&](const cookies::KeyedUnarchiver& coder) {
            auto cookie = cookies::DAHTTPCookie::initWithCoder(coder);
            // A cookie that cannot be built from its archive fails the whole file; one that is
            // built but is invalid is only skipped and logged.
            if (!cookie) {
                return false;
            }
            // A record no browser could hold (a domain of other characters,
            // a property without a value) is left out.
            if (cookies::DAHTTPCookie::isValidCookie(*cookie) &&
                !holdsNothing(PropertyList(cookie->properties()))) {
                contents.cookies.push_back(std::move(*cookie));
            } else {
                cookies::Log::message("DAInterchangePropertyList", "Skipping " + cookie->description());
            }
            return true;
        });
    if (!readable) {
        return std::nullopt;
    }
    return contents;
}

std::optional<DAInterchangeContents> DAInterchangePropertyList::readOlderForm(const Data& data) {
    const PropertyList file = cookies::PropertyListSerialization::propertyListWithData(data);
    if (!file.isDictionary()) {
        return std::nullopt;
    }
    DAInterchangeContents contents;
    // Each older-form key is paired with its destination list. An absent key leaves that list
    // empty. A present key that is not bytes, or not a list archive of texts, fails the whole
    // file: a Keeplist archive with a Blacklist given as a plain array gives nothing.
    for (auto [key, list] :
         {std::pair{"Keeplist", &contents.keeplist}, std::pair{"Blacklist", &contents.blacklist}}) {
        const PropertyList& value = file[key];
        if (value.isNone()) {
            continue;
        }
        const auto* archive = value.asData();
        auto texts = archive != nullptr ? DAInterchangeArchive::texts(*archive) : std::nullopt;
        if (!texts) {
            return std::nullopt;
        }
        *list = std::move(*texts);
    }
    // The older form carries no rules, searches or cookies, so those stay empty.
    return contents;
}

} // namespace quillmoor
