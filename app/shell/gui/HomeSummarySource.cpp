/*
 * Hands the page a cached summary tagged with the generation it was computed for, or the waiting
 * text while a worker computes one; invalidate bumps the generation, so the next current call
 * starts a fresh run.
 */
#include "HomeSummarySource.h"

#include <memory>

namespace quillmoor::gui {

HomeSummarySource::HomeSummarySource(WindowTasks& tasks, std::function<QString()> compute, QString waiting,
                                     QObject* parent)
    : QObject(parent), tasks_(tasks), compute_(std::move(compute)), waiting_(std::move(waiting)) {}

void HomeSummarySource::setReady() {
    ready_ = true;
}

void HomeSummarySource::invalidate() {
    ++generation_;
}

QString HomeSummarySource::current() {
    if (summary_ && summary_->first == generation_) {
        return summary_->second;
    }
    // While a run for this generation is still pending, the repeated polls start nothing new;
    // nothing starts before setReady.
    if (ready_ && !(running_ && runningGeneration_ == generation_)) {
        start();
    }
    return waiting_;
}

void HomeSummarySource::start() {
    // A run for an older showing goes on; its result is kept only if no
    // newer one is asked for meanwhile.
    running_ = true;
    runningGeneration_ = generation_;
    const int generation = generation_;
    auto compute = compute_;
    tasks_.run(
        this, [compute](const WindowTasks::Task&) { return compute(); },
        [this, generation](QString summary) {
            if (generation == runningGeneration_) {
                running_ = false;
            }
            // A late result from an older generation never replaces a newer summary, and an equal
            // generation overwrites.
            if (!summary_ || summary_->first <= generation) {
                summary_ = std::pair{generation, std::move(summary)};
            }
        });
}

} // namespace quillmoor::gui
