/*
 * Implements UserInterface on the standard streams. The constructor records once whether questions
 * can be asked and whether a progress bar can be drawn. ask, showMessage and the progress methods
 * choose their stream and behaviour from those flags and from the Settings. Messages can be held
 * and later taken or said in order. The progress methods share the bar state under mutex_ and
 * redraw through drawProgress.
 */
#include "TerminalInterface.h"

#include "DATranslation.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

namespace quillmoor::cli {

// Questions are printed on standard error and answered on standard input, so both must be
// terminals before anything is asked; the bar only needs standard error.
TerminalInterface::TerminalInterface(Settings settings)
    : settings_(settings), interactive_(::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0),
      drawProgress_(::isatty(STDERR_FILENO) != 0) {}

void TerminalInterface::say(const std::string& text) {
    // In JSON mode standard output carries only the document, so messages move to standard error.
    std::FILE* out = settings_.json ? stderr : stdout;
    // Messages name files, domains and plug-ins that came from outside.
    std::fprintf(out, "%s\n", cookies::TerminalText::printable(text, true).c_str());
    std::fflush(out);
}

UserInterface::Answer TerminalInterface::ask(const Question& question) {
    std::string text = question.message;
    if (!question.informativeText.empty()) {
        text += "\n" + question.informativeText;
    }
    text = cookies::TerminalText::printable(text, true);
    // --yes picks button 0 and never ticks the suppression box.
    if (settings_.yes) {
        std::fprintf(stderr, "%s\n%s\n", text.c_str(),
                     cookies::TerminalText::printable(
                         trf("(answered \"{}\" because of --yes)", question.buttons.front()))
                         .c_str());
        return {0, false};
    }
    // Without a terminal the cancel button is taken, and the printed text says how --yes would
    // answer instead.
    if (!interactive_) {
        std::fprintf(stderr, "%s\n%s\n", text.c_str(),
                     cookies::TerminalText::printable(
                         trf("(no terminal to ask: taking \"{}\"; use --yes to answer \"{}\")",
                             question.buttons.at(question.cancelIndex), question.buttons.front()))
                         .c_str());
        return {question.cancelIndex, false};
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    for (;;) {
        for (std::size_t i = 0; i < question.buttons.size(); ++i) {
            std::fprintf(stderr, "  %zu) %s\n", i + 1,
                         cookies::TerminalText::printable(question.buttons[i]).c_str());
        }
        if (question.showsSuppressionButton) {
            // A "!" after the number ticks the box for not asking again.
            std::fprintf(stderr, "%s\n",
                         trf("  (add \"!\" to the number: {})", question.suppressionButtonTitle).c_str());
        }
        std::fprintf(stderr, "%s", trf("Choose 1-{} [1]: ", question.buttons.size()).c_str());
        std::string line;
        // End of input counts as cancelling.
        if (!std::getline(std::cin, line)) {
            return {question.cancelIndex, false};
        }
        bool suppress = false;
        // Example: 2! gives index 1 with suppress set. A bare ! or an empty line chooses the first
        // button, matching the [1] default in the prompt.
        if (question.showsSuppressionButton && !line.empty() && line.back() == '!') {
            suppress = true;
            line.pop_back();
        }
        if (line.empty()) {
            return {0, suppress};
        }
        try {
            // std::stoul reads leading digits, so 2x chooses the second button. Anything out of
            // range or not a number falls through, and the buttons are listed again.
            const auto chosen = std::stoul(line);
            if (chosen >= 1 && chosen <= question.buttons.size()) {
                return {chosen - 1, suppress};
            }
        } catch (const std::exception&) {
            // Asked again below.
        }
    }
}

void TerminalInterface::showMessage(const std::string& message, const std::string& informativeText,
                                    Style style) {
    if (holding_) {
        held_.push_back({message, informativeText, style});
        return;
    }
    say(informativeText.empty() ? message : message + "\n" + informativeText);
}

std::vector<TerminalInterface::HeldMessage> TerminalInterface::takeHeldMessages() {
    // Holding ends before the messages are returned, so the showMessage calls in sayHeldMessages
    // print them instead of holding them again.
    holding_ = false;
    return std::exchange(held_, {});
}

void TerminalInterface::sayHeldMessages() {
    for (const auto& held : takeHeldMessages()) {
        showMessage(held.message, held.informativeText, held.style);
    }
}

void TerminalInterface::notify(const std::string& title, const std::string& message) {
    say(title + " " + message);
}

void TerminalInterface::progressStart(const std::string& status, double maximum) {
    // Each progress method takes mutex_ before touching the bar state. drawProgress does not lock
    // on its own and is only called with the lock held.
    std::lock_guard lock(mutex_);
    maximum_ = maximum;
    value_ = 0;
    // Status lines name profiles, rules and searches.
    status_ = cookies::TerminalText::printable(status);
    progressShown_ = true;
    drawProgress();
}

void TerminalInterface::progressAdvance(double amount) {
    std::lock_guard lock(mutex_);
    value_ += amount;
    drawProgress();
}

void TerminalInterface::progressSet(double fraction) {
    std::lock_guard lock(mutex_);
    // The fraction is scaled by the maximum from progressStart: 0.5 with a maximum of 200 sets the
    // value to 100.
    value_ = fraction * maximum_;
    drawProgress();
}

void TerminalInterface::progressFinish() {
    std::lock_guard lock(mutex_);
    if (progressShown_ && drawProgress_) {
        // A carriage return followed by the erase-line escape removes the bar, so later output
        // starts on a clean line.
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    progressShown_ = false;
}

void TerminalInterface::setStatus(const std::string& status) {
    std::lock_guard lock(mutex_);
    status_ = cookies::TerminalText::printable(status);
    // Without a bar, verbose runs get each status as its own line.
    if (settings_.verbose && !drawProgress_) {
        std::fprintf(stderr, "%s\n", status_.c_str());
    }
    drawProgress();
}

void TerminalInterface::drawProgress() {
    if (!progressShown_ || !drawProgress_) {
        return;
    }
    constexpr int kWidth = 30;
    // Example: a value of 45 with a maximum of 60 gives 0.75, which draws 22 of 30 cells and shows
    // 75%. A maximum of 0 draws an empty bar, and values outside the range are clamped.
    const double fraction = maximum_ > 0 ? std::clamp(value_ / maximum_, 0.0, 1.0) : 0.0;
    const int filled = static_cast<int>(fraction * kWidth);
    // The line is redrawn in place, and the status is cut to 60 characters.
    std::fprintf(stderr, "\r\033[K[%s%s] %3d%% %s",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(),
                 static_cast<int>(fraction * 100), status_.substr(0, 60).c_str());
    std::fflush(stderr);
}

} // namespace quillmoor::cli
