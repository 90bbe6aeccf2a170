#pragma once

#include "DAError.h"
#include "HTMLNode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _xmlDoc;

namespace cookies {

// A thin reading layer over libxml2's HTML parser.
class HTMLParser {
  public:
    // Parses the text's UTF-8 bytes, recovering from errors, without error or
    // warning output. An empty text gives no document and, when asked, an
    // error of domain "HTMLParserdomain", code 1.
    HTMLParser(const std::string& text, DAError* error = nullptr);
    // The same for bytes, without recovering from errors.
    HTMLParser(const std::vector<std::uint8_t>& data, DAError* error = nullptr);
    ~HTMLParser();
    HTMLParser(const HTMLParser&) = delete;
    HTMLParser& operator=(const HTMLParser&) = delete;

    bool hasDocument() const { return document_ != nullptr; }
    // The document's head element; nothing without one.
    std::optional<HTMLNode> head() const;

  private:
    void parse(const char* bytes, std::size_t length, bool recover, DAError* error);

    _xmlDoc* document_ = nullptr;
};

} // namespace cookies
