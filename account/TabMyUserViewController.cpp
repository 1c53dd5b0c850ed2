/*
 * Builds and drives the My tab: two cell classes show the signed-in user and the
 * anchor-application review state, and the controller lays out five static sections, feeds each
 * row the current MyPageUserInfoModel and routes taps to scenes. userInfoModel is the shared
 * state: autoRefreshLoad seeds it from the cached current user, each getMyMain reply replaces it,
 * balance and application events patch it, and logout clears it. A change that arrives while the
 * tab is away only sets isReloadData, and viewWillAppear turns that into one reload. Every segue
 * except settings first needs a login, and the anchor row may ask the server again before it picks
 * the application form or the approval screen.
 */
#include "account/TabMyUserViewController.h"

#include "account/AvatarView.h"
#include "account/AnchorCertificateTableViewController.h"
#include "account/ModifyInfoTableViewController.h"
#include "account/MyTexts.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "app/util/WebImageCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Variant.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

using namespace account::my;

namespace {

constexpr qint64 kRoomRowAction = 65541;
constexpr double kUserRowHeight = 80;
constexpr double kRowHeight = 44;
const QString kLiveRoomCell = QStringLiteral("LiveRoomTableViewCell");

// Builds a title-only static row in the 15-point system font, for the rows whose text does not
// depend on the user.
ui::TableViewCell *plainRow(const QString &title)
{
    auto *cell = new ui::TableViewCell;
    cell->textLabel()->setText(title);
    cell->textLabel()->setFont(ui::Font::system(15));
    return cell;
}

// Creates a label in superview with the system font at the given size and color; the caller sets
// its frame and text.
ui::Label *label(ui::View *superview, double size, const QColor &color)
{
    auto *l = new ui::Label(superview);
    l->setFont(ui::Font::system(size));
    l->setTextColor(color);
    return l;
}

} // namespace

// ---- MyUserInfoCell

MyUserInfoCell::MyUserInfoCell(const QString &reuseIdentifier) : QRVTableViewCell(reuseIdentifier)
{
    // The 80-point height matches kUserRowHeight, which tableViewHeightForRowAtIndexPath also
    // returns for the user section.
    setFrame(QRectF(0, 0, ui::Screen::kWidth, kUserRowHeight));
    ui::View *content = contentView();
    // A corner radius of half the 56-point side (28) draws the avatar as a circle.
    logoIV = new account::AvatarView(QRectF(15, 12, 56, 56), content);
    logoIV->setContentMode(ui::ContentMode::AspectFill);
    logoIV->setCornerRadius(28);
    nickNameL = label(content, 16, ui::Color::rgb(41, 47, 54));
    nickNameL->setFrame(QRectF(85, 14, 260, 22));
    // The balance title (x 85, width 40) ends at x 125, where the balance value begins. The value
    // ends at 225, which leaves a 5-point gap before the id at 230.
    moneyTitleL = label(content, 13, ui::Color::rgb(141, 151, 158));
    moneyTitleL->setFrame(QRectF(85, 44, 40, 18));
    moneyTitleL->setText(kMoneyTitle);
    moneyL = label(content, 13, ui::Color::rgb(255, 140, 0));
    moneyL->setFrame(QRectF(125, 44, 100, 18));
    idL = label(content, 13, ui::Color::rgb(141, 151, 158));
    idL->setFrame(QRectF(230, 44, 120, 18));
    // Starts in the signed-out look: an empty QVariant unwraps to no model, so the nickname shows
    // the not-logged-in text and the balance and id labels are hidden.
    update({});
}

// Fills the row from a wrapped MyPageUserInfoModel, or shows the signed-out state when the data
// carries none.
void MyUserInfoCell::update(const QVariant &data)
{
    QRVTableViewCell::update(data);
    const auto model = core::unwrap<MyPageUserInfoModel>(data);
    const QImage placeholder = ui::Image::named(kDefaultLogoImage);
    if (model) {
        nickNameL->setText(model->nickName);
        moneyL->setText(model->bi);
        // A null idInt leaves the id label empty instead of formatting it into kIdFormat.
        idL->setText(model->idInt.isNull() ? QString() : kIdFormat.arg(model->idInt));
        UIImageViewWebCategory::setImageWithStrURL(logoIV, model->icon, placeholder);
    } else {
        nickNameL->setText(kNotLoggedIn);
        // Drops any avatar still loading for the user who left.
        UIImageViewWebCategory::setImageWithStrURL(logoIV, QString(), placeholder);
    }
    // The balance, its title and the id show only with a model, so a signed-out row keeps just the
    // avatar placeholder and the nickname text.
    moneyL->setHidden(!model);
    moneyTitleL->setHidden(!model);
    idL->setHidden(!model);
}

// ---- AnchorCertificateCell

AnchorCertificateCell::AnchorCertificateCell(const QString &reuseIdentifier) : QRVTableViewCell(reuseIdentifier)
{
    // The same 44-point height as kRowHeight, which the controller uses for the rows outside the
    // user section.
    setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    auditResultL = label(contentView(), 13, ui::Color::rgb(141, 151, 158));
    textLabel()->setText(kRowAnchor);
    textLabel()->setFont(ui::Font::system(15));
    auditResultL->setTextAlignment(Qt::AlignRight);
    // Stays hidden until update finds a known review status.
    auditResultL->setHidden(true);
}

// Maps applyStatus to a review label: "0" is under review, "1" passed and "2" failed. Any other
// value, an empty one or no model leaves the text empty, and that hides the label. For example,
// status "1" sets kAuditPassed and shows it.
void AnchorCertificateCell::update(const QVariant &data)
{
    QRVTableViewCell::update(data);
    const auto model = core::unwrap<MyPageUserInfoModel>(data);
    const QString status = model ? model->applyStatus : QString();
    QString text;
    if (status == QLatin1String("0"))
        text = kAuditing;
    else if (status == QLatin1String("1"))
        text = kAuditPassed;
    else if (status == QLatin1String("2"))
        text = kAuditFailed;
    auditResultL->setText(text);
    auditResultL->setHidden(text.isEmpty());
}

// Creates the chevron label only on the first true and deletes it on false, so repeated calls with
// the same value only recompute m_right and request a layout. m_right is 0 with the chevron and 35
// without it.
void AnchorCertificateCell::setAccessoryType(bool disclosureIndicator)
{
    if (disclosureIndicator && !m_accessory) {
        m_accessory = label(this, 16, ui::Color::rgb(199, 199, 204));
        m_accessory->setText(QStringLiteral("›"));
    } else if (!disclosureIndicator && m_accessory) {
        delete m_accessory;
        m_accessory = nullptr;
    }
    m_right = m_accessory ? 0 : 35;
    setNeedsLayout();
}

// Places the 120-point state label from the right edge. With the chevron, edge is 33 and m_right
// is 0: on a 375-wide row the label spans x 222 to 342 and the chevron sits at 350 to 362. Without
// the chevron, edge is 0 and m_right is 35, so the label spans 220 to 340.
void AnchorCertificateCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    // Returns early while auditResultL is still null, as it is until the constructor has created
    // it.
    if (!auditResultL)
        return;
    const QRectF b = bounds();
    const double edge = m_accessory ? 33 : 0;
    if (m_accessory)
        m_accessory->setFrame(QRectF(b.width() - 25, 0, 12, b.height()));
    auditResultL->setFrame(QRectF(b.width() - edge - m_right - 120, 0, 120, b.height()));
}

// ---- TabMyUserViewController

TabMyUserViewController::TabMyUserViewController(QObject *parent)
    : BaseRefreshTableViewController(ui::TableViewStyle::Grouped, parent)
{
    setTitle(frame::kMyTabTitle);
}

// Unregisters from the current-user helper that viewDidLoad registered with, so its login, logout
// and money events stop reaching this controller.
TabMyUserViewController::~TabMyUserViewController() { CurrentUserActionHelper::shared().removeDelegate(this); }

void TabMyUserViewController::viewDidLoad()
{
    // The static sections are added before the base viewDidLoad runs, so they are already in place
    // for whatever the base setup does with the table.
    buildRows();
    BaseRefreshTableViewController::viewDidLoad();
    const QRectF screen = ui::Screen::main().bounds();
    const double s = std::min(screen.width(), screen.height());
    // The subscription row height is half the shorter screen side less 30, scaled to 16:9, plus
    // 30. On a 375 by 667 screen: (375 - 30) * 0.5 = 172.5, times 9/16 is about 97.03, plus 30
    // gives about 127.
    subsccriptionRowH = (s - 30) * 0.5 * 9 / 16 + 30;
    CurrentUserActionHelper::shared().registerDelegate(this);
    // The room row lives with the browse screens; it is found by name when they are linked in.
    if (ui::Nib::contains(kLiveRoomCell))
        tableView()->registerNib(ui::Nib(kLiveRoomCell), kLiveRoomCell);
}

void TabMyUserViewController::buildRows()
{
    auto *user = new MyUserInfoCell;
    m_userCell = user;
    addStaticSection({user});
    addStaticSection({plainRow(kRowHistory), plainRow(kRowPrizes)});
    addStaticSection({plainRow(kRowSubscriptions)});
    auto *anchor = new AnchorCertificateCell;
    anchor->setAccessoryType(true);
    m_anchorCell = anchor;
    addStaticSection({anchor});
    addStaticSection({plainRow(kRowSettings)});
}

void TabMyUserViewController::viewWillAppear(bool animated)
{
    // Applies any change flagged by isReloadData while the tab was away with a single reload, then
    // sets the navigation bar logo.
    BaseRefreshTableViewController::viewWillAppear(animated);
    if (isReloadData) {
        isReloadData = false;
        tableView()->reloadData();
    }
    UIViewControllerCategory::navBarLogo(this);
}

bool TabMyUserViewController::autoRefreshLoad()
{
    // With no signed-in user the refresh control is removed and false is returned. Otherwise
    // userInfoModel is seeded from the cached user, so the rows have data before the request
    // answers.
    const auto user = CurrentUserHelper::shared().currentUserInfo();
    if (!user) {
        removeRefreshControl();
        return false;
    }
    userInfoModel = user->toMyPageUserInfo();
    return true;
}

void TabMyUserViewController::didRequest()
{
    // Sends the request with the base class's completion and error blocks. If the helper has no
    // API object, nothing is sent.
    if (auto *api = AppAPIHelper::shared().getMyAndUserAPI())
        api->getMyMain(_completeBlock, _errorBlock);
}

void TabMyUserViewController::didRequestComplete(const QVariant &data)
{
    // Only a reply that unwraps to a MyPageUserInfoModel replaces userInfoModel and the cached
    // current user. Any other reply keeps the old model, and the base completion runs either way.
    if (const auto model = core::unwrap<MyPageUserInfoModel>(data)) {
        userInfoModel = model;
        CurrentUserHelper::shared().update(model);
    }
    BaseRefreshTableViewController::didRequestComplete(data);
}

void TabMyUserViewController::senderDidLogin(QObject *, const QSharedPointer<CurrentUserInfo> &user)
{
    // The model is rebuilt from the new user (or cleared for a null one) even while the view is
    // not loaded, so the first load shows the right user.
    userInfoModel = user ? user->toMyPageUserInfo() : QSharedPointer<MyPageUserInfoModel>();
    if (!isViewLoaded())
        return;
    tableView()->reloadData();
    // A header may still be there when the sign-in replaced another without a logout.
    if (refreshHeader())
        beginRefreshing();
    else
        initRefreshControl();
}

void TabMyUserViewController::didLogoutSender(QObject *)
{
    // A reply still on its way belongs to the user who left.
    newRequestGeneration();
    // With no user there is nothing to refresh, which matches the signed-out path of
    // autoRefreshLoad.
    removeRefreshControl();
    userInfoModel.reset();
    if (isViewLoaded())
        tableView()->reloadData();
}

void TabMyUserViewController::senderDidChangeMoney(QObject *, qint64 money)
{
    // Ignored while no model is held. Otherwise the balance is edited in place and pushed back to
    // the cached user, and the table is only flagged, so it redraws when the tab next appears.
    if (!userInfoModel)
        return;
    userInfoModel->bi = QString::number(money);
    CurrentUserHelper::shared().update(userInfoModel);
    isReloadData = true;
}

// A saved profile edit reloads the whole page from the server through didRequest.
void TabMyUserViewController::modifyInfoOK() { didRequest(); }

void TabMyUserViewController::becomeanchorsaveOK()
{
    // Marks the application as under review ("0") as soon as the form is saved, so the row shows
    // the reviewing state and the next tap on it queries the server.
    if (userInfoModel)
        userInfoModel->applyStatus = QStringLiteral("0");
    isReloadData = true;
}

bool TabMyUserViewController::isMyRelationWithIndexPath(const ui::IndexPath &ip) const
{
    return ip.section == SectionSubscription && ip.row == 1;
}

int TabMyUserViewController::tableViewNumberOfRowsInSection(ui::TableView *table, int section)
{
    // The subscription section is fixed at one row; every other section takes the base class's
    // count.
    if (section == SectionSubscription)
        return 1;
    return BaseRefreshTableViewController::tableViewNumberOfRowsInSection(table, section);
}

QString TabMyUserViewController::tableViewCellIdentifierForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // Only the room row gets the LiveRoomTableViewCell identifier. The empty string for every
    // other row marks it as a row that tableViewCellForRowAtIndexPath fills itself.
    return isMyRelationWithIndexPath(ip) ? kLiveRoomCell : QString();
}

QVariant TabMyUserViewController::tableViewCellDataForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // The room row gets a list of the model's relation rooms, each wrapped, or an empty list when
    // signed out. Every other row gets the whole wrapped model, or an invalid QVariant that the
    // cells read as signed out.
    if (isMyRelationWithIndexPath(ip)) {
        QVariantList rooms;
        if (userInfoModel) {
            for (const auto &room : userInfoModel->relation)
                rooms << core::wrap(room);
        }
        return rooms;
    }
    return userInfoModel ? core::wrap(userInfoModel) : QVariant();
}

ui::TableViewCell *TabMyUserViewController::tableViewCellForRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    // The base class supplies the cell. Rows with an empty identifier are then refreshed here with
    // the current model, which is how the user row and the anchor row follow login and review
    // changes.
    ui::TableViewCell *cell = BaseRefreshTableViewController::tableViewCellForRowAtIndexPath(table, ip);
    if (!cell)
        return nullptr;
    if (tableViewCellIdentifierForRowAtIndexPath(table, ip).isEmpty()) {
        if (auto *updatable = dynamic_cast<QRVUpdateProtocol *>(cell))
            updatable->update(tableViewCellDataForRowAtIndexPath(table, ip));
    }
    // Only the anchor row gets the default selection highlight.
    if (ip.section == SectionAnchor)
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    cell->contentView()->setBackgroundColor(ui::Color::white(1));
    return cell;
}

double TabMyUserViewController::tableViewHeightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (isMyRelationWithIndexPath(ip))
        return subsccriptionRowH;
    return ip.section == SectionUser ? kUserRowHeight : kRowHeight;
}

double TabMyUserViewController::tableViewHeightForHeaderInSection(ui::TableView *, int section)
{
    // The first section header is 15 points and every later one is 10.
    return section == 0 ? 15 : 10;
}

void TabMyUserViewController::tableViewDidSelectRowAtIndexPath(ui::TableView *table, const ui::IndexPath &ip)
{
    // Deselects with animation first, then maps the section to its action. In the lists section,
    // row 0 goes to history and any other row goes to the winning record. The anchor row goes
    // through queryAnchorState instead of a segue.
    table->deselectRowAtIndexPath(ip, true);
    switch (ip.section) {
    case SectionUser:
        performSegueWithIdentifier(kSendValueSegue);
        return;
    case SectionLists:
        performSegueWithIdentifier(ip.row == 0 ? kHistorySegue : kWinningRecordSegue);
        return;
    case SectionSubscription:
        performSegueWithIdentifier(kSubscriptionSegue);
        return;
    case SectionAnchor:
        queryAnchorState();
        return;
    case SectionSettings:
        performSegueWithIdentifier(kSettingSegue);
        return;
    default:
        return;
    }
}

void TabMyUserViewController::tableViewRowAtIndexPathDidAction(ui::View *, const QRVIndexPath &, qint64 action,
                                                               const QVariant &data)
{
    // Reacts only to the kRoomRowAction action, and only when its data unwraps to a room; that
    // room is then opened.
    if (action != kRoomRowAction)
        return;
    if (const auto room = core::unwrap<LiveRoomInfoModel>(data))
        UIViewControllerActionCategory::presentLiveRoomViewController(this, room);
}

bool TabMyUserViewController::shouldPerformSegueWithIdentifier(const QString &identifier)
{
    // Settings opens for everyone. Every other segue shows the login screen instead while signed
    // out, and is refused.
    if (identifier == kSettingSegue)
        return true;
    if (!CurrentUserHelper::shared().isLogin()) {
        UIViewControllerActionCategory::presentLoginViewController(this);
        return false;
    }
    return true;
}

bool TabMyUserViewController::performSegueWithIdentifier(const QString &identifier)
{
    // Applies the login rule, maps the identifier to its scene and pushes it. An unknown
    // identifier returns false; otherwise the result tells whether a controller was pushed.
    if (!shouldPerformSegueWithIdentifier(identifier))
        return false;
    QString scene;
    if (identifier == kSettingSegue)
        scene = kSettingScene;
    else if (identifier == kSendValueSegue)
        scene = kModifyInfoScene;
    else if (identifier == kHistorySegue)
        scene = kHistoryScene;
    else if (identifier == kWinningRecordSegue)
        scene = kWinningRecordScene;
    else if (identifier == kSubscriptionSegue)
        scene = kSubscriptionScene;
    else
        return false;
    // The setup block holds only a guarded pointer, so a controller that is gone by then is not
    // set as a delegate. Only the profile editor gets this controller as its delegate.
    QPointer<TabMyUserViewController> weak(this);
    return UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, scene, [weak, identifier](ui::ViewController *vc) {
        if (identifier != kSendValueSegue || !weak)
            return;
        if (auto *editor = qobject_cast<ModifyInfoTableViewController *>(vc))
            editor->delegate = core::Weak<ModifyInfoTableViewControllerDelegate>(weak.data());
    }) != nullptr;
}

void TabMyUserViewController::queryAnchorState()
{
    // A signed-out user is sent to login. With no model, or with any status other than "0", the
    // known status decides at once; for example, a failed "2" opens the form with no request.
    if (!CurrentUserHelper::shared().isLogin()) {
        UIViewControllerActionCategory::presentLoginViewController(this);
        return;
    }
    if (!userInfoModel || userInfoModel->applyStatus != QLatin1String("0")) {
        jumpAnchor(userInfoModel ? userInfoModel->applyStatus : QString());
        return;
    }
    // Under review: ask again, since the review may have ended since the tab loaded.
    QRVUIViewControllerCategory::showLoader(this, kQuerying);
    QPointer<TabMyUserViewController> weak(this);
    AppAPIHelper::shared().getMyAndUserAPI()->getMyMain(
        [weak](const QVariant &data) {
            if (!weak)
                return;
            // On a reply the loader is hidden first. A reply with no model or with a null
            // applyStatus is shown as a network error rather than leading to either screen.
            QRVUIViewControllerCategory::hiddenProgress(weak);
            const auto model = core::unwrap<MyPageUserInfoModel>(data);
            if (model && !model->applyStatus.isNull())
                weak->jumpAnchor(model->applyStatus);
            else
                QRVUIViewControllerCategory::showTips(weak, kNetworkError);
        },
        [weak](const AppError &error) {
            if (weak)
                weak->didRequestError(error);
        });
}

void TabMyUserViewController::jumpAnchor(const QString &status)
{
    // A failed review ("2") or an empty but non-null status opens the application form. Anything
    // else opens the approval screen, including "0", "1" and a null string. So a user with no
    // model, whose status arrives as a null QString, goes to the approval screen.
    if (status == QLatin1String("2") || (!status.isNull() && status.isEmpty()))
        pushAnchor();
    else
        pushApprove();
}

void TabMyUserViewController::pushAnchor()
{
    // Pushes the application form and sets this controller as its delegate; the guarded pointer
    // skips that step if the controller is gone by then.
    QPointer<TabMyUserViewController> weak(this);
    UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kAnchorCertificateScene, [weak](ui::ViewController *vc) {
        if (auto *form = qobject_cast<anchorCertificateTableViewController *>(vc); form && weak)
            form->delegate = core::Weak<anchorCertificateTableViewControllerDelegate>(weak.data());
    });
}

void TabMyUserViewController::pushApprove()
{
    UIViewControllerActionCategory::pushViewControllerWithIdentifier(this, kApprovedScene);
}
