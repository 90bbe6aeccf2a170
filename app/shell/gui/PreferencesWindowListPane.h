#pragma once

#include "DAListPane.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace quillmoor::gui {

// The Keeplist or Blacklist pane: the listed domains, a field to add domains
// (several separated by commas) and a button to remove the selected one.
class ListPane : public QWidget {
  public:
    ListPane(UserInterface& ui, cookies::UserDefaults& defaults, std::shared_ptr<DAApplicationStore> store,
             int status, QWidget* parent = nullptr);

    // Reads the list again.
    void reload();

    QListWidget* list() const { return list_; }
    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }

  private:
    void showRows();
    void addTyped();
    void removeSelected();

    DAListPane pane_;
    QListWidget* list_;
    QLineEdit* field_;
    QPushButton* add_;
    QPushButton* remove_;
};

} // namespace quillmoor::gui
