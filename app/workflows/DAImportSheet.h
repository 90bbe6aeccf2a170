#pragma once

#include "DAImportOptions.h"
#include "DAInterchangeContents.h"

#include <string>
#include <vector>

namespace quillmoor {

// The import sheet's choices: one check box per component of an interchange
// file (keeplist, blacklist, smart cleaning rules, saved searches, cookies),
// each with the line telling its size, enabled only when the component is
// not empty.
class DAImportSheet {
  public:
    struct Option {
        std::string title;
        // "This file stores ..." with the component's size.
        std::string description;
        bool enabled = false;
        bool ticked = false;
    };

    // The five options in sheet order; `preset` says which start ticked.
    static std::vector<Option> options(const DAInterchangeContents& contents,
                                       const DAImportOptions& preset = {});
    // The components the ticked boxes (in sheet order) choose; a box that is
    // not enabled never counts.
    static DAImportOptions chosen(const std::vector<Option>& options);
};

} // namespace quillmoor
