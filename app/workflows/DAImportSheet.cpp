/*
 * Turns an interchange file's contents into the import sheet's five check boxes and reads the
 * ticked boxes back as import options. Both functions depend on one fixed order, keeplist,
 * blacklist, rules, searches, cookies: options() builds it, chosen() reads it by index.
 */
#include "DAImportSheet.h"

#include "DATranslation.h"

namespace quillmoor {

std::vector<DAImportSheet::Option> DAImportSheet::options(const DAInterchangeContents& contents,
                                                          const DAImportOptions& preset) {
    const auto option = [](std::string title, std::string description, std::size_t size, bool ticked) {
        // A box is enabled only when its component holds entries, and ticked only when also
        // preset; a file with 0 rules gives a disabled, unticked box even if preset.rules is true.
        return Option{std::move(title), std::move(description), size > 0, ticked && size > 0};
    };
    return {
        option(tr("Keeplist"),
               trf("This file stores a domain keeplist containing {} entries.", contents.keeplist.size()),
               contents.keeplist.size(), preset.keeplist),
        option(tr("Blacklist"),
               trf("This file stores a domain blacklist containing {} entries.", contents.blacklist.size()),
               contents.blacklist.size(), preset.blacklist),
        option(tr("Smart Cleaning Rules"),
               trf("This file stores {} smart cleaning rules.", contents.rules.size()), contents.rules.size(),
               preset.rules),
        option(tr("Saved Searches"),
               trf("This file stores {} previously saved cookie searches.", contents.searches.size()),
               contents.searches.size(), preset.searches),
        option(tr("Cookies"), trf("This file stores {} web browser cookies.", contents.cookies.size()),
               contents.cookies.size(), preset.cookies),
    };
}

DAImportOptions DAImportSheet::chosen(const std::vector<Option>& options) {
    const auto at = [&](std::size_t index) {
        // An index past the end, or a box that is ticked but disabled, counts as not chosen, so a
        // shorter vector leaves the later components off.
        return index < options.size() && options[index].enabled && options[index].ticked;
    };
    // The positions here must match the order options() builds; reordering either side would
    // import the wrong components.
    return DAImportOptions{at(0), at(1), at(2), at(3), at(4)};
}

} // namespace quillmoor
