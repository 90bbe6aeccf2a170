/*
 * Builds the message about a partial import: first how many chosen cookies the stores would not
 * take, then how many the rules refused, naming at most the first three refusals and counting the
 * rest.
 */
#include "DAImportResult.h"

#include "DATranslation.h"

#include <algorithm>

namespace quillmoor {

namespace {

// How many refusals a message names before it stops.
constexpr std::size_t kRefusalsNamed = 3;

} // namespace

std::string DAImportResult::refusalLine(const cookies::DACookieRules::Refusal& refusal) {
    return trf("{} of {}: {}", refusal.cookie.name(), cookies::DACookieRules::hostOf(refusal.cookie),
               refusal.reason);
}

std::string DAImportResult::missingSummary(std::size_t total) const {
    std::string text;
    if (cookiesNotInserted > 0) {
        text = trf("{} of {} cookies could not be put into the browsers' stores.", cookiesNotInserted, total);
    }
    // With no refusals the text is only the store count, or empty when every cookie went in.
    if (refused.empty()) {
        return text;
    }
    // The blank line separates the two paragraphs only when the store paragraph came before.
    text += (text.empty() ? "" : "\n\n") +
            trf("{} cookies were left out because a browser would not keep them:", refused.size());
    const std::size_t named = std::min(refused.size(), kRefusalsNamed);
    for (std::size_t i = 0; i < named; ++i) {
        text += "\n" + refusalLine(refused[i]);
    }
    // With 5 refusals, lines for refused[0] to refused[2] are added, then "and 2 more."
    if (refused.size() > named) {
        text += "\n" + trf("and {} more.", refused.size() - named);
    }
    return text;
}

} // namespace quillmoor
