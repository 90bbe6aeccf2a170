#pragma once

#include "DACookieRules.h"
#include "DAStoreChangeResult.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quillmoor {

// What an import did.
struct DAImportResult {
    enum class Status {
        Imported,  // the chosen components are in the stores
        Cancelled, // the user (or the cancel choice) declined; nothing changed
        Invalid,   // the file could not be read; nothing changed
        Failed,    // a store refused the data; nothing changed (said)
    };
    Status status = Status::Failed;
    // Entries imported (new ones), over all chosen components.
    std::size_t items = 0;
    // Cookies chosen that a store refused (they are in the file only).
    std::size_t cookiesNotInserted = 0;
    // Those a store refused, each with its reason.
    std::vector<DAStoreChangeResult::Failure> storeFailures = {};
    // Cookies chosen that their store held already: nothing to import.
    std::size_t cookiesPresent = 0;
    // Why the file was invalid, for the user.
    std::string reason = {};
    // Cookies of the file no browser would keep (left out before anything
    // changed), and why.
    std::vector<cookies::DACookieRules::Refusal> refused = {};

    // Whether cookies of the file are missing from the stores (refused by
    // the rules or by a store).
    bool isPartial() const { return cookiesNotInserted > 0 || !refused.empty(); }
    // The missing cookies for a message, of `total` in the file: how many a
    // store did not take, how many were refused, the first few refused with
    // their reasons.
    std::string missingSummary(std::size_t total) const;
    // One line per refused cookie: its domain, name and reason.
    static std::string refusalLine(const cookies::DACookieRules::Refusal& refusal);
};

} // namespace quillmoor
