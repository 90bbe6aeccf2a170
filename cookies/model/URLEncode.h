#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cookies {

// Text encodings used when building web requests and reading web pages.
namespace URLEncode {

// Percent-encoding of a query value: UTF-8 bytes of everything except
// letters, digits, "-", ".", "_" and "~" become "%XX" (upper-case hex).
std::string urlencode(std::string_view string);

// "&", "<" and ">" as "&amp;", "&lt;" and "&gt;". Nothing for nothing.
std::optional<std::string> encodeHTMLEntities(std::optional<std::string_view> string);

// Named entities ("&amp;", "&lt;", "&gt;", "&quot;" and the Latin-1 ones of
// HTML 4, "&nbsp;" to "&yuml;") and numeric references ("&#233;", "&#xE9;")
// replaced by their characters in UTF-8. References that name no valid
// character are left as they are. Nothing for nothing.
std::optional<std::string> decodeHTMLEntities(std::optional<std::string_view> string);

// Appends "name=<urlencoded value>" to a query, preceded by "&" unless the
// query is empty. The name is appended as given.
void appendValueForName(std::string& target, std::string_view value, std::string_view name);

} // namespace URLEncode
} // namespace cookies
