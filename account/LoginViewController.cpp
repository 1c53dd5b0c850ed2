/*
 * Builds the login screen in code and runs each login attempt. viewDidLoad puts the close button
 * on the bar and calls buildRows, which makes the two field cells and the footer of buttons, and
 * connects every control back to the controller through QPointer captures, so a callback after the
 * controller is gone does nothing. A button tap reaches didActionLogin, which picks a WeChat,
 * Weibo or phone login object; startLogin keeps only that one and makes the controller its
 * delegate, and the delegate callbacks show the loader, hand the user to CurrentUserHelper and
 * close, or show the error. LoginNavigationController puts the grey login look on the bar, and
 * restoreAppLook puts the application's look back when the screen closes.
 */
#include "account/LoginViewController.h"

#include "account/AccountTexts.h"
#include "account/ThirdLogin.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "app/util/ValidateHelper.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace account;

namespace {

// The grey behind the screen, the rows' separators and the bar's background image.
const QColor kScreenGrey = ui::Color::rgb(230, 230, 230);
// The blue of the application's bar: reused as the login button's fill, and put back as the bar
// tint by restoreAppLook.
const QColor kAppBarTint = ui::Color::rgb(60, 162, 240);
const QColor kTextGrey = ui::Color::rgb(141, 151, 158);
constexpr double kRowHeight = 50;

// One input row: a white cell that cannot be selected, with a 20-point icon at x 15 and a text
// field from x 48 that stops 15 points short of the right edge (48 + width - 63 = width - 15),
// mirroring the icon's left inset. The field comes back through `field` so the caller can keep it;
// the cell is made without a parent and is returned for addStaticSection.
ui::TableViewCell *fieldCell(const QString &icon, ui::TextField **field)
{
    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    ui::View *content = cell->contentView();
    content->setBackgroundColor(ui::Color::white(1));
    auto *image = new ui::ImageView(QRectF(15, 15, 20, 20), content);
    image->setImageNamed(icon);
    image->setContentMode(ui::ContentMode::AspectFit);
    *field = new ui::TextField(QRectF(48, 5, ui::Screen::kWidth - 63, 40), content);
    (*field)->setFont(ui::Font::system(15));
    return cell;
}

// A text link with no fill: grey 14-point title aligned to the given side, used for the register
// and find-password links.
ui::Button *linkButton(const QString &title, const QRectF &frame, ui::View *superview,
                       ui::ContentHorizontalAlignment align)
{
    auto *b = new ui::Button(frame, superview);
    b->setTitle(title);
    b->setTitleColor(kTextGrey);
    b->setTitleFont(ui::Font::system(14));
    b->setContentHorizontalAlignment(align);
    return b;
}

} // namespace

// ---- LoginViewController

LoginViewController::LoginViewController(QObject *parent) : BaseTableViewController(ui::TableViewStyle::Plain, parent) {}

// m_loginObject is a shared pointer that other code may still hold, so its delegate is cleared
// here and a late answer cannot reach a destroyed controller.
LoginViewController::~LoginViewController()
{
    if (m_loginObject)
        m_loginObject->setDelegate(nullptr);
}

void LoginViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    view()->setBackgroundColor(kScreenGrey);
    tableView()->setBackgroundColor(kScreenGrey);
    setTitle(kLoginTitle);
    navigationItem()->setTitle(kLoginTitle);
    QPointer<LoginViewController> weak(this);
    // The close button goes through the same dismissal as a successful login, so the bar's look is
    // put back either way.
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::Image::named(QStringLiteral("login_close")), [weak] {
        if (weak)
            weak->didActionDismissLogin();
    }));
    buildRows();
}

void LoginViewController::viewWillAppear(bool animated)
{
    BaseTableViewController::viewWillAppear(animated);
    // Applied on every appearance rather than once at load, so the bar has the login look whenever
    // this screen is on top again.
    if (ui::NavigationController *nav = navigationController())
        LoginNavigationController::applyLoginLook(nav->navigationBar());
}

void LoginViewController::buildRows()
{
    ui::TableView *table = tableView();
    table->setRowHeight(kRowHeight);
    table->setSeparatorColor(kScreenGrey);
    table->setTableHeaderView(new ui::View(QRectF(0, 0, ui::Screen::kWidth, 20)));

    ui::TextField *phone = nullptr;
    ui::TextField *pwd = nullptr;
    // fieldCell fills the raw pointers; only after that are they copied into the QPointer members
    // that the veto and phoneLogin check.
    ui::TableViewCell *phoneCell = fieldCell(QStringLiteral("login_phone"), &phone);
    ui::TableViewCell *pwdCell = fieldCell(QStringLiteral("login_password"), &pwd);
    m_phoneNumTF = phone;
    m_pwdTF = pwd;
    phone->setPlaceholder(kPhonePlaceholder);
    phone->setKeyboardType(ui::KeyboardType::NumberPad);
    phone->setReturnKeyType(ui::ReturnKey::Next);
    pwd->setPlaceholder(kPasswordPlaceholder);
    pwd->setSecureTextEntry(true);
    pwd->setReturnKeyType(ui::ReturnKey::Go);
    QPointer<LoginViewController> weak(this);
    // Both fields share the same two hooks; each lambda captures its own field so
    // textFieldShouldChangeCharactersInRange knows which field asked.
    for (ui::TextField *field : {phone, pwd}) {
        QPointer<ui::TextField> f(field);
        field->setShouldChangeCharacters([weak, f](int start, int length, const QString &replacement) {
            // Once either the controller or the field is gone, every change is allowed.
            return !weak || !f || weak->textFieldShouldChangeCharactersInRange(f, start, length, replacement);
        });
        // The return key arrives as the replacement "\n", as on the phone.
        field->setShouldReturn([weak, f] {
            if (weak && f)
                weak->textFieldShouldChangeCharactersInRange(f, int(f->text().size()), 0, QStringLiteral("\n"));
            return true;
        });
    }
    // One static section of two rows: phone above password.
    addStaticSection({phoneCell, pwdCell});

    // Buttons below the fields: phone login, the two links, then the outside accounts.
    auto *footer = new ui::View(QRectF(0, 0, ui::Screen::kWidth, 330));
    footer->setBackgroundColor(ui::Color::clear());
    // The phone login button, inset 15 points on each side and 44 high, drawn in the application's
    // blue.
    m_loginButton = new ui::Button(QRectF(15, 25, ui::Screen::kWidth - 30, 44), footer);
    m_loginButton->setTag(TagPhone);
    m_loginButton->setTitle(kLoginButton);
    m_loginButton->setTitleColor(ui::Color::white(1));
    m_loginButton->setTitleFont(ui::Font::system(17));
    m_loginButton->setBackgroundColor(kAppBarTint);
    m_loginButton->setCornerRadius(4);

    ui::Button *reg = linkButton(kRegisterLink, QRectF(15, 79, 120, 30), footer, ui::ContentHorizontalAlignment::Left);
    ui::Button *find = linkButton(kFindPwdLink, QRectF(ui::Screen::kWidth - 135, 79, 120, 30), footer,
                                  ui::ContentHorizontalAlignment::Right);
    reg->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            UIViewControllerActionCategory::pushViewControllerWithIdentifier(weak, kRegisterScene);
    }, this);
    find->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            UIViewControllerActionCategory::pushViewControllerWithIdentifier(weak, kFindPwdScene);
    }, this);

    // The "other logins" caption, 20 high at y 170; the two divider lines below sit at y 180, its
    // vertical middle.
    auto *other = new ui::Label(QRectF(0, 170, ui::Screen::kWidth, 20), footer);
    other->setText(kOtherLogins);
    other->setTextColor(kTextGrey);
    other->setFont(ui::Font::system(13));
    other->setTextAlignment(Qt::AlignHCenter);
    // Two dividers, each half the width minus 100: the left one from x 20 to width/2 - 80, the
    // right one from width/2 + 80 to width - 20, leaving a 160-point gap centred for the caption.
    // With a width of 320: 20–80 and 240–300.
    for (double x : {20.0, ui::Screen::kWidth / 2 + 80}) {
        auto *line = new ui::View(QRectF(x, 180, ui::Screen::kWidth / 2 - 100, 0.5), footer);
        line->setBackgroundColor(ui::Color::rgb(200, 200, 200));
    }

    // title binds by reference to the text constants, which outlive this loop; centerX places
    // WeChat at one third and Weibo at two thirds of the width.
    const struct {
        int tag;
        const char *image;
        const QString &title;
        double centerX;
    } outside[] = {{TagWeChat, "login_wechat", kWeChat, ui::Screen::kWidth / 3},
                   {TagWeibo, "login_weibo", kWeibo, ui::Screen::kWidth * 2 / 3}};
    for (const auto &o : outside) {
        // A 56-point square button centred on centerX, with an 80-wide caption under it at y 270;
        // at a width of 320 the WeChat button's left edge is 320/3 - 28 ≈ 78.7.
        auto *b = new ui::Button(QRectF(o.centerX - 28, 210, 56, 56), footer);
        b->setTag(o.tag);
        b->setImage(ui::Image::named(QString::fromLatin1(o.image)));
        auto *label = new ui::Label(QRectF(o.centerX - 40, 270, 80, 20), footer);
        label->setText(o.title);
        label->setTextColor(kTextGrey);
        label->setFont(ui::Font::system(13));
        label->setTextAlignment(Qt::AlignHCenter);
        (o.tag == TagWeChat ? m_weChatButton : m_weiboButton) = b;
    }
    // Connected only after the loop, once both outside buttons are stored; all three share one
    // handler that passes the button's tag to didActionLogin.
    for (ui::Button *b : {m_loginButton.data(), m_weChatButton.data(), m_weiboButton.data()}) {
        b->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *sender) {
            if (weak)
                weak->didActionLogin(sender->tag());
        }, this);
    }
    table->setTableFooterView(footer);
}

void LoginViewController::didActionLogin(int tag)
{
    // The keyboard goes away first, so an open field does not cover the loader or the error.
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (tag == TagWeibo) {
        startLogin(BaseThirdLogin::create<WBLogin>());
        return;
    }
    if (tag == TagWeChat) {
        startLogin(BaseThirdLogin::create<WXLogin>());
        return;
    }
    // Any tag that is neither WeChat nor Weibo, including TagPhone, is a phone login.
    phoneLogin();
}

void LoginViewController::phoneLogin()
{
    if (!m_phoneNumTF || !m_pwdTF)
        return;
    // Phone is checked before password; the first failing check shows its error and no login
    // starts, keeping what the user typed.
    AppError error;
    if (!ValidateHelper::shared().checkUserPhone(m_phoneNumTF->text(), &error)) {
        UIViewControllerCategory::showError(this, error);
        return;
    }
    if (!ValidateHelper::shared().checkUserPassStrError(m_pwdTF->text(), &error, m_pwdTF->placeholder())) {
        UIViewControllerCategory::showError(this, error);
        return;
    }
    startLogin(std::make_shared<PlatformLogin>(m_phoneNumTF->text(), m_pwdTF->text()));
}

// Takes a non-null login object; only the newest attempt stays referenced here and reports to this
// screen.
void LoginViewController::startLogin(std::shared_ptr<BaseLogin> login)
{
    // The previous attempt no longer reports here.
    if (m_loginObject)
        m_loginObject->setDelegate(nullptr);
    m_loginObject = std::move(login);
    // The delegate is set before login() starts, so didLoginStart and a quick answer both reach
    // this controller.
    m_loginObject->setDelegate(core::Weak<LoginDelegate>(this));
    m_loginObject->login();
}

bool LoginViewController::textFieldShouldChangeCharactersInRange(ui::TextField *textField, int, int,
                                                                 const QString &replacement)
{
    // Return in the password field hides the keyboard and runs the phone login; Return in the
    // phone field moves focus to the password field. The "\n" itself is always allowed.
    if (replacement == QLatin1String("\n")) {
        if (textField == m_pwdTF) {
            textField->resignFirstResponder();
            phoneLogin();
        } else if (textField == m_phoneNumTF && m_pwdTF) {
            m_pwdTF->becomeFirstResponder();
        }
        return true;
    }
    // An empty replacement is a deletion and is always allowed, even above the limit.
    if (QRVStringCategory::isEmpty(replacement))
        return true;
    // The length before the change counts, so a paste into a field under its limit goes in whole.
    const qsizetype current = QRVStringCategory::trim(textField->text()).size();
    // A field holding one character fewer than its limit still accepts a paste of any length; a
    // field already at the limit (after trimming) refuses every insert.
    if (textField == m_phoneNumTF)
        return current < kPhoneLimit;
    if (textField == m_pwdTF)
        return current < kPasswordLimit;
    // Any other field has no limit.
    return true;
}

void LoginViewController::didLoginStart() { QRVUIViewControllerCategory::showLoader(this, kLoggingIn); }

void LoginViewController::didLoginOk(const QSharedPointer<CurrentUserInfo> &user)
{
    QString saveError;
    // When the user cannot be stored the screen stays open: an empty saveError is shown as a parse
    // failure, any other as the profile-not-saved error.
    if (!CurrentUserHelper::shared().login(this, user, &saveError)) {
        UIViewControllerCategory::showError(
            this, saveError.isEmpty() ? AppError::parseFailed() : AppError(AppErrorCodeFailure, kProfileNotSavedText));
        return;
    }
    viewDismiss();
}

void LoginViewController::didLoginError(const AppError &error) { UIViewControllerCategory::showError(this, error); }

void LoginViewController::didActionDismissLogin() { viewDismiss(); }

void LoginViewController::viewDismiss()
{
    // The application's bar look is put back before the animated dismissal; with no navigation
    // controller only the appearance for future bars is reset.
    QRVUIViewControllerCategory::hideKeyboard(this);
    LoginNavigationController::restoreAppLook(navigationController() ? navigationController()->navigationBar() : nullptr);
    dismissViewController(true);
}

// ---- LoginNavigationController

LoginNavigationController::LoginNavigationController(ui::ViewController *root, QObject *parent)
    : ui::NavigationController(root ? root : new LoginViewController, parent)
{
}

void LoginNavigationController::initLoginNavigationView()
{
    // Changes the shared appearance, so every bar made after this call starts with the login look;
    // the controller's own bar, which already exists, is styled directly below.
    ui::NavigationBarAppearance &look = ui::NavigationBar::appearance();
    QColor clearGrey = kScreenGrey;
    // The tint is the grey at zero alpha, so only the grey background image shows through.
    clearGrey.setAlphaF(0);
    look.barTintColor = clearGrey;
    look.backgroundImage = ValidateHelper::shared().createImageWithColor(kScreenGrey);
    applyLoginLook(navigationBar());
}

void LoginNavigationController::applyLoginLook(ui::NavigationBar *bar)
{
    // A null bar changes nothing.
    if (!bar)
        return;
    QColor clearGrey = kScreenGrey;
    clearGrey.setAlphaF(0);
    bar->setBarTintColor(clearGrey);
    bar->setBackgroundImage(ValidateHelper::shared().createImageWithColor(kScreenGrey));
    // Dark title and buttons, readable over the grey.
    bar->setTintColor(ui::Color::rgb(80, 80, 80));
    bar->setTitleTextAttributes(ui::Color::rgb(51, 51, 51), ui::Font::bold(17));
}

void LoginNavigationController::restoreAppLook(ui::NavigationBar *bar)
{
    // The shared appearance is reset first, even when no bar is given, so later bars get the
    // application's blue tint and no background image.
    ui::NavigationBarAppearance &look = ui::NavigationBar::appearance();
    look.barTintColor = kAppBarTint;
    look.backgroundImage = QImage();
    if (!bar)
        return;
    // The existing bar takes the whole restored appearance at once.
    bar->setStyle(look);
}
