#pragma once

#include "PropertyList.h"

#include <string>

namespace cookies {

// Builds the keyed archive of one record: a dictionary holding the record's
// class name under "$class" and its own keys; records nested in it are
// nested dictionaries of the same form. The archive's bytes are a binary
// property list.
//
// A record type T takes part by providing
//   std::string archiveClassName() const;
//   void encodeWithCoder(KeyedArchiver&) const;
class KeyedArchiver {
  public:
    static constexpr const char* kClassKey = "$class";

    explicit KeyedArchiver(const std::string& className);

    void encode(const std::string& key, PropertyList value);

    template <typename T> void encodeObject(const std::string& key, const T& object) {
        encode(key, archivedDictionary(object));
    }

    template <typename T> static PropertyList archivedDictionary(const T& object) {
        KeyedArchiver coder(object.archiveClassName());
        object.encodeWithCoder(coder);
        return coder.dictionary();
    }

    template <typename T> static PropertyList::Data archivedDataWithRootObject(const T& object) {
        return dataOfDictionary(archivedDictionary(object));
    }

    const PropertyList& dictionary() const { return dictionary_; }
    PropertyList::Data archivedData() const { return dataOfDictionary(dictionary_); }

  private:
    static PropertyList::Data dataOfDictionary(const PropertyList& dictionary);

    PropertyList dictionary_;
};

} // namespace cookies
