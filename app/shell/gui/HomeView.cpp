#include "HomeView.h"

#include "DAHomeTab.h"
#include "DATranslation.h"
#include "HomeBridge.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPalette>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace quillmoor::gui {

namespace {

// Every request of the view carries the home request's header fields.
class HomeRequestInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    HomeRequestInterceptor(DAHomeTab& tab, QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {
        for (const auto& [name, value] : DAHomeTab::reissued(tab.homepageRequest()).headers) {
            headers_.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        for (const auto& [name, value] : headers_) {
            info.setHttpHeader(name, value);
        }
    }

  private:
    std::vector<std::pair<QByteArray, QByteArray>> headers_;
};

} // namespace

// Decides each navigation of the page: files and the maker's site load in
// the view, other addresses go to the default browser. Pages the view sets
// itself (the error page) load too. The shipped page alone gets the local
// bridge.
class HomePage : public QWebEnginePage {
  public:
    HomePage(DAHomeTab& tab, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), tab_(tab) {}

    void setOwnContentNext() { ownContent_ = true; }
    std::function<void(const QUrl&)> mainFrameNavigates;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (ownContent_ && url.scheme() == QLatin1String("data")) {
            ownContent_ = false;
            return true;
        }
        if (tab_.decidePolicyForNavigation(url.toString().toStdString()) !=
            DAHomeTab::Navigation::LoadInView) {
            return false;
        }
        if (isMainFrame && mainFrameNavigates) {
            mainFrameNavigates(url);
        }
        return true;
    }
    // Links that ask for a new window go through the same decision.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  private:
    DAHomeTab& tab_;
    bool ownContent_ = false;
};

HomeView::HomeView(DAHomeTab& tab, Actions actions, QWidget* parent)
    : QWidget(parent), tab_(tab), profile_(new QWebEngineProfile(this)) {
    setObjectName(QStringLiteral("home"));
    // A profile of its own, kept in memory: nothing of the home page is
    // cached locally or stored on disk.
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(new HomeRequestInterceptor(tab_, profile_));
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelScript.open(QIODevice::ReadOnly)) {
        QWebEngineScript script;
        script.setName(QStringLiteral("qwebchannel"));
        script.setSourceCode(QString::fromUtf8(channelScript.readAll()));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        profile_->scripts()->insert(script);
    }

    page_ = new HomePage(tab_, profile_, this);
    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    view_->setAccessibleName(qs(quillmoor::tr("Home")));
    channel_ = new QWebChannel(this);
    bridge_ = new HomeBridge(tab_, this);
    localBridge_ = new LocalHomeBridge(
        {std::move(actions.summary), std::move(actions.clean), std::move(actions.showScreen)}, this);
    channel_->registerObject(QStringLiteral("Quillmoor"), bridge_);
    page_->setWebChannel(channel_);
    const QString localPage =
        QString::fromStdString(tab_.showsLocalHomePage() ? tab_.homepageRequest().url : "");
    page_->mainFrameNavigates = [this, localPage](const QUrl& url) {
        const bool local = !localPage.isEmpty() && url.adjusted(QUrl::RemoveQuery) == QUrl(localPage);
        const bool registered = channel_->registeredObjects().contains(QStringLiteral("QuillmoorHome"));
        if (local && !registered) {
            channel_->registerObject(QStringLiteral("QuillmoorHome"), localBridge_);
        } else if (!local && registered) {
            channel_->deregisterObject(localBridge_);
        }
    };

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(3);
    progress_->setRange(0, 100);
    progress_->setAccessibleName(qs(quillmoor::tr("Loading")));
    progress_->setGraphicsEffect(new QGraphicsOpacityEffect(progress_));
    progress_->hide();

    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    timeout_->setInterval(DAHomeTab::kTimeoutSeconds * 1000);
    connect(timeout_, &QTimer::timeout, this, [this] {
        const QString url = page_->requestedUrl().toString();
        page_->triggerAction(QWebEnginePage::Stop);
        loadingChanged(false, true, url, qs(quillmoor::tr("The request timed out.")), -1001);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(progress_);
    layout->addWidget(view_, 1);

    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            loadingChanged(true, false, info.url().toString(), {}, 0);
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            loadingChanged(false, false, info.url().toString(), {}, 0);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            loadingChanged(false, true, info.url().toString(), info.errorString(), info.errorCode());
            break;
        }
    });
    connect(page_, &QWebEnginePage::loadProgress, this, &HomeView::progressChanged);
    connect(page_, &QWebEnginePage::urlChanged, this, [this] { updateHistory(); });
    tab_.setLoader(
        [this](const DAHomeTab::Request& request) { loadRequest(QString::fromStdString(request.url)); });
}

HomeView::~HomeView() {
    tab_.setLoader({});
    tab_.pageLoadingChanged(false);
    // The page goes before its profile.
    view_->setPage(nullptr);
    delete page_;
}

QString HomeView::qs(const std::string& text) {
    return QString::fromStdString(text);
}

void HomeView::loadRequest(const QString& url) {
    QUrl address(url);
    // The shipped page follows the window's palette (the engine knows only
    // its own light or dark setting).
    if (address.isLocalFile() && palette().color(QPalette::Window).lightness() < 128) {
        address.setQuery(QStringLiteral("palette=dark"));
    }
    page_->load(address);
}

void HomeView::loadingChanged(bool started, bool failed, const QString& url, const QString& error, int code) {
    if (started) {
        timeout_->start();
        progress_->setValue(0);
        if (auto* effect = static_cast<QGraphicsOpacityEffect*>(progress_->graphicsEffect())) {
            effect->setOpacity(1.0);
        }
        progress_->show();
        tab_.pageLoadingChanged(true);
        return;
    }
    if (!timeout_->isActive() && !failed) {
        return;
    }
    timeout_->stop();
    tab_.pageLoadingChanged(false);
    fadeOutProgress();
    updateHistory();
    if (failed) {
        if (const auto page = tab_.pageLoadFailed(url.toStdString(), error.toStdString(), code)) {
            showErrorPage(QString::fromStdString(*page));
        }
    }
}

void HomeView::progressChanged(int percent) {
    progress_->setValue(percent);
}

void HomeView::fadeOutProgress() {
    progress_->setValue(100);
    auto* fade = new QPropertyAnimation(progress_->graphicsEffect(), "opacity", this);
    fade->setDuration(400);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, progress_, &QWidget::hide);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void HomeView::showErrorPage(const QString& html) {
    page_->setOwnContentNext();
    page_->setHtml(html);
}

void HomeView::updateHistory() {
    tab_.setHistory(page_->history()->canGoBack(), page_->history()->canGoForward());
}

void HomeView::goBack() {
    page_->triggerAction(QWebEnginePage::Back);
}

void HomeView::goForward() {
    page_->triggerAction(QWebEnginePage::Forward);
}

void HomeView::refresh() {
    page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

} // namespace quillmoor::gui
