#pragma once

#include "DAInterchangeContents.h"
#include "Date.h"
#include "PropertyList.h"

#include <optional>
#include <string>

namespace quillmoor {

// The property-list forms of interchange files. The current form is a
// dictionary of "kKeeplist" and "kBlacklist" (lists of domains),
// "kSavedSearches", "kSmartCleaningRules" and "kCookies" (list archives of
// records), "kApplicationVersion" and "kCreationDate"; every key is optional.
// The older form ("sif") holds "Keeplist" and "Blacklist", each a list archive
// of domains.
class DAInterchangePropertyList {
  public:
    using Data = cookies::PropertyList::Data;

    // The dictionary of the current form.
    static cookies::PropertyList dictionary(const DAInterchangeContents& contents,
                                            const std::string& applicationVersion,
                                            cookies::Date creationDate);
    // The contents of the current form; nothing when the bytes are no
    // dictionary or a key holds something of the wrong kind.
    static std::optional<DAInterchangeContents> read(const Data& data);
    // The two lists of the older form; nothing when unreadable.
    static std::optional<DAInterchangeContents> readOlderForm(const Data& data);
};

} // namespace quillmoor
