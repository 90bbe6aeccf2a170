/*
 * Wraps lists as keyed archives of class kListClass, with their elements under kObjects, and reads
 * them back. archivedTexts builds on archivedElements and texts builds on elements, so both
 * directions share one class and key.
 */
#include "DAInterchangeArchive.h"

namespace quillmoor {

using cookies::PropertyList;

PropertyList::Data DAInterchangeArchive::archivedElements(PropertyList::Array elements) {
    cookies::KeyedArchiver coder(kListClass);
    coder.encode(kObjects, PropertyList(std::move(elements)));
    return coder.archivedData();
}

PropertyList::Data DAInterchangeArchive::archivedTexts(const std::vector<std::string>& texts) {
    PropertyList::Array elements(texts.begin(), texts.end());
    return archivedElements(std::move(elements));
}

std::optional<PropertyList::Array> DAInterchangeArchive::elements(const PropertyList::Data& data) {
    const cookies::KeyedUnarchiver coder(data);
    // Bytes that do not decode are refused, and so is a valid archive of any other class.
    if (!coder.isValid() || coder.className() != kListClass) {
        return std::nullopt;
    }
    const auto* objects = coder.decode(kObjects).asArray();
    // A kObjects entry that is missing or is not an array makes the archive unreadable.
    if (objects == nullptr) {
        return std::nullopt;
    }
    return *objects;
}

std::optional<std::vector<std::string>> DAInterchangeArchive::texts(const PropertyList::Data& data) {
    const auto list = elements(data);
    if (!list) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    result.reserve(list->size());
    // One element that is not text makes the whole list unreadable rather than being dropped:
    // three texts and a number give nothing.
    for (const auto& element : *list) {
        const auto* text = element.asString();
        if (text == nullptr) {
            return std::nullopt;
        }
        result.push_back(*text);
    }
    return result;
}

} // namespace quillmoor
