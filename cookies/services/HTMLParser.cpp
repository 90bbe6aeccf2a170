/*
 * Owns one libxml2 HTML document parsed from memory and hands out HTMLNode views into it; the
 * destructor frees the document, which invalidates every node taken from it. Both constructors go
 * through parse, which leaves document_ null on failure.
 */
#include "HTMLParser.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <vector>

namespace cookies {

namespace {

void setError(DAError* error) {
    if (error != nullptr) {
        // Filled only when the caller passed a place for it; the parser stays without a document
        // either way.
        error->domain = "HTMLParserdomain";
        error->code = 1;
        error->userInfo.set(DALocalizedDescriptionKey, "The document could not be parsed.");
    }
}

} // namespace

HTMLParser::HTMLParser(const std::string& text, DAError* error) {
    parse(text.data(), text.size(), true, error);
}

HTMLParser::HTMLParser(const std::vector<std::uint8_t>& data, DAError* error) {
    parse(reinterpret_cast<const char*>(data.data()), data.size(), false, error);
}

HTMLParser::~HTMLParser() {
    if (document_ != nullptr) {
        xmlFreeDoc(document_);
    }
}

void HTMLParser::parse(const char* bytes, std::size_t length, bool recover, DAError* error) {
    // htmlReadMemory takes an int length, so larger inputs are refused rather than truncated;
    // empty input never reaches the parser.
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
        setError(error);
        return;
    }
    // No network access and no entity expansion beyond libxml2's own limits.
    int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    if (recover) {
        options |= HTML_PARSE_RECOVER;
    }
    // The encoding is fixed as UTF-8 and no base URL is given.
    document_ = htmlReadMemory(bytes, static_cast<int>(length), nullptr, "UTF-8", options);
    if (document_ == nullptr) {
        setError(error);
    }
}

std::optional<HTMLNode> HTMLParser::head() const {
    if (document_ == nullptr) {
        return std::nullopt;
    }
    // The parser always places the head directly under the root element.
    xmlNode* root = xmlDocGetRootElement(document_);
    // Only the root's direct children are searched; a null root leaves the loop empty.
    for (xmlNode* child = root != nullptr ? root->children : nullptr; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && child->name != nullptr &&
            std::string(reinterpret_cast<const char*>(child->name)) == "head") {
            return HTMLNode(child);
        }
    }
    return std::nullopt;
}

} // namespace cookies
