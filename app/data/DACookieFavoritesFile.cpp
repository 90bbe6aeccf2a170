#include "DACookieFavoritesFile.h"

#include "TextComparison.h"

#include <unordered_set>

namespace quillmoor {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

// Reads the text in the manner of a scanner that skips white space before
// each step.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() {
        skipSpace();
        return position_ >= text_.size();
    }
    // Reads up to the next ":" and steps over it; false when none follows.
    bool skipField() {
        skipSpace();
        const auto colon = text_.find(':', position_);
        if (colon == std::string_view::npos) {
            position_ = text_.size();
            return false;
        }
        position_ = colon + 1;
        return true;
    }
    // The rest of the line without white space around it.
    std::string_view restOfLine() {
        skipSpace();
        std::size_t end = position_;
        while (end < text_.size() && !isLineBreak(text_[end])) {
            ++end;
        }
        std::string_view rest = text_.substr(position_, end - position_);
        position_ = end;
        while (!rest.empty() && isSpace(rest.back())) {
            rest.remove_suffix(1);
        }
        return rest;
    }

  private:
    void skipSpace() {
        while (position_ < text_.size() && isSpace(text_[position_])) {
            ++position_;
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::optional<std::vector<std::string>> DACookieFavoritesFile::domains(std::string_view text) {
    if (!cookies::TextComparison::isValidUTF8(text) || !text.starts_with("##")) {
        return std::nullopt;
    }
    Scanner scanner(text.substr(2));
    std::vector<std::string> domains;
    std::unordered_set<std::string> seen;
    while (!scanner.atEnd()) {
        if (!scanner.skipField() || !scanner.skipField()) {
            break;
        }
        const std::string domain(scanner.restOfLine());
        if (!domain.empty() && seen.insert(domain).second) {
            domains.push_back(domain);
        }
    }
    return domains;
}

} // namespace quillmoor
