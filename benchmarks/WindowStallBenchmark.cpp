// The window thread's longest stall while the window loads a heavy Chromium
// profile (100,000 cookies over 10,000 domains, 9,000 of them keeplisted),
// cleans its 10,000 cookies with one click, undoes that cleaning and
// searches. A timer due every 10 ms measures how late it fires: that lateness
// is how long the window could not answer. Prints the longest stall of each
// phase, its time and the window's peak memory (VmHWM).
//   qm_window_benchmark [DOMAINS]
// Needs QUILLMOOR_RESOURCES (the built resources) and python3; runs on Qt's
// offscreen platform unless QT_QPA_PLATFORM says otherwise. Run a Release build.
#include "CliProgram.h"
#include "DACookieList.h"
#include "DesktopSession.h"
#include "DesktopWindow.h"
#include "SourcesView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quillmoor;
namespace fs = std::filesystem;

namespace {

constexpr int kProbeInterval = 10;
constexpr double kTargetMilliseconds = 100;

// How late a timer due every 10 ms fires on the window thread.
class StallProbe : public QObject {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbeInterval);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const double late = static_cast<double>(clock_.nsecsElapsed()) / 1e6 - kProbeInterval;
            worst_ = std::max(worst_, late);
            clock_.restart();
            ++ticks_;
        });
    }
    // How often the probe has fired since it began.
    int ticks() const { return ticks_; }
    void begin() {
        worst_ = 0;
        ticks_ = 0;
        clock_.start();
        timer_.start();
    }
    double end() {
        timer_.stop();
        return worst_;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    double worst_ = 0;
    int ticks_ = 0;
};

// Answers every question with its first button (clean, undo), as a user
// who agrees would.
class Agreeing : public QObject {
  public:
    Agreeing() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && !box->buttons().isEmpty()) {
                    box->buttons().front()->click();
                    return;
                }
            }
        });
        timer_.start();
    }

  private:
    QTimer timer_;
};

// Turns the event loop until `done` holds; false after ten minutes.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 600'000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A home with an installed Chromium whose profile holds the heavy store, and
// its keeplist.
bool makeHome(const fs::path& work, int domains) {
    const auto home = work / "home";
    const auto root = work / "root";
    write(root / "usr/share/applications/chromium.desktop",
          "[Desktop Entry]\nType=Application\nName=Chromium\nExec=/usr/bin/chromium %U\n");
    write(root / "usr/bin/chromium", "#!/bin/sh\necho 'Chromium 156.0.8078.73'\n");
    fs::permissions(root / "usr/bin/chromium", fs::perms::owner_all);
    const auto profile = home / ".config/chromium/Default";
    write(profile / "Preferences", "{}");
    // No talk to the maker's server during the measurement.
    write(home / ".config/Quillmoor 2/de.orrindale.quillmoor.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>kServerCommunicationsEnabled</key><false/></dict></plist>\n");
    const fs::path tool = fs::path(QM_SOURCE_DIR) / "benchmarks/program_vs_sqlite_profile.py";
    const auto command = fmt::format("python3 '{}' create '{}' {} >/dev/null", tool.string(),
                                     (profile / "Cookies").string(), domains);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "The profile could not be made: %s\n", command.c_str());
        return false;
    }
    setenv("QUILLMOOR_ROOT", root.c_str(), 1);
    return true;
}

// Every domain but each tenth one is keeplisted (see the profile tool).
bool keeplist(cli::CliProgram& program, int domains) {
    std::vector<std::string> kept;
    for (int index = 0; index < domains; ++index) {
        if (index % 10 != 0) {
            kept.push_back(fmt::format("site{:05d}.example", index));
        }
    }
    return DACookieList(program.store()).insertURLsIntoList(kept, DACookieList::kKeeplist);
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

struct Phase {
    std::string name;
    double stall = 0;
    double seconds = 0;
    int rows = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const int domains = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const auto work = fs::temp_directory_path() / fmt::format("qm-window-benchmark-{}", getpid());
    fs::create_directories(work);
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{work};
    if (!makeHome(work, domains)) {
        return 1;
    }

    gui::prepareApplication();
    QApplication application(argc, argv);
    cli::CliProgram::Options options;
    options.home = (work / "home").string();
    options.layout = "linux";
    cli::CliProgram program(options);
    if (program.start() != cli::kDone || !keeplist(program, domains)) {
        std::fprintf(stderr, "The program could not start on the home.\n");
        return 1;
    }
    Agreeing agreeing;
    StallProbe probe;
    std::vector<Phase> phases;
    QElapsedTimer clock;
    std::function<int()> listed = [] { return 0; };
    const auto measure = [&](const std::string& name, const std::function<void()>& start,
                             const std::function<bool()>& done) {
        probe.begin();
        clock.start();
        start();
        const bool finished = runUntil(done);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // A stall at the end shows in the probe's next firing: two more are
        // waited for.
        const int ticks = probe.ticks();
        runUntil([&] { return probe.ticks() >= ticks + 2; });
        phases.push_back({name, probe.end(), seconds, listed()});
        return finished;
    };

    gui::DesktopSession session(program);
    auto* view = session.window().sourcesView();
    const auto rows = [view] { return view->table()->model()->rowCount(); };
    listed = rows;
    bool ok = measure(
        "load", [&] { session.start(); }, [&] { return session.loaded(); });
    ok = ok && measure(
                   fmt::format("clean {} cookies", domains), [view] { view->clean(); },
                   [view] { return !view->busy(); });
    ok = ok && measure(
                   fmt::format("undo {} cookies", domains), [view] { view->undo(); },
                   [view] { return !view->busy(); });
    ok = ok && measure(
                   "search",
                   [&] {
                       session.window().searchField()->setText(QStringLiteral("site0012"));
                       session.window().searchNow();
                   },
                   [&] { return rows() > 0 && rows() < 100; });
    if (!ok) {
        std::fprintf(stderr, "A phase did not end.\n");
    }

    std::printf("Window thread's longest stall (10 ms probe), %d domains:\n", domains);
    bool met = ok;
    for (const auto& phase : phases) {
        const bool within = phase.stall <= kTargetMilliseconds;
        met = met && within;
        std::printf("  %-22s %8.1f ms  (phase %.2f s, %d domains listed after)  %s\n", phase.name.c_str(),
                    phase.stall, phase.seconds, phase.rows, within ? "ok" : "OVER 100 ms");
    }
    std::printf("  peak memory (VmHWM)    %8.1f MB\n", static_cast<double>(peakKilobytes()) / 1024.0);
    return met ? 0 : 2;
}
