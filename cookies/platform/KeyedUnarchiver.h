#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>

namespace cookies {

// Reads a keyed archive written by KeyedArchiver. Bytes that are no archive
// (no property list, no dictionary, no "$class") are logged and give an
// unarchiver with no class and no keys, so that records decode as empty.
//
// A record type T takes part by providing
//   static T initWithCoder(const KeyedUnarchiver&);
class KeyedUnarchiver {
  public:
    explicit KeyedUnarchiver(const PropertyList::Data& data);
    // Reads an archive that is already a dictionary (a nested record).
    explicit KeyedUnarchiver(PropertyList dictionary);

    // Whether the bytes or dictionary held a valid archive.
    bool isValid() const { return valid_; }
    const std::string& className() const { return className_; }

    bool containsValueForKey(const std::string& key) const;
    // The value of a key; nothing when absent.
    const PropertyList& decode(const std::string& key) const;

    // A nested record, when the key holds one.
    std::optional<KeyedUnarchiver> nested(const std::string& key) const;

    template <typename T> static T unarchiveObjectWithData(const PropertyList::Data& data) {
        return T::initWithCoder(KeyedUnarchiver(data));
    }
    template <typename T> std::optional<T> decodeObject(const std::string& key) const {
        if (auto child = nested(key)) {
            return T::initWithCoder(*child);
        }
        return std::nullopt;
    }

  private:
    void adopt(PropertyList dictionary);

    bool valid_ = false;
    std::string className_;
    PropertyList dictionary_;
};

} // namespace cookies
