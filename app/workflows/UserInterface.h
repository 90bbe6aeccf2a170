#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmoor {

// The one way workflows reach the user. A shell implements it (a terminal, a
// test double); workflows never print, read or draw themselves. Calls may
// arrive from a worker thread, but never two at once.
class UserInterface {
  public:
    enum class Style { Informational, Warning, Critical };

    struct Question {
        std::string message;
        std::string informativeText;
        // The first button is the default answer; at least one button.
        std::vector<std::string> buttons;
        // The button taken when nobody can answer.
        std::size_t cancelIndex = 0;
        Style style = Style::Informational;
        // A check box for not asking again, shown when set.
        bool showsSuppressionButton = false;
        std::string suppressionButtonTitle;
        // A help page offered with the question; empty for none.
        std::string helpPage;
    };

    struct Answer {
        std::size_t button = 0;
        // The state of the check box for not asking again.
        bool suppress = false;
    };

    virtual ~UserInterface() = default;

    // The chosen button and the check box's state.
    virtual Answer ask(const Question& question) = 0;
    virtual void showMessage(const std::string& message, const std::string& informativeText, Style style) = 0;
    // A notification at the end of a piece of work.
    virtual void notify(const std::string& title, const std::string& message) = 0;

    // Long work: a maximum of 0 means the amount is unknown.
    virtual void progressStart(const std::string& status, double maximum) = 0;
    virtual void progressAdvance(double amount) = 0;
    virtual void progressSet(double fraction) = 0;
    virtual void progressFinish() = 0;
    virtual void setStatus(const std::string& status) = 0;

    // A count shown on the program's icon (the tray, a dock); 0 hides it.
    virtual void setBadgeCount(long) {}
    // A named sound of the program ("New_Domain", "Trash_Empty" ...).
    virtual void playSound(const std::string&) {}
};

} // namespace quillmoor
