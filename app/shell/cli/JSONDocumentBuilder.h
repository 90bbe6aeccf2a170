#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::cli {

// Builds a JSON document piece by piece through the same calls as
// JSONTextWriter, so that one description of a record serves both.
class JSONDocumentBuilder {
  public:
    void beginObject() { open(nlohmann::json::object()); }
    void endObject() { open_.pop_back(); }
    void beginArray() { open(nlohmann::json::array()); }
    void endArray() { open_.pop_back(); }
    void key(std::string_view name) { key_ = std::string(name); }

    void value(const std::string& text) { put(text); }
    void value(bool flag) { put(flag); }
    void value(long long number) { put(number); }
    void null() { put(nullptr); }
    void value(const nlohmann::json& value) { put(value); }

    nlohmann::json& document() { return root_; }

  private:
    // Places a value in the innermost open object (under the last key) or
    // array, or as the document; answers where it now is.
    nlohmann::json* put(nlohmann::json value);
    void open(nlohmann::json container) { open_.push_back(put(std::move(container))); }

    nlohmann::json root_;
    // The open objects and arrays, innermost last. A container only grows
    // while it is innermost, so the pointers to those around it stay valid.
    std::vector<nlohmann::json*> open_;
    std::string key_;
};

} // namespace quillmoor::cli
