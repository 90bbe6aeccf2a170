/*
 * Builds the smart-rule editor's criteria tree and archives it. criteriaTree makes one node per
 * cookie attribute or group fact and hangs operator nodes under it. Under each operator go a text
 * field for typed values or fixed True/False values. The operator sets come from the add…Keys
 * helpers. A node's kind picks the class name written to the archive, and initWithCoder reads that
 * name back to restore the kind, then rebuilds the children recursively.
 */
#include "DACriterion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quillmoor {

using cookies::PropertyList;

// Every node starts here; the other factories fill in name, key path and value type afterwards.
DACriterionPtr DACriterion::criterion(Kind kind) {
    auto node = std::make_shared<DACriterion>();
    node->kind_ = kind;
    return node;
}

DACriterionPtr DACriterion::criterionWithName(const std::string& name, const std::string& keyPath,
                                              long valueType, Kind kind) {
    auto node = criterion(kind);
    node->name_ = name;
    node->keyPath_ = keyPath;
    node->valueType_ = valueType;
    return node;
}

// Children go through addChild, so null entries are dropped; the value type stays unset (-1).
DACriterionPtr DACriterion::criterionWithNameAndChildren(const std::string& name, const std::string& keyPath,
                                                         const std::vector<DACriterionPtr>& children) {
    auto node = criterion();
    node->name_ = name;
    node->keyPath_ = keyPath;
    for (const auto& child : children) {
        node->addChild(child);
    }
    return node;
}

// Only text fields derive the type, from keyPath_ rather than keyPath(), so the name never stands
// in for typed text. "42" gives number (1) and "4a" gives text (0). An empty key path passes
// all_of, so a field with nothing typed reports number.
long DACriterion::valueType() const {
    if (kind_ != Kind::TextField) {
        return valueType_;
    }
    const std::string& typed = keyPath_;
    const bool digits =
        std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isdigit(c); });
    return digits ? kValueTypeNumber : kValueTypeText;
}

// A node marked containsAutomaticKeys_ takes no children through here; initWithCoder fills
// children_ directly instead.
void DACriterion::addChild(const DACriterionPtr& child) {
    if (!containsAutomaticKeys_ && child) {
        children_.push_back(child);
    }
}

namespace {

DACriterionPtr separator() {
    return DACriterion::criterion(DACriterion::Kind::Separator);
}
DACriterionPtr textField() {
    return DACriterion::criterion(DACriterion::Kind::TextField);
}

} // namespace

// Every element of the list, the separator included, gets a fresh text field child of its own and
// is then added under this node.
void DACriterion::addStringBasedSortKeys() {
    for (const auto& op : {criterionWithName("contains", "CONTAINS", kValueTypeText),
                           criterionWithName("does not contain", "NOT CONTAINS", kValueTypeText), separator(),
                           criterionWithName("is equal", "==", kValueTypeText),
                           criterionWithName("is not equal", "!=", kValueTypeText)}) {
        op->addChild(textField());
        addChild(op);
    }
}

void DACriterion::addNumberBasedSortKeys() {
    for (const auto& op : {criterionWithName("greater than", ">", kValueTypeNumber),
                           criterionWithName("smaller than", "<", kValueTypeNumber), separator(),
                           criterionWithName("is equal", "==", kValueTypeNumber),
                           criterionWithName("is not equal", "!=", kValueTypeNumber)}) {
        op->addChild(textField());
        addChild(op);
    }
}

void DACriterion::addObjectBasedSortKeys() {
    // These operators compare as numbers; their values are added afterwards by
    // addDecisionBasedKeys.
    addChild(criterionWithName("is equal", "==", kValueTypeNumber));
    addChild(criterionWithName("is not equal", "!=", kValueTypeNumber));
}

// Works on the children that exist at the moment of the call, so it must run after
// addObjectBasedSortKeys. Called on a node without children, it adds nothing. Here each of the two
// operators gets True ("1") and False ("0").
void DACriterion::addDecisionBasedKeys() {
    for (const auto& op : children_) {
        op->addChild(criterionWithName("True", "1", kValueTypeNumber));
        op->addChild(criterionWithName("False", "0", kValueTypeNumber));
    }
}

// Built once, on the first call, as a function-local static and returned by reference, so every
// caller sees the same list.
const std::vector<std::string>& DACriterion::automaticKeys() {
    static const std::vector<std::string> keys = {"contains",     "does not contain", "is equal",
                                                  "is not equal", "greater than",     "smaller than"};
    return keys;
}

// For example, "cookie domain" gets contains, does not contain, a separator, is equal and is not
// equal, each with a text field. The six group facts get is equal and is not equal with
// True/False. Visit count gets the numeric operators with text fields.
std::vector<DACriterionPtr> DACriterion::criteriaTree() {
    std::vector<DACriterionPtr> tree;
    for (const auto& [title, keyPath] :
         {std::pair{"cookie domain", "domain"}, std::pair{"cookie name", "cookies.name"},
          std::pair{"cookie value", "cookies.value"}}) {
        auto node = criterionWithName(title, keyPath, kValueTypeText);
        node->addStringBasedSortKeys();
        tree.push_back(node);
    }
    tree.push_back(criterion(Kind::Separator));
    for (const auto& [title, keyPath] :
         {std::pair{"tracks", "tracks"}, std::pair{"secure", "secure"}, std::pair{"new", "unread"},
          std::pair{"has login cookies", "hasLoginCookies"}, std::pair{"bookmarked", "bookmarked"},
          std::pair{"visited", "visited"}}) {
        auto node = criterionWithName(title, keyPath, kValueTypeNumber);
        node->addObjectBasedSortKeys();
        node->addDecisionBasedKeys();
        tree.push_back(node);
    }
    auto visits = criterionWithName("visit count", "visitCount", kValueTypeNumber);
    visits->addNumberBasedSortKeys();
    tree.push_back(visits);
    return tree;
}

// valueType() is printed as unsigned long, so the unset value -1 shows as the largest unsigned
// long rather than as -1.
std::string DACriterion::description() const {
    return fmt::format("{} <{}> (keyPath: {}, valueType: {})", archiveClassName(),
                       static_cast<const void*>(this), keyPath(), static_cast<unsigned long>(valueType()));
}

std::string DACriterion::archiveClassName() const {
    switch (kind_) {
    case Kind::Separator:
        return "DASeparatorCriterion";
    case Kind::TextField:
        return "DATextFieldCriterion";
    case Kind::Plain:
        break;
    }
    return "DACriterion";
}

// Writes the stored keyPath_ and valueType_, not keyPath() or valueType(). The name fallback and a
// text field's derived type are therefore not archived. Each child becomes its own dictionary in
// the kChildren array.
void DACriterion::encodeWithCoder(cookies::KeyedArchiver& coder) const {
    coder.encode("kName", name_);
    coder.encode("kKeyPath", keyPath_);
    PropertyList children = PropertyList::array();
    for (const auto& child : children_) {
        children.append(cookies::KeyedArchiver::archivedDictionary(*child));
    }
    coder.encode("kChildren", children);
    coder.encode("kContainsAutomaticKeys", containsAutomaticKeys_);
    coder.encode("kValueType", valueType_);
}

// Any class name other than the two special ones gives a plain node.
DACriterionPtr DACriterion::initWithCoder(const cookies::KeyedUnarchiver& coder) {
    Kind kind = Kind::Plain;
    if (coder.className() == "DASeparatorCriterion") {
        kind = Kind::Separator;
    } else if (coder.className() == "DATextFieldCriterion") {
        kind = Kind::TextField;
    }
    auto node = criterion(kind);
    node->name_ = coder.decode("kName").stringValue();
    node->keyPath_ = coder.decode("kKeyPath").stringValue();
    if (const auto* children = coder.decode("kChildren").asArray()) {
        for (const auto& child : *children) {
            // Entries that do not form a valid archive are skipped, so a damaged child drops out
            // without failing the whole tree.
            cookies::KeyedUnarchiver childCoder(child);
            if (childCoder.isValid()) {
                node->children_.push_back(initWithCoder(childCoder));
            }
        }
    }
    node->containsAutomaticKeys_ = coder.decode("kContainsAutomaticKeys").boolValue();
    node->valueType_ = static_cast<long>(coder.decode("kValueType").integerValue(kValueTypeUnset));
    return node;
}

} // namespace quillmoor
