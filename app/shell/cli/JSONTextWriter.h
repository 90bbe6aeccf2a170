#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::cli {

// Writes JSON text piece by piece into a string, laid out exactly as
// nlohmann::json's dump with an indent of 2 lays out the same document (the
// caller writes object keys in sorted order, as that document holds them).
// Long listings are written without building a document of them first.
class JSONTextWriter {
  public:
    // `depth` is the nesting level the first value starts at.
    explicit JSONTextWriter(std::string& out, int depth = 0) : out_(out), depth_(depth) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member of the current object.
    void key(std::string_view name);

    void value(const std::string& text);
    void value(bool flag);
    void value(long long number);
    void null();
    // A whole value as the document would hold it.
    void value(const nlohmann::json& value);

  private:
    void beginValue();
    void open(char bracket);
    void close(char bracket);
    void indent(int level);
    static std::string escaped(const std::string& text);

    std::string& out_;
    int depth_;
    // Per open object or array: how many members or elements it holds so far.
    std::vector<int> counts_;
    bool afterKey_ = false;
};

} // namespace quillmoor::cli
