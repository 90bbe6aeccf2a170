#include "HomeView.h"

#include "DAHomeTab.h"
#include "DATranslation.h"
#include "HomeBridge.h"

#include <QElapsedTimer>
#include <QEvent>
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

// The home page's own request carries the home request's header fields (the
// program's version and platform); the page's sub-resources and any other
// site it leads to get none of them.
class HomeRequestInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    HomeRequestInterceptor(DAHomeTab& tab, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), tab_(tab) {}
    // Qt calls this on the window's thread; the home page's host is a
    // preference and is read each time.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
            return;
        }
        const auto request = DAHomeTab::reissued(tab_.homepageRequest());
        const QUrl home(QString::fromStdString(request.url));
        const QUrl url = info.requestUrl();
        if (url.scheme() != home.scheme() || url.host() != home.host() || url.port() != home.port()) {
            return;
        }
        for (const auto& [name, value] : request.headers) {
            info.setHttpHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
    }

  private:
    DAHomeTab& tab_;
};

} // namespace

// One of the view's two pages: the shipped page's, which alone carries the
// program's bridge and loads nothing but that page and the view's own error
// page, or the maker's, which has no bridge at all. Every navigation is
// decided by the screen (see DAHomeNavigationPolicy).
class HomePage : public QWebEnginePage {
  public:
    HomePage(DAHomeTab& tab, bool shipped, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), tab_(tab), shipped_(shipped) {}

    bool isShipped() const { return shipped_; }
    void setOwnContentNext() { ownContent_ = true; }
    // The user clicked or pressed a key in the view: the next link click may
    // leave the view, within a moment.
    void userActed() { userInput_.start(); }
    std::function<void(const QUrl&)> mainFrameNavigates;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (ownContent_ && isMainFrame && url.scheme() == QLatin1String("data")) {
            ownContent_ = false;
            if (mainFrameNavigates) {
                mainFrameNavigates(url);
            }
            return true;
        }
        const bool userInput = userInput_.isValid() && userInput_.elapsed() < kUserInputMilliseconds;
        const DAHomeNavigationPolicy::Request request{url.toString().toStdString(), typeOf(type), isMainFrame,
                                                      userInput};
        const auto navigation = tab_.decidePolicyForNavigation(request, shipped_);
        if (navigation == DAHomeTab::Navigation::OpenInDefaultBrowser) {
            // One input opens one address.
            userInput_.invalidate();
        }
        if (navigation != DAHomeTab::Navigation::LoadInView) {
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
    static DAHomeNavigationPolicy::Type typeOf(NavigationType type) {
        using Type = DAHomeNavigationPolicy::Type;
        switch (type) {
        case NavigationTypeLinkClicked:
            return Type::LinkClicked;
        case NavigationTypeTyped:
            return Type::Typed;
        case NavigationTypeFormSubmitted:
            return Type::FormSubmitted;
        case NavigationTypeBackForward:
            return Type::BackForward;
        case NavigationTypeReload:
            return Type::Reload;
        case NavigationTypeRedirect:
            return Type::Redirect;
        case NavigationTypeOther:
            break;
        }
        return Type::Other;
    }

    static constexpr qint64 kUserInputMilliseconds = 1000;

    DAHomeTab& tab_;
    bool shipped_;
    bool ownContent_ = false;
    QElapsedTimer userInput_;
};

HomeView::HomeView(DAHomeTab& tab, Actions actions, QWidget* parent)
    : QWidget(parent), tab_(tab), profile_(new QWebEngineProfile(this)) {
    setObjectName(QStringLiteral("home"));
    // A profile of its own, kept in memory: nothing of the home page is
    // cached locally or stored on disk.
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(new HomeRequestInterceptor(tab_, profile_));

    shippedPage_ = new HomePage(tab_, true, profile_, this);
    remotePage_ = new HomePage(tab_, false, profile_, this);
    view_ = new QWebEngineView(this);
    view_->setPage(shippedPage_);
    view_->setAccessibleName(qs(quillmoor::tr("Home")));
    // The bridge lives in the shipped page's world only; the maker's page
    // gets no channel and no channel script.
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelScript.open(QIODevice::ReadOnly)) {
        QWebEngineScript script;
        script.setName(QStringLiteral("qwebchannel"));
        script.setSourceCode(QString::fromUtf8(channelScript.readAll()));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        shippedPage_->scripts().insert(script);
    }
    channel_ = new QWebChannel(this);
    bridge_ = new HomeBridge(tab_, this);
    localBridge_ = new LocalHomeBridge(
        {std::move(actions.summary), std::move(actions.clean), std::move(actions.showScreen)}, this);
    channel_->registerObject(QStringLiteral("Quillmoor"), bridge_);
    shippedPage_->setWebChannel(channel_);
    // The summary and the screens only while the shipped page itself is
    // shown (not the error page).
    shippedPage_->mainFrameNavigates = [this](const QUrl& url) {
        const bool local = tab_.isShippedPage(url.toString().toStdString());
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
        const QString url = currentPage()->requestedUrl().toString();
        currentPage()->triggerAction(QWebEnginePage::Stop);
        loadingChanged(false, true, url, qs(quillmoor::tr("The request timed out.")), -1001);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(progress_);
    layout->addWidget(view_, 1);

    for (auto* page : {shippedPage_, remotePage_}) {
        connectPage(page);
    }
    // The user's clicks and keys reach the engine through the view's child.
    view_->installEventFilter(this);
    watchInput();
    tab_.setLoader(
        [this](const DAHomeTab::Request& request) { loadRequest(QString::fromStdString(request.url)); });
}

void HomeView::connectPage(HomePage* page) {
    // Only the page shown speaks for the screen.
    connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
        if (page != currentPage()) {
            return;
        }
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
    connect(page, &QWebEnginePage::loadProgress, this, [this, page](int percent) {
        if (page == currentPage()) {
            progressChanged(percent);
        }
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this, page] {
        if (page == currentPage()) {
            updateHistory();
        }
    });
}

void HomeView::watchInput() {
    for (auto* child : view_->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // The engine's input widget comes and goes with the page shown.
        watchInput();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
        if (watched != view_) {
            currentPage()->userActed();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

HomeView::~HomeView() {
    tab_.setLoader({});
    tab_.pageLoadingChanged(false);
    // The pages go before their profile.
    view_->setPage(nullptr);
    delete shippedPage_;
    delete remotePage_;
}

QWebEnginePage* HomeView::remotePage() const {
    return remotePage_;
}

HomePage* HomeView::currentPage() const {
    return view_->page() == remotePage_ ? remotePage_ : shippedPage_;
}

void HomeView::showPage(HomePage* page) {
    if (view_->page() == page) {
        return;
    }
    // The page left behind keeps no document running.
    auto* left = currentPage();
    left->triggerAction(QWebEnginePage::Stop);
    left->setOwnContentNext();
    left->setHtml(QString());
    view_->setPage(page);
    watchInput();
}

QString HomeView::qs(const std::string& text) {
    return QString::fromStdString(text);
}

void HomeView::loadRequest(const QString& url) {
    QUrl address(url);
    showPage(tab_.isShippedPage(url.toStdString()) ? shippedPage_ : remotePage_);
    // The shipped page follows the window's palette (the engine knows only
    // its own light or dark setting).
    if (address.isLocalFile() && palette().color(QPalette::Window).lightness() < 128) {
        address.setQuery(QStringLiteral("palette=dark"));
    }
    currentPage()->load(address);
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
    // The error page is the view's own: shown in the shipped page's place,
    // whose bridge its Try Again button uses.
    showPage(shippedPage_);
    shippedPage_->setOwnContentNext();
    shippedPage_->setHtml(html);
}

void HomeView::updateHistory() {
    tab_.setHistory(currentPage()->history()->canGoBack(), currentPage()->history()->canGoForward());
}

void HomeView::goBack() {
    currentPage()->triggerAction(QWebEnginePage::Back);
}

void HomeView::goForward() {
    currentPage()->triggerAction(QWebEnginePage::Forward);
}

void HomeView::refresh() {
    currentPage()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

} // namespace quillmoor::gui
