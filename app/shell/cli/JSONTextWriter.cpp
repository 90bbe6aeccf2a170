#include "JSONTextWriter.h"

#include <algorithm>

namespace quillmoor::cli {

void JSONTextWriter::indent(int level) {
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
}

// A value inside an array starts on a line of its own; after a key it
// follows on the key's line.
void JSONTextWriter::beginValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) {
        return;
    }
    out_ += counts_.back()++ == 0 ? "\n" : ",\n";
    indent(depth_);
}

void JSONTextWriter::open(char bracket) {
    beginValue();
    out_ += bracket;
    counts_.push_back(0);
    ++depth_;
}

void JSONTextWriter::close(char bracket) {
    --depth_;
    if (counts_.back() > 0) {
        out_ += '\n';
        indent(depth_);
    }
    counts_.pop_back();
    out_ += bracket;
}

void JSONTextWriter::beginObject() {
    open('{');
}

void JSONTextWriter::endObject() {
    close('}');
}

void JSONTextWriter::beginArray() {
    open('[');
}

void JSONTextWriter::endArray() {
    close(']');
}

std::string JSONTextWriter::escaped(const std::string& text) {
    // Printable ASCII without quote or backslash needs no escaping; anything
    // else the library escapes (invalid UTF-8 replaced, as dump does).
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (plain) {
        std::string quoted;
        quoted.reserve(text.size() + 2);
        quoted += '"';
        quoted += text;
        quoted += '"';
        return quoted;
    }
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JSONTextWriter::key(std::string_view name) {
    out_ += counts_.back()++ == 0 ? "\n" : ",\n";
    indent(depth_);
    out_ += escaped(std::string(name));
    out_ += ": ";
    afterKey_ = true;
}

void JSONTextWriter::value(const std::string& text) {
    beginValue();
    out_ += escaped(text);
}

void JSONTextWriter::value(bool flag) {
    beginValue();
    out_ += flag ? "true" : "false";
}

void JSONTextWriter::value(long long number) {
    beginValue();
    out_ += std::to_string(number);
}

void JSONTextWriter::null() {
    beginValue();
    out_ += "null";
}

void JSONTextWriter::value(const nlohmann::json& value) {
    beginValue();
    // Nested lines take the current depth's indentation.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    for (const char c : text) {
        out_ += c;
        if (c == '\n') {
            indent(depth_);
        }
    }
}

} // namespace quillmoor::cli
