#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quillmoor {
class DAHomeTab;
}

namespace quillmoor::gui {

// The Home screen as the page's scripts see it, under the name "Quillmoor":
// exactly the two operations every home page may call.
class HomeBridge : public QObject {
    Q_OBJECT
  public:
    explicit HomeBridge(DAHomeTab& tab, QObject* parent = nullptr) : QObject(parent), tab_(tab) {}

    Q_INVOKABLE void showMessage(const QString& message);
    Q_INVOKABLE void openHomepage();

  private:
    DAHomeTab& tab_;
};

// What only the home page shipped with the program may call, under the name
// "QuillmoorHome": the user's summary and the way into the other screens.
// Pages from the network never get it.
class LocalHomeBridge : public QObject {
    Q_OBJECT
  public:
    struct Actions {
        // The summary as JSON text.
        std::function<QString()> summary;
        std::function<void()> clean;
        std::function<void(const QString& screen)> showScreen;
    };
    explicit LocalHomeBridge(Actions actions, QObject* parent = nullptr)
        : QObject(parent), actions_(std::move(actions)) {}

    Q_INVOKABLE QString summary();
    Q_INVOKABLE void clean();
    Q_INVOKABLE void showScreen(const QString& screen);

  private:
    Actions actions_;
};

} // namespace quillmoor::gui
