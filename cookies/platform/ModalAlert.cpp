/*
 * Keeps one process-wide presenter behind a mutex; runModal copies it out and calls it on the main
 * queue through sync, or logs the alert when none is set.
 */
#include "ModalAlert.h"

#include "Log.h"
#include "MainQueue.h"

#include <mutex>

namespace cookies {
namespace {

struct PresenterState {
    std::mutex mutex;
    ModalAlert::Presenter presenter;
};

PresenterState& presenterState() {
    static PresenterState state;
    return state;
}

} // namespace

void ModalAlert::setPresenter(Presenter presenter) {
    auto& state = presenterState();
    std::lock_guard lock(state.mutex);
    state.presenter = std::move(presenter);
}

std::size_t ModalAlert::runModal() const {
    Presenter presenter;
    {
        auto& state = presenterState();
        std::lock_guard lock(state.mutex);
        presenter = state.presenter;
    }
    if (!presenter) {
        Log::message("ModalAlert", messageText + (informativeText.empty() ? "" : ": " + informativeText));
        // The last button is taken: with buttons {"Cancel", "OK"} the answer is 1, and with no
        // buttons it is 0.
        return buttons.empty() ? 0 : buttons.size() - 1;
    }
    std::size_t answer = 0;
    MainQueue::shared().sync([&] { answer = presenter(*this); });
    return answer;
}

} // namespace cookies
