/*
 * Implements the predicate text comparisons by turning each side into one folded UTF-8 string and
 * then comparing bytes. fold takes a fast path for pure ASCII; otherwise it converts to UTF-16
 * with ICU, strips nonspacing marks after canonical decomposition when diacritics are ignored,
 * applies full case folding and recomposes to NFC. equals, endsWith and compare work on the folded
 * strings alone. contains and beginsWith also require that the match does not end just before a
 * combining mark.
 */
#include "TextComparison.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace cookies {

namespace {

// The empty text counts as ASCII, so it folds to the empty string without touching ICU.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is already NFC and has no marks; case folding is lowering.
std::string foldASCII(std::string_view text, TextComparison::Options options) {
    std::string folded(text);
    if (options & TextComparison::CaseInsensitive)
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

icu::UnicodeString withoutNonspacingMarks(const icu::UnicodeString& text) {
    icu::UnicodeString result;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            result.append(c);
    }
    return result;
}

// Whether the folded text has a character boundary at the byte offset, that
// is, no combining mark continues the character before it.
bool isBoundary(std::string_view text, std::size_t offset) {
    // A match that reaches the end of the text always ends on a boundary.
    if (offset >= text.size())
        return true;
    int32_t index = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
    return c < 0 || (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0;
}

} // namespace

std::string TextComparison::fold(std::string_view text, Options options) {
    if (isASCII(text))
        return foldASCII(text, options);

    // fromUTF8 turns every ill-formed sequence into U+FFFD.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // When either normalizer is unavailable, the text is returned without NFC, so precomposed and
    // decomposed accents then differ.
    if (U_FAILURE(status)) {
        // Without normalization data only case folding is possible.
        if (options & CaseInsensitive)
            unicode.foldCase(U_FOLD_CASE_DEFAULT);
        std::string result;
        return unicode.toUTF8String(result);
    }

    const bool stripMarks = (options & DiacriticInsensitive) != 0;
    // Decomposing first splits a precomposed letter such as "é" into "e" and U+0301, so that the
    // mark can be removed.
    if (stripMarks)
        unicode = withoutNonspacingMarks(nfd->normalize(unicode, status));
    if (options & CaseInsensitive) {
        // Full folding can change length: "ß" becomes "ss".
        unicode.foldCase(U_FOLD_CASE_DEFAULT);
        // Folding can bring marks back ("İ" folds to "i" and a combining dot).
        if (stripMarks)
            unicode = withoutNonspacingMarks(nfd->normalize(unicode, status));
    }
    // status collects failures of every normalize call above; after any failure the unnormalized
    // text is used instead of the composed one.
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    std::string result;
    (U_SUCCESS(status) ? composed : unicode).toUTF8String(result);
    return result;
}

bool TextComparison::equals(std::string_view a, std::string_view b, Options options) {
    return fold(a, options) == fold(b, options);
}

bool TextComparison::contains(std::string_view text, std::string_view needle, Options options) {
    const std::string foldedText = fold(text, options);
    const std::string foldedNeedle = fold(needle, options);
    // The search resumes one byte after each hit rather than after the whole match, so overlapping
    // occurrences are tried and the first that ends on a boundary wins. For an empty needle, find
    // also answers the end of the text, which is a boundary, so the empty needle is always found.
    for (auto position = foldedText.find(foldedNeedle); position != std::string::npos;
         position = foldedText.find(foldedNeedle, position + 1)) {
        if (isBoundary(foldedText, position + foldedNeedle.size()))
            return true;
    }
    return false;
}

bool TextComparison::beginsWith(std::string_view text, std::string_view prefix, Options options) {
    const std::string foldedText = fold(text, options);
    const std::string foldedPrefix = fold(prefix, options);
    // Only the end of the prefix is checked; an empty prefix checks offset 0.
    return foldedText.starts_with(foldedPrefix) && isBoundary(foldedText, foldedPrefix.size());
}

bool TextComparison::endsWith(std::string_view text, std::string_view suffix, Options options) {
    return fold(text, options).ends_with(fold(suffix, options));
}

// The ordering is weak because different inputs can fold alike: with CaseInsensitive, "Straße" and
// "STRASSE" compare equivalent.
std::weak_ordering TextComparison::compare(std::string_view a, std::string_view b, Options options) {
    // Byte order of UTF-8 is code-point order.
    const int order = fold(a, options).compare(fold(b, options));
    if (order < 0)
        return std::weak_ordering::less;
    if (order > 0)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

bool TextComparison::isValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_NEXT gives a negative code for any ill-formed sequence. The empty text is valid.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

} // namespace cookies
