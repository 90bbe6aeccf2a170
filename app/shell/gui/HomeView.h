#pragma once

#include <QWidget>

#include <memory>

#include <functional>
#include <string>

class QProgressBar;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;
class QTimer;

namespace quillmoor {
class DAHomeTab;
}

namespace quillmoor::gui {

class HomeBridge;
class HomePage;
class LocalHomeBridge;

// The Home screen: a web view showing the home page (the maker's, or the one
// shipped with the program), a thin progress bar that fades out when the
// page is complete, and the shipped page's script bridge.
class HomeView : public QWidget {
  public:
    // What the shipped page may ask of the program.
    struct Actions {
        std::function<QString()> summary;
        std::function<void()> clean;
        std::function<void(const QString& screen)> showScreen;
    };

    HomeView(DAHomeTab& tab, Actions actions, QWidget* parent = nullptr);
    ~HomeView() override;

    QWebEngineView* webView() const { return view_; }
    // The page that shows the maker's pages (it has no bridge).
    QWebEnginePage* remotePage() const;
    // The menu's Back, Forward and Refresh.
    void goBack();
    void goForward();
    void refresh();

  protected:
    // Notes the user's clicks and keys in the view.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static QString qs(const std::string& text);
    void connectPage(HomePage* page);
    HomePage* currentPage() const;
    // Puts the page in the view.
    void showPage(HomePage* page);
    // Watches the view's input widgets for the user's clicks and keys.
    void watchInput();
    void loadRequest(const QString& url);
    void loadingChanged(bool started, bool failed, const QString& url, const QString& error, int code);
    void progressChanged(int percent);
    void fadeOutProgress();
    void showErrorPage(const QString& html);
    void updateHistory();

    DAHomeTab& tab_;
    QWebEngineProfile* profile_;
    HomePage* shippedPage_;
    HomePage* remotePage_;
    QWebEngineView* view_;
    QProgressBar* progress_;
    QTimer* timeout_;
    QWebChannel* channel_;
    HomeBridge* bridge_;
    LocalHomeBridge* localBridge_;
};

} // namespace quillmoor::gui
