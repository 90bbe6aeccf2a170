#pragma once

#include "DADefaultBrowser.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace cookies {
class DACookieFilter;
class UserDefaults;
} // namespace cookies

namespace quillmoor {
class DAApplicationStore;
class DAPreferencesController;
class DAProgramRunner;
class UserInterface;
} // namespace quillmoor

namespace quillmoor::gui {

class ListPane;

// The preferences window: a toolbar of panes (General, Cleaning,
// Maintenance, Keeplist, Blacklist, Tags, Inspector), each control bound to
// its setting in the user defaults, where the program's observers act on it
// at once. The window opens on General; its title is the pane's label.
class PreferencesWindow : public QMainWindow {
  public:
    struct Dependencies {
        UserInterface* ui = nullptr;
        cookies::UserDefaults* defaults = nullptr;
        std::shared_ptr<DAApplicationStore> store;
        cookies::DACookieFilter* filter = nullptr;
        // Runs the desktop's programs (xdg-settings, xdg-mime).
        DAProgramRunner* runner = nullptr;
    };

    explicit PreferencesWindow(Dependencies dependencies, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    // Reads every control's value again, shows General, and raises the window.
    void showPreferences();
    // Makes the pane of an identifier current, as a click on its tool does.
    void showPane(const std::string& identifier);
    std::string currentPane() const;

    // The control bound to a setting (tests drive them).
    QCheckBox* checkBox(const std::string& key) const;
    QComboBox* defaultBrowserChoice() const { return browsers_; }
    QComboBox* downloadAgeChoice() const { return downloadAge_; }
    QSpinBox* visitFrequency() const { return frequency_; }
    QPushButton* resetWarningsButton() const { return resetWarnings_; }
    ListPane* listPane(int status) const;
    QLabel* definitionsLine() const { return definitions_; }
    // Installs a chosen definitions file (the Install button asks for one).
    void installDefinitions(const QString& file);

  private:
    QWidget* generalPane();
    QWidget* cleaningPane();
    QWidget* maintenancePane();
    QWidget* tagsPane();
    QWidget* inspectorPane();
    QCheckBox* bind(const std::string& key, const QString& title);
    void reload();
    void reloadBrowsers();
    void defaultBrowserChosen(int index);
    // The desktop's answer: which choice is its default browser.
    void showDefaultBrowser(std::optional<std::size_t> current);
    void updateDefinitionsLine();

    Dependencies dependencies_;
    std::unique_ptr<DAPreferencesController> controller_;
    std::unique_ptr<DADefaultBrowser> defaultBrowser_;
    QStackedWidget* panes_;
    QActionGroup* tools_;
    std::map<std::string, QCheckBox*> checks_;
    std::map<std::string, QWidget*> paneWidgets_;
    std::vector<DADefaultBrowser::Choice> choices_;
    QComboBox* browsers_ = nullptr;
    QComboBox* downloadAge_ = nullptr;
    QSpinBox* frequency_ = nullptr;
    QPushButton* resetWarnings_ = nullptr;
    QLabel* definitions_ = nullptr;
    ListPane* keeplist_ = nullptr;
    ListPane* blacklist_ = nullptr;
    bool reloading_ = false;
};

} // namespace quillmoor::gui
