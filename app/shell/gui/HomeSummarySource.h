#pragma once

#include "WindowTasks.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmoor::gui {

// The Home page's summary, computed off the window thread. The page asks
// for it as it loads and again every half second while it reads "loading";
// each showing of the page asks for a fresh one.
class HomeSummarySource : public QObject {
  public:
    // `compute` runs on a worker and answers the summary as JSON text;
    // `waiting` is what the page shows until it is there.
    HomeSummarySource(WindowTasks& tasks, std::function<QString()> compute, QString waiting,
                      QObject* parent = nullptr);

    // The stores are read: summaries can be computed from now on.
    void setReady();
    // The page is shown again: the summary it asks for next is computed anew.
    void invalidate();
    // What the page shows now; starts the computation when none is fresh.
    QString current();

  private:
    void start();

    WindowTasks& tasks_;
    std::function<QString()> compute_;
    QString waiting_;
    bool ready_ = false;
    bool running_ = false;
    // Which showing of the page a summary (or the running one) belongs to.
    int generation_ = 0;
    int runningGeneration_ = -1;
    std::optional<std::pair<int, QString>> summary_;
};

} // namespace quillmoor::gui
