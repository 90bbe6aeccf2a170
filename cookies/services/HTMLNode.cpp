/*
 * Reads elements and attributes out of a libxml2 tree that the node does not own. Two helpers find
 * an element's first attribute of a given name and join the text of that attribute's children;
 * findChildWithAttribute and getAttributeNamed both go through them.
 */
#include "HTMLNode.h"

#include <libxml/tree.h>

#include <vector>

namespace cookies {

namespace {

const xmlAttr* firstAttributeNamed(const xmlNode* node, const std::string& name) {
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        // Names are compared byte for byte, so case matters.
        if (attribute->name != nullptr && name == reinterpret_cast<const char*>(attribute->name)) {
            return attribute;
        }
    }
    return nullptr;
}

std::optional<std::string> valueOf(const xmlAttr* attribute) {
    if (attribute == nullptr) {
        return std::nullopt;
    }
    std::string value;
    // An attribute's value lives in its child nodes; an attribute that is present but empty gives
    // an empty string, not nothing.
    for (const xmlNode* child = attribute->children; child != nullptr; child = child->next) {
        if (child->content != nullptr) {
            value += reinterpret_cast<const char*>(child->content);
        }
    }
    return value;
}

} // namespace

std::optional<HTMLNode> HTMLNode::findChildWithAttribute(const std::string& attribute,
                                                         const std::string& value, bool allowPartial) const {
    if (node_ == nullptr) {
        return std::nullopt;
    }
    // Depth first, in document order, with an explicit stack: a deeply nested
    // page cannot exhaust the thread's stack.
    std::vector<xmlNode*> pending;
    // Children are pushed last to first so the first child is popped first, keeping document
    // order.
    for (xmlNode* child = node_->last; child != nullptr; child = child->prev) {
        pending.push_back(child);
    }
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        if (node->type == XML_ELEMENT_NODE) {
            if (const auto text = valueOf(firstAttributeNamed(node, attribute))) {
                // With partial matching an empty value matches any element that has the attribute
                // at all.
                if (allowPartial ? text->find(value) != std::string::npos : *text == value) {
                    return HTMLNode(node);
                }
            }
        }
        for (xmlNode* child = node->last; child != nullptr; child = child->prev) {
            pending.push_back(child);
        }
    }
    return std::nullopt;
}

std::optional<std::string> HTMLNode::getAttributeNamed(const std::string& name) const {
    if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    return valueOf(firstAttributeNamed(node_, name));
}

std::string HTMLNode::tagName() const {
    // A null or nameless node gives an empty name.
    return node_ != nullptr && node_->name != nullptr ? reinterpret_cast<const char*>(node_->name) : "";
}

} // namespace cookies
