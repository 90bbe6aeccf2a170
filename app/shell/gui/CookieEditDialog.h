#pragma once

#include "DACookieRewrite.h"
#include "DAHTTPCookie.h"

#include <QDialog>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

namespace quillmoor {
class DACookieBrowser;
}

namespace quillmoor::gui {

// The dialog that edits one cookie (its value, expiry or session, flags and
// same-site policy) or makes a new one (then also its browser, domain, name
// and path). What the user typed is checked as a browser would check it
// before the dialog closes; the problem is shown in the dialog, which stays.
class CookieEditDialog : public QDialog {
  public:
    // A browser a new cookie may go to: its ID and name.
    using Browser = std::pair<long, QString>;

    // Edits `cookie`, held by the browser named `browserName`.
    CookieEditDialog(const cookies::DAHTTPCookie& cookie, const QString& browserName,
                     QWidget* parent = nullptr);
    // Adds a cookie to one of `browsers`, for `domain` to start with.
    CookieEditDialog(std::vector<Browser> browsers, const QString& domain, QWidget* parent = nullptr);

    // The browsers whose stores may take a new cookie, those of `first` in
    // front (plug-in storage holds no browser cookies).
    static std::vector<Browser> writableBrowsers(const DACookieBrowser& browser,
                                                 const std::vector<long>& first = {});

    // Once accepted: the change to make.
    const std::optional<DACookieRewrite::Change>& change() const { return change_; }

    QLineEdit* valueField() const { return value_; }
    QLineEdit* domainField() const { return domain_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* pathField() const { return path_; }
    QCheckBox* sessionBox() const { return session_; }
    QDateTimeEdit* expiryField() const { return expires_; }
    QCheckBox* secureBox() const { return secure_; }
    QCheckBox* httpOnlyBox() const { return httpOnly_; }
    QComboBox* sameSiteChoice() const { return sameSite_; }
    QComboBox* browserChoice() const { return browser_; }
    QLabel* problemLabel() const { return problem_; }

    // Checks and, when all is well, closes with the change.
    void accept() override;

  private:
    void build(bool adding);
    void showCookie(const cookies::DAHTTPCookie& cookie);
    // The change the fields ask for, or why there is none.
    std::variant<DACookieRewrite::Change, std::string> changeAsked() const;

    std::optional<cookies::DAHTTPCookie> original_;
    std::vector<Browser> browsers_;
    std::optional<DACookieRewrite::Change> change_;
    QComboBox* browser_ = nullptr;
    QLineEdit* domain_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* path_ = nullptr;
    QLineEdit* value_ = nullptr;
    QCheckBox* session_ = nullptr;
    QDateTimeEdit* expires_ = nullptr;
    QCheckBox* secure_ = nullptr;
    QCheckBox* httpOnly_ = nullptr;
    QComboBox* sameSite_ = nullptr;
    QLabel* problem_ = nullptr;
    // The expiry as shown first: unchanged, it is not asked for.
    QString shownExpiry_;
    bool shownSession_ = false;
    int shownSameSite_ = 0;
};

} // namespace quillmoor::gui
