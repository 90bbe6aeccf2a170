#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// A cookie favourites file: UTF-8 text beginning with "##", then records of
// two colon-separated fields and a domain to the end of the line. Each record
// is read by skipping white space, reading up to the next ":" and stepping
// over it, twice, then taking the rest of the line as the domain.
class DACookieFavoritesFile {
  public:
    // The domains in first-seen order without duplicates; nothing when the
    // text is no UTF-8 or does not begin with "##".
    static std::optional<std::vector<std::string>> domains(std::string_view text);
};

} // namespace quillmoor
