#pragma once

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "PropertyList.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The keyed archive of a list, as interchange files carry their lists: an
// archive of class "NSArray" whose "NS.objects" holds the elements in order,
// each a nested record archive or a plain value.
class DAInterchangeArchive {
  public:
    static constexpr const char* kListClass = "NSArray";
    static constexpr const char* kObjects = "NS.objects";

    // The archive bytes of a list of records (each with archiveClassName and encodeWithCoder).
    template <typename T> static cookies::PropertyList::Data archivedList(const std::vector<T>& records) {
        cookies::PropertyList::Array elements;
        elements.reserve(records.size());
        for (const auto& record : records) {
            elements.push_back(cookies::KeyedArchiver::archivedDictionary(record));
        }
        return archivedElements(std::move(elements));
    }
    static cookies::PropertyList::Data archivedTexts(const std::vector<std::string>& texts);

    // The elements of a list archive; nothing when the bytes are no such archive.
    static std::optional<cookies::PropertyList::Array> elements(const cookies::PropertyList::Data& data);
    // The texts of a list archive; nothing when it is none or holds anything but texts.
    static std::optional<std::vector<std::string>> texts(const cookies::PropertyList::Data& data);

  private:
    static cookies::PropertyList::Data archivedElements(cookies::PropertyList::Array elements);
};

} // namespace quillmoor
