/*
 * Builds three account forms (registration, password reset and phone binding) on one base that
 * lays out a grey table of white input rows and a footer for buttons. viewDidLoad creates the
 * footer, then calls the subclass's buildForm, which adds rows through addField and buttons
 * through addActionButton, and only then installs the footer. Every field's typing and return key
 * pass through textFieldShouldChangeCharactersInRange, which reads the per-field limits in
 * m_limits and the subclass's focusAfter chain. Submit actions run the checks through passOrShow,
 * then didRequest. Asynchronous callbacks hold QPointer guards, so a screen that has already
 * closed is skipped.
 */
#include "account/AccountForms.h"

#include "account/BaseLogin.h"
#include "account/FormTexts.h"
#include "account/LoginViewController.h"
#include "app/api/AppAPIHelper.h"
#include "app/frame/FrameConstants.h"
#include "app/frame/UIViewControllerCategory.h"
#include "app/user/CurrentUserHelper.h"
#include "app/util/ValidateHelper.h"
#include "app/web/WebViewController.h"
#include "kit/QRVStringCategory.h"
#include "kit/QRVUIViewControllerCategory.h"
#include "platform/core/Bundle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Variant.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

using namespace account;

namespace {

const QColor kScreenGrey = ui::Color::rgb(230, 230, 230);
const QColor kAppBlue = ui::Color::rgb(60, 162, 240);
const QColor kTextGrey = ui::Color::rgb(141, 151, 158);
// Used both as each cell's frame height and as the table's row height, so the two stay in step.
constexpr double kRowHeight = 50;
// A row that carries a code button narrows its field by this width plus a 10-point gap.
constexpr double kCodeButtonWidth = 110;

// A null field, such as a QPointer whose widget is gone, yields an empty string. The request
// methods send the phone and code through this trimmed form.
QString trimmed(const ui::TextField *field) { return field ? QRVStringCategory::trim(field->text()) : QString(); }
// Raw text, untrimmed. The checks and the password use this form, so a password keeps any spaces
// typed into it.
QString typed(const ui::TextField *field) { return field ? field->text() : QString(); }

} // namespace

// ---- AccountFormViewController

AccountFormViewController::AccountFormViewController(QObject *parent)
    : BaseRequestTableViewController(ui::TableViewStyle::Plain, parent)
{
}

void AccountFormViewController::viewDidLoad()
{
    BaseRequestTableViewController::viewDidLoad();
    view()->setBackgroundColor(kScreenGrey);
    ui::TableView *table = tableView();
    table->setBackgroundColor(kScreenGrey);
    table->setRowHeight(kRowHeight);
    table->setSeparatorColor(kScreenGrey);
    // The blank 20-point header leaves a grey gap above the first row.
    table->setTableHeaderView(new ui::View(QRectF(0, 0, ui::Screen::kWidth, 20)));
    // The footer must exist before buildForm, because subclasses parent their buttons and labels
    // to footer(). It is handed to the table only after buildForm has filled it.
    m_footer = new ui::View(QRectF(0, 0, ui::Screen::kWidth, 160));
    m_footer->setBackgroundColor(ui::Color::clear());
    buildForm();
    table->setTableFooterView(m_footer);
}

ui::TextField *AccountFormViewController::addField(QList<ui::TableViewCell *> &cells, const QString &placeholder,
                                                   int limit, bool secure, SendVerifyCodeButton **codeButton)
{
    auto *cell = new ui::TableViewCell;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setFrame(QRectF(0, 0, ui::Screen::kWidth, kRowHeight));
    ui::View *content = cell->contentView();
    content->setBackgroundColor(ui::Color::white(1));
    // Margins of 15 on each side. On a 375-wide screen a plain field is 375 - 30 = 345 wide, and a
    // field beside a code button is 345 - 120 = 225.
    const double fieldWidth = ui::Screen::kWidth - 30 - (codeButton ? kCodeButtonWidth + 10 : 0);
    auto *field = new ui::TextField(QRectF(15, 5, fieldWidth, 40), content);
    field->setFont(ui::Font::system(15));
    field->setPlaceholder(placeholder);
    field->setSecureTextEntry(secure);
    // Every field built with secure = false in this file is a phone or code field, so only those
    // get the number pad.
    if (!secure)
        field->setKeyboardType(ui::KeyboardType::NumberPad);
    // The limit is keyed by the field pointer. textFieldShouldChangeCharactersInRange looks it up,
    // and a field without an entry has no limit.
    m_limits.insert(field, limit);
    if (codeButton)
        *codeButton = new SendVerifyCodeButton(QRectF(ui::Screen::kWidth - 15 - kCodeButtonWidth, 9, kCodeButtonWidth, 32),
                                               content);

    QPointer<AccountFormViewController> weak(this);
    QPointer<ui::TextField> f(field);
    field->setShouldChangeCharacters([weak, f](int start, int length, const QString &replacement) {
        // If the controller or the field is already gone, every change is allowed instead of being
        // vetoed.
        return !weak || !f || weak->textFieldShouldChangeCharactersInRange(f, start, length, replacement);
    });
    // The return key arrives as the replacement "\n", as on the phone.
    field->setShouldReturn([weak, f] {
        if (weak && f)
            weak->textFieldShouldChangeCharactersInRange(f, int(f->text().size()), 0, QStringLiteral("\n"));
        // The return key is always accepted; any focus move happens inside the veto call.
        return true;
    });
    // The row is only collected here. Callers pass the whole list to addStaticSection, so the
    // order of addField calls is the order of the rows.
    cells.append(cell);
    return field;
}

ui::Button *AccountFormViewController::addActionButton(const QString &title, double y)
{
    // Full width less 15-point margins, 44 high, placed at the caller's y inside the footer, so it
    // needs the footer from viewDidLoad.
    auto *b = new ui::Button(QRectF(15, y, ui::Screen::kWidth - 30, 44), m_footer);
    b->setTitle(title);
    b->setTitleColor(ui::Color::white(1));
    b->setTitleFont(ui::Font::system(17));
    b->setBackgroundImage(ui::Image::named(kButtonBlueBg));
    return b;
}

// By default no field moves the focus, so the return key is taken and nothing else happens.
bool AccountFormViewController::focusAfter(ui::TextField *, ui::TextField **) { return false; }

bool AccountFormViewController::textFieldShouldChangeCharactersInRange(ui::TextField *textField, int, int,
                                                                       const QString &replacement)
{
    // The line break is handled before any limit check, so a full field still answers the return
    // key.
    if (replacement == QLatin1String("\n")) {
        ui::TextField *next = nullptr;
        // A true answer with a null next field means the field is the last in its chain, so the
        // keyboard closes.
        if (focusAfter(textField, &next)) {
            if (next)
                next->becomeFirstResponder();
            else
                QRVUIViewControllerCategory::hideKeyboard(this);
        }
        return true;
    }
    // An empty replacement is a deletion, and it is always taken, so a field at its limit can
    // still be cleared.
    if (QRVStringCategory::isEmpty(replacement))
        return true;
    // With a phone limit of 11, trimmed text of 10 characters accepts one more character, and text
    // of 11 refuses any further one.
    const auto limit = m_limits.constFind(textField);
    if (limit == m_limits.cend())
        return true;
    // The length before the change counts, so one typed character can reach the limit, no more.
    return QRVStringCategory::trim(textField->text()).size() < *limit;
}

void AccountFormViewController::requestVerifyCode(ui::TextField *phone, SendVerifyCodeButton *button, int type)
{
    // The keyboard closes first. The phone is checked before the countdown starts, so an invalid
    // number shows its error and leaves the button idle.
    QRVUIViewControllerCategory::hideKeyboard(this);
    AppError error;
    if (!passOrShow(ValidateHelper::shared().checkUserPhone(typed(phone), &error), error))
        return;
    // The countdown starts before the server answers. The success callback below is empty, so on
    // success the countdown simply runs on.
    if (button)
        button->startWithCount();
    QPointer<AccountFormViewController> weak(this);
    QPointer<SendVerifyCodeButton> weakButton(button);
    AppAPIHelper::shared().getMyAndUserAPI()->sendPhoneVerifyCode(
        typed(phone), type, [](const QVariant &) {},
        [weak, weakButton](const AppError &error) {
            // Each guard is checked on its own, so the countdown stops even if the screen has
            // gone, and the error shows only while the screen exists.
            if (weakButton)
                weakButton->stopWithCount();
            if (weak)
                UIViewControllerCategory::showError(weak, error);
        });
}

bool AccountFormViewController::passOrShow(bool ok, const AppError &error)
{
    // The checks share one AppError, which each check fills as it fails. Chaining these calls with
    // && shows only the first failure.
    if (!ok)
        UIViewControllerCategory::showError(this, error);
    return ok;
}

void AccountFormViewController::popAfterDelay()
{
    QPointer<AccountFormViewController> weak(this);
    // Passing this as the context ties the timer to the controller, and the QPointer check covers
    // a controller already destroyed.
    core::Scheduler::shared().after(kFormPopDelay, [weak] {
        if (weak && weak->navigationController())
            weak->navigationController()->popViewController(true);
    }, this);
}

// ---- RegisterViewController

RegisterViewController::RegisterViewController(QObject *parent) : AccountFormViewController(parent) {}

void RegisterViewController::buildForm()
{
    setTitle(kRegisterTitle);
    navigationItem()->setTitle(kRegisterTitle);
    QList<ui::TableViewCell *> cells;
    SendVerifyCodeButton *code = nullptr;
    // Row order is phone, password, then code. Only the code row receives a code button.
    m_phoneNumberTF = addField(cells, kPhoneHint, kFormPhoneLimit);
    m_pwdTF = addField(cells, kPasswordHint, kFormPasswordLimit, true);
    m_identifyTF = addField(cells, kCodeHint, kFormCodeLimit, false, &code);
    // addField has written the button through its out-parameter, so code is set here.
    m_identifyB = code;
    addStaticSection(cells);

    QPointer<RegisterViewController> weak(this);
    m_identifyB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionGetIdentify();
    }, this);

    // A checkbox at the left of the footer's first line; paintAgreement sets its image.
    m_agreementB = new ui::Button(QRectF(15, 14, 22, 22), footer());
    m_agreementB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionAgreement();
    }, this);
    auto *prefix = new ui::Label(QRectF(40, 15, 100, 20), footer());
    prefix->setText(kAgreementPrefix);
    prefix->setTextColor(kTextGrey);
    prefix->setFont(ui::Font::system(13));
    prefix->sizeToFit();
    // The link starts where the fitted prefix label ends, so the two read as one sentence whatever
    // the prefix's width.
    m_agreementLinkB = new ui::Button(QRectF(40 + prefix->frame().width(), 10, 110, 30), footer());
    m_agreementLinkB->setTitle(kAgreementLink);
    m_agreementLinkB->setTitleColor(kAppBlue);
    m_agreementLinkB->setTitleFont(ui::Font::system(13));
    m_agreementLinkB->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    m_agreementLinkB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->RegistrationAgreement();
    }, this);

    // At y 55, below the agreement line, unlike the other forms, whose buttons sit at 30.
    m_registerB = addActionButton(kRegisterButton, 55);
    m_registerB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionRegisterAndLogin();
    }, this);
    // The agreement starts checked, and paintAgreement brings the checkbox and the register button
    // into line with that state.
    isAgreement = true;
    paintAgreement();
}

bool RegisterViewController::focusAfter(ui::TextField *field, ui::TextField **next)
{
    // Return moves phone to password, then to code, and on the code field it closes the keyboard.
    if (field == m_phoneNumberTF)
        *next = m_pwdTF;
    else if (field == m_pwdTF)
        *next = m_identifyTF;
    else if (field == m_identifyTF)
        *next = nullptr;
    else
        return false;
    return true;
}

void RegisterViewController::didActionGetIdentify() { requestVerifyCode(m_phoneNumberTF, m_identifyB, kCodeTypeRegister); }

void RegisterViewController::didActionRegisterAndLogin()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    // A disabled button cannot be pressed; the action itself holds to the agreement too.
    if (!isAgreement)
        return;
    if (isValidateData())
        didRequest();
}

void RegisterViewController::didActionAgreement()
{
    // The flag is toggled, then the checkbox image, the button background and the button's enabled
    // state are repainted from it.
    isAgreement = !isAgreement;
    paintAgreement();
}

void RegisterViewController::paintAgreement()
{
    // The guards allow painting before the buttons exist or after they are destroyed.
    if (m_agreementB)
        m_agreementB->setImage(ui::Image::named(isAgreement ? kAgreementSelectIcon : kAgreementUnselectIcon));
    if (m_registerB) {
        m_registerB->setBackgroundImage(ui::Image::named(isAgreement ? kButtonBlueBg : kButtonGrayBg));
        m_registerB->setEnabled(isAgreement);
    }
}

void RegisterViewController::RegistrationAgreement()
{
    // The address is built from the configured API host plus a fixed path.
    const QString url = QStringLiteral("http://") + core::Bundle::apiHost() + kAgreementPath;
    UIViewControllerActionCategory::pushViewControllerWithIdentifierAnimated(
        this, QStringLiteral("WebViewController"), true, [url](ui::ViewController *vc) {
            // If the scene is not a WebViewController, it is pushed without a URL or title.
            if (auto *web = qobject_cast<WebViewController *>(vc)) {
                web->setUrl(url);
                web->setWebTitle(kAgreementTitle);
            }
        });
}

bool RegisterViewController::isValidateData()
{
    ValidateHelper &v = ValidateHelper::shared();
    AppError error;
    // Phone, then code, then password. The first failure ends the chain, so only one error shows.
    return passOrShow(v.checkUserPhone(typed(m_phoneNumberTF), &error), error)
        && passOrShow(v.checkVerifyCode(typed(m_identifyTF), &error), error)
        && passOrShow(v.checkUserPass(typed(m_pwdTF), &error), error);
}

void RegisterViewController::didRequest()
{
    QRVUIViewControllerCategory::showLoader(this, kRegistering);
    // The phone and code go trimmed, while the password goes as typed through passwordToSend.
    AppAPIHelper::shared().getMyAndUserAPI()->registerUserName(trimmed(m_phoneNumberTF), passwordToSend(typed(m_pwdTF)),
                                                               trimmed(m_identifyTF), _completeBlock, _errorBlock);
}

void RegisterViewController::didRequestComplete(const QVariant &data)
{
    const auto user = core::unwrap<CurrentUserInfo>(data);
    // A reply that does not unwrap to a user only hides the progress and shows no error.
    if (!user) {
        QRVUIViewControllerCategory::hiddenProgress(this);
        return;
    }
    QString saveError;
    if (!CurrentUserHelper::shared().login(this, user, &saveError)) {
        // No token in the reply (the account exists but is not signed in here), or a full disk.
        UIViewControllerCategory::showError(
            this, saveError.isEmpty() ? AppError::parseFailed() : AppError(AppErrorCodeFailure, kProfileNotSavedText));
        return;
    }
    QRVUIViewControllerCategory::showTips(this, kRegisterDone);
    QPointer<RegisterViewController> weak(this);
    // The success tip shows for kRegisterCloseDelay before the login navigation closes.
    core::Scheduler::shared().after(kRegisterCloseDelay, [weak] {
        if (weak)
            weak->dismissViewControllerAnimated();
    }, this);
}

void RegisterViewController::dismissViewControllerAnimated()
{
    ui::NavigationController *nav = navigationController();
    // The bar look is restored before dismissing, and a null bar is passed when there is no
    // navigation controller.
    LoginNavigationController::restoreAppLook(nav ? nav->navigationBar() : nullptr);
    if (nav)
        nav->dismissViewController(true);
    else
        dismissViewController(true);
    // Sent after the dismissal has been started, on both the navigation path and the plain path.
    core::NotificationCenter::shared().post(frame::kHideBoxAlertViewNotification, true);
}

// ---- FindPwdViewController

FindPwdViewController::FindPwdViewController(QObject *parent) : AccountFormViewController(parent) {}

void FindPwdViewController::buildForm()
{
    setTitle(kFindPwdTitle);
    navigationItem()->setTitle(kFindPwdTitle);
    QList<ui::TableViewCell *> cells;
    SendVerifyCodeButton *code = nullptr;
    // Row order is phone, code with its button, new password, then repeated password.
    m_phoneNumTF = addField(cells, kPhoneHint, kFormPhoneLimit);
    m_verifyCodeTF = addField(cells, kCodeHint, kFormCodeLimit, false, &code);
    m_verifyCodeB = code;
    m_pwdTF = addField(cells, kNewPasswordHint, kFormPasswordLimit, true);
    m_secondPwdTF = addField(cells, kRepeatPasswordHint, kFormPasswordLimit, true);
    addStaticSection(cells);

    QPointer<FindPwdViewController> weak(this);
    m_verifyCodeB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionGetIdentify();
    }, this);
    // At y 30, since this footer has no agreement line above the button.
    m_findPwdB = addActionButton(kFindPwdButton, 30);
    m_findPwdB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionDidFindPwd();
    }, this);
}

bool FindPwdViewController::focusAfter(ui::TextField *field, ui::TextField **next)
{
    // Only the two password fields chain: the new password moves to the repeat, and the repeat
    // closes the keyboard. Return on the phone or code field moves nothing.
    if (field == m_pwdTF)
        *next = m_secondPwdTF;
    else if (field == m_secondPwdTF)
        *next = nullptr;
    else
        return false;
    return true;
}

void FindPwdViewController::didActionGetIdentify() { requestVerifyCode(m_phoneNumTF, m_verifyCodeB, kCodeTypeReset); }

void FindPwdViewController::didActionDidFindPwd()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (isValidateData())
        didRequest();
}

bool FindPwdViewController::isValidateData()
{
    ValidateHelper &v = ValidateHelper::shared();
    AppError error;
    // The last check compares the two password fields after the first password alone has passed.
    return passOrShow(v.checkUserPhone(typed(m_phoneNumTF), &error), error)
        && passOrShow(v.checkVerifyCode(typed(m_verifyCodeTF), &error), error)
        && passOrShow(v.checkUserPass(typed(m_pwdTF), &error), error)
        && passOrShow(v.checkUserTowPass(typed(m_pwdTF), typed(m_secondPwdTF), &error), error);
}

void FindPwdViewController::didRequest()
{
    QRVUIViewControllerCategory::showLoader(this, kPleaseWait);
    // Argument order here is phone, code, then password, unlike registerUserName, which takes
    // phone, password, then code.
    AppAPIHelper::shared().getMyAndUserAPI()->findPwdWithTelphone(trimmed(m_phoneNumTF), trimmed(m_verifyCodeTF),
                                                                  passwordToSend(typed(m_pwdTF)), _completeBlock,
                                                                  _errorBlock);
}

void FindPwdViewController::didRequestComplete(const QVariant &)
{
    QRVUIViewControllerCategory::showTips(this, kPwdChanged);
    // Success pops back after a delay instead of dismissing, unlike registration.
    popAfterDelay();
}

// ---- ModifyPhoneViewController

ModifyPhoneViewController::ModifyPhoneViewController(QObject *parent) : AccountFormViewController(parent) {}

void ModifyPhoneViewController::buildForm()
{
    setTitle(kModifyPhoneTitle);
    navigationItem()->setTitle(kModifyPhoneTitle);
    QList<ui::TableViewCell *> cells;
    SendVerifyCodeButton *code = nullptr;
    m_phoneNumberTF = addField(cells, kPhoneHint, kFormPhoneLimit);
    m_identifyTF = addField(cells, kCodeHint, kFormCodeLimit, false, &code);
    m_identifyB = code;
    addStaticSection(cells);

    QPointer<ModifyPhoneViewController> weak(this);
    m_identifyB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionGetIdentify();
    }, this);
    m_bindB = addActionButton(kBindButton, 30);
    m_bindB->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control *) {
        if (weak)
            weak->didActionBindPhone();
    }, this);
    // A custom back item, so leaving also closes the keyboard.
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(ui::Image::named(QStringLiteral("back_icon")), [weak] {
        if (weak)
            weak->didActionCloseView();
    }, this));
}

void ModifyPhoneViewController::didActionGetIdentify() { requestVerifyCode(m_phoneNumberTF, m_identifyB, kCodeTypeRegister); }

void ModifyPhoneViewController::didActionBindPhone()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (isValidateData())
        didRequest();
}

void ModifyPhoneViewController::didActionCloseView()
{
    QRVUIViewControllerCategory::hideKeyboard(this);
    if (navigationController())
        navigationController()->popViewController(true);
}

bool ModifyPhoneViewController::isValidateData()
{
    ValidateHelper &v = ValidateHelper::shared();
    AppError error;
    // Binding checks only the phone and code; no password is involved.
    return passOrShow(v.checkUserPhone(typed(m_phoneNumberTF), &error), error)
        && passOrShow(v.checkVerifyCode(typed(m_identifyTF), &error), error);
}

void ModifyPhoneViewController::didRequest()
{
    QRVUIViewControllerCategory::showLoader(this, kBinding);
    QPointer<ModifyPhoneViewController> weak(this);
    // The number is captured before the request so the callback can hand it on after the fields
    // are gone.
    const QString phone = typed(m_phoneNumberTF);
    // The bound number reaches the delegate even when this screen has already closed.
    core::Weak<ModifyPhoneViewControllerDelegate> listener = delegate;
    AppAPIHelper::shared().getMyAndUserAPI()->mobileBandWithTelphone(
        trimmed(m_phoneNumberTF), trimmed(m_identifyTF),
        [weak, listener, phone](const QVariant &) {
            // Order is tip, then the delegate, then the delayed pop. The delegate call does not
            // depend on weak.
            if (weak)
                QRVUIViewControllerCategory::showTips(weak, kBindDone);
            if (ModifyPhoneViewControllerDelegate *d = listener.get())
                d->sendPhoneNumber(phone);
            if (weak)
                weak->popAfterDelay();
        },
        [weak](const AppError &error) {
            if (weak)
                UIViewControllerCategory::showError(weak, error);
        });
}
