/*
 * Implements an alert that can remember its answer. runModal and runModalWithCompletionBlock both
 * check the configuration first, then ask rememberedAnswer, which reads the record under the
 * suppression key. Only when that answers Ask do they call present, which asks the user interface
 * and may write a new record. The static helpers write or clear records directly, and clock_ is
 * the only source of time, so setClock decides when a remembered answer lapses.
 */
#include "DAAlert.h"

#include "DATranslation.h"
#include "MainQueue.h"
#include "UserDefaults.h"

#include <stdexcept>

namespace quillmoor {

DAAlert::DAAlert(UserInterface& ui, cookies::UserDefaults& defaults)
    : ui_(ui), defaults_(defaults), clock_([] { return cookies::Date::now(); }) {}

void DAAlert::checkConfiguration() const {
    // Enforces the rules the rest relies on: one to three buttons, a valid index for
    // unansweredButton, and a prompt interval only with a suppression key and at least two
    // buttons.
    if (buttons.empty() || buttons.size() > 3) {
        throw std::logic_error(std::string(kInvalidConfiguration) + ": an alert has one to three buttons.");
    }
    if (unansweredButton && *unansweredButton >= buttons.size()) {
        throw std::logic_error(std::string(kInvalidConfiguration) +
                               ": the button taken without an answer is not one of the alert's buttons.");
    }
    if (nextPromptInterval != 0 && !suppressionButtonPreferenceKey) {
        throw std::logic_error(std::string(kInvalidConfiguration) +
                               ": You cannot set a prompt interval without defining the relevant "
                               "suppression preference key.");
    }
    if (nextPromptInterval != 0 && buttons.size() < 2) {
        throw std::logic_error(std::string(kInvalidConfiguration) +
                               ": You cannot set a prompt interval for alerts presenting less than 2 "
                               "action buttons.");
    }
}

// code is written only when the answer is Answer or NoCompletion. A next presentation date is
// checked before kSuppressAlert, so a dated record answers the last button while the date is in
// the future and asks again once it has passed.
DAAlert::Remembered DAAlert::rememberedAnswer(long& code) const {
    if (!suppressionButtonPreferenceKey) {
        return Remembered::Ask;
    }
    const auto stored = defaults_.objectForKey(*suppressionButtonPreferenceKey);
    if (!stored.isDictionary() || !stored.contains(kReturnCode)) {
        return Remembered::Ask;
    }
    if (const auto* next = stored[kNextPresentationDate].asDate()) {
        if (*next > clock_()) {
            // The last button's code: with three buttons, 1000 + 3 - 1 = 1002.
            code = kFirstButtonReturn + static_cast<long>(buttons.size()) - 1;
            return Remembered::Answer;
        }
        return Remembered::Ask;
    }
    if (!stored[kSuppressAlert].boolValue()) {
        return Remembered::Ask;
    }
    // A stored -1 means the completion is not to run at all.
    code = static_cast<long>(stored[kReturnCode].integerValue());
    return code == -1 ? Remembered::NoCompletion : Remembered::Answer;
}

long DAAlert::present() {
    UserInterface::Question question;
    question.message = messageText;
    question.informativeText = informativeText;
    question.buttons = buttons;
    // checkConfiguration has already ensured buttons is not empty, so size() - 1 cannot wrap.
    question.cancelIndex = unansweredButton.value_or(buttons.size() - 1);
    question.style = alertStyle;
    question.showsSuppressionButton = suppressionButtonPreferenceKey.has_value();
    question.suppressionButtonTitle =
        suppressionButtonTitle.empty() ? tr("Do not show this message again") : suppressionButtonTitle;
    question.helpPage = helpPage.value_or("");
    const auto answer = ui_.ask(question);
    // Button index 0 gives 1000, index 2 gives 1002.
    const long code = kFirstButtonReturn + static_cast<long>(answer.button);

    // The last button of a two- or three-button alert is its cancel choice,
    // remembered only when the caller says cancelling matters.
    const bool cancelled = buttons.size() >= 2 && answer.button == buttons.size() - 1;
    // A record is written only when the box was ticked. A single-button alert never counts as
    // cancelled.
    if (suppressionButtonPreferenceKey && answer.suppress &&
        (!cancelled || cancelRelevantToCompletionBlock)) {
        auto record = cookies::PropertyList::dictionary();
        record.set(kReturnCode, code);
        record.set(kSuppressAlert, 1);
        // The lapse date is the clock's time plus the interval in seconds; without an interval,
        // the record has no date and never lapses.
        if (nextPromptInterval != 0) {
            record.set(kNextPresentationDate, clock_().addingTimeInterval(nextPromptInterval));
        }
        defaults_.setObject(*suppressionButtonPreferenceKey, std::move(record));
    }
    return code;
}

std::optional<long> DAAlert::runModal() {
    checkConfiguration();
    long code = 0;
    switch (rememberedAnswer(code)) {
    case Remembered::Answer:
        return code;
    case Remembered::NoCompletion:
        return std::nullopt;
    case Remembered::Ask:
        break;
    }
    return present();
}

void DAAlert::runModalWithCompletionBlock(CompletionBlock completion) {
    checkConfiguration();
    long code = 0;
    switch (rememberedAnswer(code)) {
    case Remembered::NoCompletion:
        return;
    // A remembered answer calls the completion later through the main queue, while a shown alert
    // calls it synchronously with this alert. NoCompletion calls nothing.
    case Remembered::Answer:
        if (completion) {
            // The caller's alert may be gone when the main queue gets here:
            // the completion receives a copy of it.
            cookies::MainQueue::shared().async([alert = *this, completion = std::move(completion),
                                                code]() mutable { completion(alert, code); });
        }
        return;
    case Remembered::Ask:
        break;
    }
    code = present();
    if (completion) {
        completion(*this, code);
    }
}

// Writes no next presentation date, so this remembered answer never lapses.
void DAAlert::setAlertStatus(cookies::UserDefaults& defaults, long returnCode, const std::string& key) {
    if (returnCode == -1) {
        defaults.removeObjectForKey(key);
        return;
    }
    auto record = cookies::PropertyList::dictionary();
    record.set(kReturnCode, returnCode);
    record.set(kSuppressAlert, 1);
    defaults.setObject(key, std::move(record));
}

// Removes every dictionary holding kReturnCode, whichever key it is stored under.
void DAAlert::resetWarnings(cookies::UserDefaults& defaults) {
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        if (value.isDictionary() && value.contains(kReturnCode)) {
            defaults.removeObjectForKey(key);
        }
    }
}

void DAAlert::alertWithMessageText(UserInterface& ui, const std::string& message,
                                   const std::string& informativeText, bool critical) {
    ui.showMessage(message, informativeText,
                   critical ? UserInterface::Style::Critical : UserInterface::Style::Informational);
}

} // namespace quillmoor
