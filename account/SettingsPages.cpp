/*
 * Builds three screens: the settings list, the feedback form and the about page, each laying its
 * widgets out once at load from the screen width. While it lives, the settings list is registered
 * with CurrentUserActionHelper so its footer label follows sign-in and sign-out. It also fills the
 * cache size label asynchronously and turns the push switch into a stored preference plus a server
 * call. Every asynchronous callback holds its screen through a QPointer and does nothing, or picks
 * another screen, once that screen is gone.
 */
#include "account/SettingsPages.h"

#include "account/SettingsTexts.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <cstdio>

using namespace account::settings;

namespace {

// Every frame below is computed from this width once, at load.
double screenWidth() { return ui::Screen::main().applicationFrame().width(); }

// disclosure only decides whether the row highlights when tapped; no accessory view is added here.
ui::TableViewCell *titledCell(const QString &title, bool disclosure)
{
    auto *cell = new ui::TableViewCell;
    cell->textLabel()->setText(title);
    cell->textLabel()->setFont(ui::Font::system(15));
    cell->textLabel()->setTextColor(textColor());
    if (!disclosure)
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

} // namespace

// ---- SetTableViewController

SetTableViewController::SetTableViewController(QObject *parent)
    : BaseTableViewController(ui::TableViewStyle::Grouped, parent)
{
}

// Pairs with registerDelegate in viewDidLoad.
SetTableViewController::~SetTableViewController() { CurrentUserActionHelper::shared().removeDelegate(this); }

void SetTableViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    setTitle(kSettingsTitle);
    navigationItem()->setTitle(kSettingsTitle);
    view()->setBackgroundColor(screenGrey());
    tableView()->setBackgroundColor(screenGrey());
    // buildRows must run first, because it creates the switch and both labels that the next lines
    // configure.
    buildRows();
    tableView()->setTableFooterView(m_footView);
    CurrentUserActionHelper::shared().registerDelegate(this);
    initMsgSwith();
    // Placeholder until measureCache's callback writes the real size.
    m_cacheL->setText(kReading);
    m_loginL->setText(CurrentUserHelper::shared().isLogin() ? kLogoutTitle : kLoginTitle);
    measureCache();
}

void SetTableViewController::buildRows()
{
    // Section 0 holds the push switch; section 1 rows 0 to 3 are cache, about, store and feedback,
    // the same indexes tableViewDidSelectRowAtIndexPath tests.
    const double w = screenWidth();
    ui::TableViewCell *push = titledCell(kPushRow, false);
    m_msgIsOpenSwith = new ui::Switch(push->contentView());
    // w − 66 + 51 = w − 15, so the switch keeps the same 15-point right margin as the cache label
    // and the footer button.
    m_msgIsOpenSwith->setFrame(QRectF(w - 66, 6.5, 51, 31));
    addStaticSection({push});

    ui::TableViewCell *cache = titledCell(kClearCacheRow, true);
    m_cacheL = new ui::Label(QRectF(w - 135, 0, 120, ui::TableView::kDefaultRowHeight), cache->contentView());
    m_cacheL->setFont(ui::Font::system(14));
    m_cacheL->setTextColor(placeholderGrey());
    m_cacheL->setTextAlignment(Qt::AlignRight);
    addStaticSection({cache, titledCell(kAboutRow, true), titledCell(kStoreRow, true), titledCell(kFeedbackRow, true)});

    // 84 points: a 30-point gap, the 44-point button and 10 below it.
    m_footView = new ui::View(QRectF(0, 0, w, 84));
    auto *button = new ui::Button(QRectF(15, 30, w - 30, 44), m_footView);
    button->setBackgroundColor(Qt::white);
    button->setCornerRadius(4);
    m_loginL = new ui::Label(QRectF(0, 0, w - 30, 44), button);
    m_loginL->setFont(ui::Font::system(16));
    m_loginL->setTextColor(accentBlue());
    m_loginL->setTextAlignment(Qt::AlignHCenter);
    // Taps pass through the label to the button underneath, which owns the action.
    m_loginL->setUserInteractionEnabled(false);
    button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didActionOutLogin(); }, this);
}

void SetTableViewController::measureCache()
{
    // calculateSize may answer after the screen has closed; the QPointer then reads null and the
    // label is left alone.
    QPointer<SetTableViewController> weak(this);
    net::ImageCache::shared().calculateSize(this, [weak](int, qint64 bytes) {
        if (weak && weak->m_cacheL)
            weak->m_cacheL->setText(cacheSizeText(bytes));
    });
}

QString SetTableViewController::cacheSizeText(qint64 bytes)
{
    // Bytes to mebibytes: 5242880 bytes gives 5.0. Only exactly 0 bytes yields kZeroSize; even 1
    // byte converts to a non-zero float and is formatted.
    const float megabytes = float(double(bytes) * (1.0 / 1048576.0));
    if (megabytes == 0)
        return kZeroSize;
    // snprintf truncates to the 63 characters the buffer can hold, and its output is read back as
    // Latin-1.
    char text[64];
    std::snprintf(text, sizeof text, kSizeFormat, double(megabytes));
    return QString::fromLatin1(text);
}

QUrl SetTableViewController::appStoreURL()
{
    if (core::Bundle::contains(kAppStoreURLKey) && !core::Bundle::value(kAppStoreURLKey).isEmpty())
        return QUrl(core::Bundle::value(kAppStoreURLKey));
    return QUrl(QStringLiteral("https://") + core::Bundle::webHost() + kAppStorePath);
}

void SetTableViewController::initMsgSwith()
{
    // Off only when the user switched it off (1); a missing key reads as on.
    m_msgIsOpenSwith->setOn(core::UserDefaults::standard().value(kIsON).toInt() == 0);
    // qobject_cast yields null for a sender that is not a Switch, and messageSwith ignores that
    // case.
    m_msgIsOpenSwith->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *c) {
        messageSwith(qobject_cast<ui::Switch *>(c));
    }, this);
}

void SetTableViewController::messageSwith(ui::Switch *sender)
{
    if (!sender)
        return;
    // When signed out, the login screen opens and the switch is flipped back, undoing the tap.
    if (!CurrentUserHelper::shared().isLogin()) {
        UIViewControllerActionCategory::presentLoginViewController(this);
        sender->setOn(!sender->isOn(), true);
        return;
    }
    const bool on = sender->isOn();
    // 0 is stored for on and 1 for off, the encoding initMsgSwith reads back.
    if (!core::UserDefaults::standard().setValue(kIsON, on ? 0 : 1)) {
        // Not stored: the switch goes back and the service is not told either.
        sender->setOn(!on, true);
        QRVUIViewControllerCategory::showTips(this, kSettingNotSavedText);
        return;
    }
    QRVUIViewControllerCategory::showTips(this, on ? kPushOnTip : kPushOffTip);
    // Both callbacks are empty, so the server's answer is not checked; the stored preference stays
    // either way.
    AppAPIHelper::shared().getMyAndUserAPI()->msgPustIsOpen(on, {}, {});
}

double SetTableViewController::tableViewHeightForHeaderInSection(ui::TableView *, int section)
{
    return section == 0 ? 15 : 10;
}

void SetTableViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    // These tests follow the section and row order set in buildRows; a tap in section 0 selects
    // nothing but is still deselected below.
    if (ip.section == 1 && ip.row == 0) {
        auto *alert = new ui::AlertView(kAlertTitle, kClearCacheQuestion, kCancel, {kConfirm});
        QPointer<SetTableViewController> weak(this);
        Block::showWithCompleteBlock(alert, [weak](qint64 index) {
            // The buttons are cancel then confirm, so only index 1 clears the cache.
            if (!weak || index != 1)
                return;
            QRVUIViewControllerCategory::showLoader(weak, kClearingCache);
            // The clear runs kClearDelay after the loader appears, and is skipped if the screen
            // closes first.
            core::Scheduler::shared().after(kClearDelay, [weak] {
                if (weak)
                    weak->clearDisk();
            }, weak);
        });
    } else if (ip.section == 1 && ip.row == 1) {
        UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kAboutScene);
    } else if (ip.section == 1 && ip.row == 2) {
        // Only web addresses open; one that no browser takes is said on the screen.
        const QUrl url = appStoreURL();
        if (ui::Application::shared().canOpenURL(url) && !ui::Application::shared().openURL(url))
            QRVUIViewControllerCategory::showTips(this, kNoBrowserText);
    } else if (ip.section == 1 && ip.row == 3) {
        UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kFeedbackScene);
    }
    table->deselectRowAtIndexPath(ip, true);
}

void SetTableViewController::clearDisk()
{
    net::ImageCache &cache = net::ImageCache::shared();
    // Memory is cleared at once; the disk clear finishes later, and its completion re-measures so
    // the label shows the new size. The tip appears before the disk work ends.
    cache.clearMemory();
    QPointer<SetTableViewController> weak(this);
    cache.clearDisk([weak] {
        if (weak)
            weak->measureCache();
    });
    QRVUIViewControllerCategory::showTips(this, kCacheCleared);
}

void SetTableViewController::didActionOutLogin()
{
    // The footer button doubles as sign-in: when signed out, it opens the login screen instead of
    // asking.
    if (!CurrentUserHelper::shared().isLogin()) {
        UIViewControllerActionCategory::presentLoginViewController(this);
        return;
    }
    // There is no cancel slot here, so confirm is index 0 and cancel is 1, unlike the clear-cache
    // alert.
    auto *alert = new ui::AlertView(kAlertTitle, kLogoutQuestion, QString(), {kConfirm, kCancel});
    QPointer<SetTableViewController> weak(this);
    alert->show([weak, alert](int index) {
        if (weak)
            weak->alertViewClickedButtonAtIndex(alert, index);
    });
}

void SetTableViewController::alertViewClickedButtonAtIndex(ui::AlertView *, qint64 buttonIndex)
{
    // Index 0 is confirm under the button order given in didActionOutLogin.
    if (buttonIndex == 0)
        logout();
}

void SetTableViewController::logout()
{
    QPointer<SetTableViewController> weak(this);
    // The reply may come after this screen has closed: the sign-out still happens, and what it
    // says goes to the screen in front. A reply for a sign-in that has since been replaced
    // changes nothing.
    const QString token = CurrentUserHelper::shared().token();
    // Resolved when the reply arrives, not now: this screen if it is still open, otherwise the
    // front screen.
    auto shownOn = [weak]() -> ui::ViewController * {
        if (weak)
            return weak.data();
        return ui::Application::shared().topViewController();
    };
    AppAPIHelper::shared().getMyAndUserAPI()->logoutWithComplete([weak, token, shownOn](const QVariant &) {
        CurrentUserHelper &user = CurrentUserHelper::shared();
        if (!user.isLogin() || user.token() != token)
            return;
        // The local sign-out waits for the server's success; on failure the user stays signed in.
        user.logout();
        if (weak && weak->m_loginL)
            weak->m_loginL->setText(kLoginTitle);
        if (ui::ViewController *vc = shownOn())
            QRVUIViewControllerCategory::showTips(vc, kLogoutDone);
    }, [token, shownOn](const AppError &error) {
        // Still signed in: say why, as every other request does; a token the service no longer
        // knows ends the sign-in through the error policy.
        CurrentUserHelper &user = CurrentUserHelper::shared();
        if (!user.isLogin() || user.token() != token)
            return;
        if (ui::ViewController *vc = shownOn())
            UIViewControllerCategory::showError(vc, error);
    });
}

void SetTableViewController::senderDidLogin(QObject *, const QSharedPointer<CurrentUserInfo> &)
{
    if (m_loginL)
        m_loginL->setText(kLogoutTitle);
}

void SetTableViewController::didLogoutSender(QObject *)
{
    if (m_loginL)
        m_loginL->setText(kLoginTitle);
}

// ---- FeedbackTableViewController

FeedbackTableViewController::FeedbackTableViewController(QObject *parent)
    : BaseTableViewController(ui::TableViewStyle::Grouped, parent)
{
}

void FeedbackTableViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    setTitle(kFeedbackTitle);
    navigationItem()->setTitle(kFeedbackTitle);
    view()->setBackgroundColor(screenGrey());
    tableView()->setBackgroundColor(screenGrey());
    const double w = screenWidth();

    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    m_adviceTV = new ui::TextView(QRectF(15, 5, w - 30, 150), cell->contentView());
    m_adviceTV->setFont(ui::Font::system(13));
    m_adviceTV->setTextColor(textColor());
    addStaticSection({cell});
    // 160 = the text view's 5-point top offset, its 150 height and 5 below.
    tableView()->setRowHeight(160);

    // A label over the editor serves as its placeholder. It ignores touches so taps reach the text
    // view, and textViewDidChange hides it once any text exists.
    m_placeholderL = new ui::Label(QRectF(8, 2, w - 56, 42), m_adviceTV);
    m_placeholderL->setUserInteractionEnabled(false);
    m_placeholderL->setNumberOfLines(0);
    m_placeholderL->setFont(ui::Font::system(13));
    m_placeholderL->setTextColor(placeholderGrey());
    m_placeholderL->setText(kFeedbackPlaceholder);

    QPointer<FeedbackTableViewController> weak(this);
    m_adviceTV->setDidChange([weak] {
        if (weak)
            weak->textViewDidChange(weak->m_adviceTV);
    });
    // Key presses of the inner editor are watched so Return can be stopped before it inserts a
    // line break.
    m_adviceTV->editor()->installEventFilter(this);

    m_footView = new ui::View(QRectF(0, 0, w, 84));
    auto *submit = new ui::Button(QRectF(15, 30, w - 30, 44), m_footView);
    submit->setBackgroundColor(accentBlue());
    submit->setCornerRadius(4);
    submit->setTitleColor(Qt::white);
    submit->setTitleFont(ui::Font::system(16));
    submit->setTitle(kSubmitTitle);
    submit->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didActionAdviceSubmit(); }, this);
    tableView()->setTableFooterView(m_footView);
}

bool FeedbackTableViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the editor are examined; every other event, and every other key, goes to
    // the base class.
    if (m_adviceTV && watched == m_adviceTV->editor() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The cursor position is passed along, though textViewShouldChangeTextInRange does not
            // read its range arguments.
            const int pos = m_adviceTV->editor()->textCursor().position();
            // Returning true swallows the key, so no newline reaches the text.
            if (!textViewShouldChangeTextInRange(m_adviceTV, pos, 0, QStringLiteral("\n")))
                return true;
        }
    }
    return BaseTableViewController::eventFilter(watched, event);
}

void FeedbackTableViewController::textViewDidChange(ui::TextView *textView)
{
    if (textView && m_placeholderL)
        m_placeholderL->setHidden(!textView->text().isEmpty());
}

bool FeedbackTableViewController::textViewShouldChangeTextInRange(ui::TextView *textView, int, int,
                                                                  const QString &replacement)
{
    // A typed Return always ends editing instead of adding a line.
    if (replacement == QLatin1String("\n")) {
        if (textView)
            textView->resignFirstResponder();
        return false;
    }
    return true;
}

void FeedbackTableViewController::didActionAdviceSubmit()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    const QString note = m_adviceTV ? m_adviceTV->text() : QString();
    // Only an exactly empty note is refused; a note of only spaces is sent.
    if (note.isEmpty()) {
        QRVUIViewControllerCategory::showTips(this, kFeedbackEmpty);
        return;
    }
    QRVUIViewControllerCategory::showLoader(this, kSubmitting);
    QPointer<FeedbackTableViewController> weak(this);
    AppAPIHelper::shared().getMyAndUserAPI()->suggestWithNote(
        note,
        [weak](const QVariant &) {
            if (!weak)
                return;
            QRVUIViewControllerCategory::showTips(weak, kFeedbackDone);
            // The tip shows first and the screen pops kPopDelay later, unless it has already
            // closed.
            core::Scheduler::shared().after(kPopDelay, [weak] {
                if (weak && weak->navigationController())
                    weak->navigationController()->popViewController(true);
            }, weak);
        },
        [weak](const AppError &error) {
            if (weak)
                UIViewControllerCategory::showError(weak, error);
        });
}

// ---- AboutUsViewController

AboutUsViewController::AboutUsViewController(QObject *parent) : BaseViewController(parent) {}

void AboutUsViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    setTitle(kAboutTitle);
    navigationItem()->setTitle(kAboutTitle);
    view()->setBackgroundColor(screenGrey());
    const double w = screenWidth();
    // The square application mark fits the square box whole; the wide navigation-bar logo would be
    // squashed into it.
    m_logoIV = new ui::ImageView(QRectF((w - 80) / 2, 60, 80, 80), view());
    m_logoIV->setContentMode(ui::ContentMode::AspectFit);
    m_logoIV->setImageNamed(kAboutLogoImage);
    m_versionL = new ui::Label(QRectF(15, 155, w - 30, 24), view());
    m_versionL->setFont(ui::Font::system(15));
    m_versionL->setTextColor(textColor());
    m_versionL->setTextAlignment(Qt::AlignHCenter);
    // kVersionFormat takes the bundle's short version through QString::arg.
    m_versionL->setText(kVersionFormat.arg(core::Bundle::shortVersion()));
}
