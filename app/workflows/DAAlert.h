#pragma once

#include "Date.h"
#include "UserInterface.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// A question to the user that can remember its answer. With a suppression
// preference key, the answer given with the "do not ask again" box ticked is
// kept in the user defaults as {"kReturnCode", "kSuppressAlert",
// "kNextPresentationDate"} and later presentations take it without asking.
// Button codes are 1000, 1001 and 1002 for the first, second and third button.
class DAAlert {
  public:
    static constexpr long kFirstButtonReturn = 1000;
    static constexpr const char* kReturnCode = "kReturnCode";
    static constexpr const char* kSuppressAlert = "kSuppressAlert";
    static constexpr const char* kNextPresentationDate = "kNextPresentationDate";
    static constexpr const char* kInvalidConfiguration = "DAALERT_INVALID_CONFIGURATION";

    using CompletionBlock = std::function<void(DAAlert& alert, long returnCode)>;
    using Clock = std::function<cookies::Date()>;

    // The interface and the defaults must outlive the alert.
    DAAlert(UserInterface& ui, cookies::UserDefaults& defaults);

    std::string messageText;
    std::string informativeText;
    // In order; the last one is the cancel choice, whose answer is remembered
    // only when `cancelRelevantToCompletionBlock` says so.
    std::vector<std::string> buttons;
    // The button taken when nobody can answer; the last one when unset. An
    // alert whose last button destroys something names its safe one here.
    std::optional<std::size_t> unansweredButton;
    UserInterface::Style alertStyle = UserInterface::Style::Warning;
    std::optional<std::string> suppressionButtonPreferenceKey;
    std::string suppressionButtonTitle;
    // Seconds before a remembered answer lapses; 0 for never.
    double nextPromptInterval = 0;
    bool cancelRelevantToCompletionBlock = false;
    std::optional<std::string> helpPage;

    // Shows the alert, or takes the remembered answer, and answers the button
    // code; nothing when a remembered -1 says the completion is not to run.
    // A configuration that breaks the rules throws std::logic_error.
    std::optional<long> runModal();
    // The same with a completion: called at once after a shown alert, and
    // through the main queue for a remembered answer.
    void runModalWithCompletionBlock(CompletionBlock completion);

    // Stores a remembered answer as if the user had ticked the box and chosen
    // that button; -1 removes the remembered answer.
    static void setAlertStatus(cookies::UserDefaults& defaults, long returnCode, const std::string& key);
    // Forgets every remembered answer (each dictionary holding "kReturnCode").
    static void resetWarnings(cookies::UserDefaults& defaults);

    // A one-button message: critical or informational, shown at once.
    static void alertWithMessageText(UserInterface& ui, const std::string& message,
                                     const std::string& informativeText, bool critical);

    // Tests set the time.
    void setClock(Clock clock) { clock_ = std::move(clock); }

  private:
    enum class Remembered { Ask, Answer, NoCompletion };
    void checkConfiguration() const;
    Remembered rememberedAnswer(long& code) const;
    long present();

    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    Clock clock_;
};

} // namespace quillmoor
