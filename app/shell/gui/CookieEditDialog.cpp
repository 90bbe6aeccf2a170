/*
 * A dialog whose build step makes the editable fields and buttons. The editing constructor then
 * shows an existing cookie's key rows as read-only labels, and the adding constructor adds entry
 * fields for browser, domain, name and path; both insert these rows above the value row. On
 * accept, changeAsked turns only the fields the user changed into a DACookieEditRequest and checks
 * it. It then applies the request to the original or a new cookie and checks the result. The first
 * problem found is shown in the dialog, which stays open; change_ is set only when every check
 * passes.
 */
#include "CookieEditDialog.h"

#include "DACookieBrowser.h"
#include "DACookieClassifier.h"
#include "DACookieEditRequest.h"
#include "DACookiePlace.h"
#include "PlainText.h"
#include "Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <variant>

namespace quillmoor::gui {

namespace {

// Expiries are shown and compared to the minute, so seconds in a stored expiry never count as a
// change on their own.
constexpr const char* kExpiryFormat = "yyyy-MM-dd HH:mm";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QDateTime localTime(cookies::Date date) {
    // The cast drops any fractional seconds.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date.timeIntervalSince1970()));
}

} // namespace

CookieEditDialog::CookieEditDialog(const cookies::DAHTTPCookie& cookie, const QString& browserName,
                                   QWidget* parent)
    : QDialog(parent), original_(cookie) {
    setWindowTitle(tsf("Edit Cookie – {}", cookie.name()));
    build(false);
    // The only form layout under the dialog is the one build made, so rows 0 to 3 go above its
    // Value row.
    auto* form = findChild<QFormLayout*>();
    // The cookie's own texts come from the site that set it.
    form->insertRow(0, ts("Web browser:"), plainLabel(browserName));
    form->insertRow(1, ts("Domain:"), plainLabel(qs(quillmoor::DACookiePlace::host(cookie))));
    form->insertRow(2, ts("Name:"), plainLabel(qs(cookie.name())));
    form->insertRow(3, ts("Path:"), plainLabel(qs(cookie.path())));
    // The browser keeps it apart from its namesakes in other partitions and containers.
    std::string place;
    for (const auto& phrase : quillmoor::DACookiePlace::phrases(cookie, {})) {
        // The phrases are joined with ", ". With no phrases, no row is added.
        place += (place.empty() ? "" : ", ") + phrase;
    }
    if (!place.empty()) {
        form->insertRow(4, ts("Partition and container:"), plainLabel(qs(place)));
    }
    showCookie(cookie);
}

CookieEditDialog::CookieEditDialog(std::vector<Browser> browsers, const QString& domain, QWidget* parent)
    : QDialog(parent), browsers_(std::move(browsers)) {
    setWindowTitle(ts("Add Cookie"));
    build(true);
    browser_ = new QComboBox;
    for (const auto& [id, name] : browsers_) {
        // Each entry carries its browser ID as data, which changeAsked reads back.
        browser_->addItem(name, QVariant::fromValue(static_cast<qlonglong>(id)));
    }
    domain_ = new QLineEdit(domain);
    domain_->setPlaceholderText(ts("example.com, or .example.com for its subdomains too"));
    name_ = new QLineEdit;
    path_ = new QLineEdit(QStringLiteral("/"));
    auto* form = findChild<QFormLayout*>();
    form->insertRow(0, ts("Web browser:"), browser_);
    form->insertRow(1, ts("Domain:"), domain_);
    form->insertRow(2, ts("Name:"), name_);
    form->insertRow(3, ts("Path:"), path_);
    // A new cookie lives a month unless the user says otherwise.
    expires_->setDateTime(QDateTime::currentDateTime().addDays(30));
    name_->setFocus();
}

std::vector<CookieEditDialog::Browser> CookieEditDialog::writableBrowsers(const DACookieBrowser& browser,
                                                                          const std::vector<long>& first) {
    std::vector<Browser> browsers;
    // IDs of `first` come first in their given order, followed by each filter module's ID not yet
    // listed. An ID with no module is left out, as are the Flash and Silverlight IDs, and a module
    // without a name shows as "?".
    std::vector<long> ids = first;
    for (const auto& module : browser.filterModules()) {
        if (std::find(ids.begin(), ids.end(), module->browserID()) == ids.end()) {
            ids.push_back(module->browserID());
        }
    }
    for (const long id : ids) {
        const auto module = browser.filterModuleWithBrowserID(id);
        if (module && id != cookies::DACookieClassifier::kFlashBrowserID &&
            id != cookies::DACookieClassifier::kSilverlightBrowserID) {
            browsers.emplace_back(id, qs(module->name().value_or("?")));
        }
    }
    return browsers;
}

void CookieEditDialog::build(bool adding) {
    value_ = new QLineEdit;
    session_ = new QCheckBox(ts("Session cookie (ends when the browser quits)"));
    expires_ = new QDateTimeEdit;
    expires_->setDisplayFormat(QString::fromLatin1(kExpiryFormat));
    expires_->setCalendarPopup(true);
    secure_ = new QCheckBox(ts("Secure (sent over HTTPS only)"));
    httpOnly_ = new QCheckBox(ts("HTTP only (hidden from the pages' scripts)"));
    sameSite_ = new QComboBox;
    // Unspecified carries an empty string, which changeAsked never sends as a policy.
    sameSite_->addItem(ts("Unspecified"), QString());
    sameSite_->addItem(ts("None"), QStringLiteral("none"));
    sameSite_->addItem(ts("Lax"), QStringLiteral("lax"));
    sameSite_->addItem(ts("Strict"), QStringLiteral("strict"));
    problem_ = plainLabel();
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #d32f2f"));
    // Stays hidden until accept has a problem to show.
    problem_->hide();
    // A session cookie has no expiry to edit.
    connect(session_, &QCheckBox::toggled, expires_,
            [this](bool session) { expires_->setEnabled(!session); });

    auto* form = new QFormLayout;
    form->addRow(ts("Value:"), value_);
    form->addRow(ts("Expires:"), expires_);
    form->addRow(QString(), session_);
    form->addRow(QString(), secure_);
    form->addRow(QString(), httpOnly_);
    form->addRow(ts("Same site:"), sameSite_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    translateStandardButtons(*buttons);
    buttons->addButton(adding ? ts("Add") : ts("Save"), QDialogButtonBox::AcceptRole);
    // The overridden accept runs the checks, and only it closes the dialog with a change.
    connect(buttons, &QDialogButtonBox::accepted, this, &CookieEditDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CookieEditDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

void CookieEditDialog::showCookie(const cookies::DAHTTPCookie& cookie) {
    value_->setText(qs(cookie.value()));
    shownSession_ = cookie.isSessionOnly();
    session_->setChecked(shownSession_);
    // Without an expiry the field still shows a month from now, so unticking the session box
    // starts from a date.
    expires_->setDateTime(cookie.expiresDate() ? localTime(*cookie.expiresDate())
                                               : QDateTime::currentDateTime().addDays(30));
    expires_->setEnabled(!shownSession_);
    // Read from the field after it is set, in the same format that changeAsked compares with.
    shownExpiry_ = expires_->dateTime().toString(QString::fromLatin1(kExpiryFormat));
    secure_->setChecked(cookie.isSecure());
    httpOnly_->setChecked(cookie.isHTTPOnly());
    const auto policy = cookie.sameSitePolicy().value_or("");
    // findData answers -1 for a policy not in the list, which then shows as Unspecified (index 0).
    shownSameSite_ = std::max(0, sameSite_->findData(qs(policy)));
    sameSite_->setCurrentIndex(shownSameSite_);
    value_->setFocus();
}

std::variant<DACookieRewrite::Change, std::string> CookieEditDialog::changeAsked() const {
    const auto now = cookies::Date::now();
    DACookieEditRequest request;
    request.value = value_->text().toStdString();
    // Flags the user left as they were are not asked for either (a store may
    // hold a policy the checks of a changed flag would not take).
    if (!original_ || secure_->isChecked() != original_->isSecure()) {
        request.secure = secure_->isChecked();
    }
    if (!original_ || httpOnly_->isChecked() != original_->isHTTPOnly()) {
        request.httpOnly = httpOnly_->isChecked();
    }
    const auto expiry = expires_->dateTime().toString(QString::fromLatin1(kExpiryFormat));
    // An expiry or policy the user left as it was is not asked for: a cookie
    // may already hold one the checks would no longer take.
    if (session_->isChecked()) {
        // Ticking the session box asks for it only when the cookie was not a session cookie
        // already. Unticking it asks for the expiry even if the date was left alone, since the
        // cookie had no expiry to keep.
        request.session = !original_ || !shownSession_;
    } else if (!original_ || shownSession_ || expiry != shownExpiry_) {
        request.expires = expiry.toStdString();
    }
    if (!original_ || sameSite_->currentIndex() != shownSameSite_) {
        // Choosing Unspecified puts no policy in the request.
        if (const auto policy = sameSite_->currentData().toString(); !policy.isEmpty()) {
            request.sameSite = policy.toStdString();
        }
    }
    // The request is checked on its own first, then the key of a new cookie, then the cookie it
    // makes. The first problem found is returned.
    if (const auto problem = request.problem(now)) {
        return *problem;
    }
    // For an edit, the request applies to the original. For an add, this placeholder is replaced
    // by a new cookie made from the key fields and the chosen browser.
    cookies::DAHTTPCookie before = original_.value_or(cookies::DAHTTPCookie::cookieWithValues({}));
    if (!original_) {
        const auto domain = domain_->text().trimmed().toStdString();
        const auto name = name_->text().trimmed().toStdString();
        const auto path = path_->text().trimmed().toStdString();
        if (const auto problem = DACookieEditRequest::problemWithKey(domain, name, path)) {
            return *problem;
        }
        const long browserID = browser_->currentData().toLongLong();
        before = DACookieEditRequest::newCookie(domain, name, path, browserID, now);
    }
    const auto after = request.applyTo(before);
    if (const auto problem = request.problemWith(after)) {
        return *problem;
    }
    // original_ is empty for an added cookie.
    DACookieRewrite::Change change{original_, after};
    return change;
}

void CookieEditDialog::accept() {
    // With no writable browser the combo box is empty, so nothing is checked.
    if (!original_ && browsers_.empty()) {
        problem_->setText(ts("No web browser's cookie store can take a new cookie."));
        problem_->show();
        return;
    }
    auto asked = changeAsked();
    if (const auto* problem = std::get_if<std::string>(&asked)) {
        problem_->setText(tsf("The cookie cannot be saved: {}.", *problem));
        problem_->show();
        return;
    }
    // Set before closing, so that change() holds it when the dialog's exec returns.
    change_ = std::get<DACookieRewrite::Change>(std::move(asked));
    QDialog::accept();
}

} // namespace quillmoor::gui
