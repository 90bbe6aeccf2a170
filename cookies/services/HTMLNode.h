#pragma once

#include <optional>
#include <string>

struct _xmlNode;

namespace cookies {

// One node of a document parsed by HTMLParser; valid while its parser lives.
class HTMLNode {
  public:
    explicit HTMLNode(_xmlNode* node) : node_(node) {}

    // The first element among the node's descendants, in document order, that
    // has the attribute with a value equal to the text (or containing it, when
    // partial). Only the first attribute of that name on an element counts.
    std::optional<HTMLNode> findChildWithAttribute(const std::string& attribute, const std::string& value,
                                                   bool allowPartial) const;
    // The attribute's value as UTF-8 text; nothing when the node has none.
    std::optional<std::string> getAttributeNamed(const std::string& name) const;
    // The element's name ("link", "head" …).
    std::string tagName() const;

  private:
    _xmlNode* node_;
};

} // namespace cookies
