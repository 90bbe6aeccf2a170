#pragma once

#include "UserInterface.h"

#include <mutex>
#include <string>
#include <vector>

namespace quillmoor::cli {

// The user interface on a terminal. Questions are asked on the terminal when
// standard input is one; --yes answers with the first button; otherwise the
// cancel choice is taken and said. Messages go to standard output, or to
// standard error when standard output carries a JSON document. The progress
// bar is drawn on standard error only when it is a terminal.
class TerminalInterface : public UserInterface {
  public:
    struct Settings {
        bool yes = false;
        bool json = false;
        bool verbose = false;
    };

    explicit TerminalInterface(Settings settings);

    // A message kept instead of said.
    struct HeldMessage {
        std::string message;
        std::string informativeText;
        Style style = Style::Informational;
    };
    // While holding, messages are kept for the window to show (the start-up
    // notices of a run that opens the window). Taking them ends the holding;
    // saying them prints them as they would have been.
    void holdMessages() { holding_ = true; }
    std::vector<HeldMessage> takeHeldMessages();
    void sayHeldMessages();

    Answer ask(const Question& question) override;
    void showMessage(const std::string& message, const std::string& informativeText, Style style) override;
    void notify(const std::string& title, const std::string& message) override;
    void progressStart(const std::string& status, double maximum) override;
    void progressAdvance(double amount) override;
    void progressSet(double fraction) override;
    void progressFinish() override;
    void setStatus(const std::string& status) override;

  private:
    void drawProgress();
    void say(const std::string& text);

    Settings settings_;
    bool interactive_;
    bool drawProgress_;
    std::mutex mutex_;
    bool progressShown_ = false;
    double maximum_ = 0;
    double value_ = 0;
    std::string status_;
    bool holding_ = false;
    std::vector<HeldMessage> held_;
};

} // namespace quillmoor::cli
