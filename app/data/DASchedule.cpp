/*
 * Creates schedules with random identifiers and converts a schedule to and from a keyed archive.
 * The last run date is not part of the archive; it is kept outside the archive (DAScheduleManager
 * stores it in its own column).
 */
#include "DASchedule.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace quillmoor {

using cookies::PropertyList;

// Each schedule built from a name gets a new random identifier; the default constructor leaves the
// identifier empty until initWithCoder sets one.
DASchedule::DASchedule(std::string name) : name_(std::move(name)), identifier_(makeIdentifier()) {}

std::string DASchedule::makeIdentifier() {
    std::array<unsigned char, 16> bytes{};
    // If random bytes cannot be obtained, construction fails with an exception rather than
    // producing a weak identifier.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for a schedule identifier");
    }
    // These two masks set the version bits and the variant bits of a version-4 UUID.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 uppercase hex digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

void DASchedule::encodeWithCoder(cookies::KeyedArchiver& coder) const {
    coder.encode("kName", name_);
    PropertyList actions = PropertyList::array();
    for (const auto& flag : actions_) {
        actions.append(flag);
    }
    coder.encode("kActions", actions);
    coder.encode("kStartDate", startDate_);
    coder.encode("kUUID", identifier_);
    // The interval is rounded to float precision before storing; each of the class's interval
    // constants survives that rounding exactly.
    coder.encode("kTimeInterval", static_cast<double>(static_cast<float>(timeInterval_)));
    coder.encode("kDisabled", disabled_);
}

DASchedule DASchedule::initWithCoder(const cookies::KeyedUnarchiver& coder) {
    DASchedule schedule;
    schedule.name_ = coder.decode("kName").stringValue();
    // Entries in the actions array that are not strings are skipped.
    if (const auto* actions = coder.decode("kActions").asArray()) {
        for (const auto& flag : *actions) {
            if (const auto* text = flag.asString()) {
                schedule.actions_.push_back(*text);
            }
        }
    }
    if (const auto* start = coder.decode("kStartDate").asDate()) {
        schedule.startDate_ = *start;
    }
    schedule.identifier_ = coder.decode("kUUID").stringValue();
    // When the key is absent, kDaily is the fallback passed to doubleValue.
    schedule.timeInterval_ = coder.decode("kTimeInterval").doubleValue(kDaily);
    schedule.disabled_ = coder.decode("kDisabled").boolValue();
    return schedule;
}

} // namespace quillmoor
