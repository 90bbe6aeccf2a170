#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The compact binary interchange form ("SIF2") that other platforms' editions
// read: a 16-byte header (format number 10, encoding flag, the magic at
// offset 4, zero, the entry total modulo 65536), a keeplist segment "KLST"
// and a blacklist segment "BLST" (each: zero, name, zero, a 4-byte count,
// zero, then entries of a 2-byte length and that many text bytes), and two
// zero words. Integers are little-endian.
class DABinaryInterchangeFile {
  public:
    using Data = cookies::PropertyList::Data;
    struct Lists {
        std::vector<std::string> keeplist;
        std::vector<std::string> blacklist;
    };

    // Whether the bytes carry the magic "SIF2" at offset 4.
    static bool hasMagic(const Data& data);
    // The two lists: the first segment's entries are the keeplist and the
    // second's the blacklist, whatever their names. Nothing when the bytes end
    // before a field or entry, a segment's name is neither "KLST" nor "BLST",
    // or a text does not decode. With the encoding flag 1 texts are
    // Windows-1252, otherwise UTF-8; a text ends at its first zero byte.
    static std::optional<Lists> read(const Data& data);
    // The bytes of the two lists, texts in UTF-8 (flag 0). Nothing when a
    // text is longer than a length field holds.
    static std::optional<Data> write(const Lists& lists);
};

} // namespace quillmoor
