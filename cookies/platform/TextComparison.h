#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace cookies {

// Text comparisons with optional case and diacritic insensitivity, as the
// predicate operators "[c]", "[d]" and "[cd]" need them. Texts are UTF-8;
// ill-formed sequences read as U+FFFD. Both sides are compared in canonical
// composed form (NFC), so precomposed and decomposed accents are equal.
class TextComparison {
  public:
    enum Options : unsigned {
        None = 0,
        CaseInsensitive = 1u << 0,      // "[c]": full Unicode case folding ("Straße" == "STRASSE")
        DiacriticInsensitive = 1u << 1, // "[d]": nonspacing marks removed ("é" == "e")
    };
    friend constexpr Options operator|(Options a, Options b) {
        return static_cast<Options>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
    }

    // The text as the options see it: NFC, case-folded for CaseInsensitive,
    // without nonspacing marks (after canonical decomposition) for
    // DiacriticInsensitive.
    static std::string fold(std::string_view text, Options options);

    static bool equals(std::string_view a, std::string_view b, Options options);
    // Whether the needle occurs in the text, ending on a character boundary
    // (a base letter is not found when the text puts a mark on it). The empty
    // needle is found in every text.
    static bool contains(std::string_view text, std::string_view needle, Options options);
    static bool beginsWith(std::string_view text, std::string_view prefix, Options options);
    static bool endsWith(std::string_view text, std::string_view suffix, Options options);
    // Code-point order of the folded texts: consistent with equals, the same
    // on every machine, and cheap enough for sorting many rows.
    static std::weak_ordering compare(std::string_view a, std::string_view b, Options options);

    // Whether the bytes are well-formed UTF-8.
    static bool isValidUTF8(std::string_view text);
};

} // namespace cookies
