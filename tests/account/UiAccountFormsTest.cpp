// The phone-and-code forms without a service: the code button's countdown in manual time, field
// limits and focus moves, the checks and their messages, and the agreement tick.
#include "tests/account/FormTestSupport.h"

#include "account/AnchorCertificateTableViewController.h"
#include "platform/core/Scheduler.h"

#include <QPainter>

using namespace formtest;

namespace {

// Takes all its setup from FormScreenTest and adds nothing, so each test here starts from that
// base's state.
class UiAccountForms : public FormScreenTest {};

TEST_F(UiAccountForms, CodeButtonCountsDownSixtySecondsInManualTime)
{
    SendVerifyCodeButton button(QRectF(0, 0, 110, 32));
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.title(), u("发送语音验证"));

    // startWithCount disables the button and shows the full count straight away, before any tick
    // has run; the grey background marks the counting state.
    button.startWithCount();
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.currentTitle(), u("60秒后重发")) << "60 shows first";
    EXPECT_EQ(button.backgroundColor(), QColor(183, 183, 183));
    // Time moves only when the shared scheduler is advanced, so advance(n) stands for n one-second
    // ticks: 60 − 1 = 59 here, then 59 − 58 = 1 after the next advance.
    core::Scheduler::shared().advance(1);
    EXPECT_EQ(button.currentTitle(), u("59秒后重发"));
    core::Scheduler::shared().advance(58);
    EXPECT_EQ(button.currentTitle(), u("1秒后重发"));
    EXPECT_FALSE(button.isEnabled());
    core::Scheduler::shared().advance(1); // the tick from 1 to 0
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.isCounting());
    EXPECT_EQ(button.title(), u("发送语音验证"));
    // Once the count ends, the idle title returns with its own text colour and a lighter grey
    // background than the one used while counting.
    EXPECT_EQ(button.titleColor(), QColor(141, 151, 158));
    EXPECT_EQ(button.backgroundColor(), QColor(230, 230, 230));
    core::Scheduler::shared().advance(5);
    EXPECT_EQ(button.title(), u("发送语音验证")) << "no tick after the end";
}

TEST_F(UiAccountForms, CodeButtonStopsWhenItLeavesItsSuperview)
{
    ui::View holder(QRectF(0, 0, 200, 50));
    // The button is made with new because the holder view takes it as a child; the unique_ptr
    // below takes it over only after it has left the holder.
    auto *button = new SendVerifyCodeButton(QRectF(0, 0, 110, 32), &holder);
    button->startWithCount();
    core::Scheduler::shared().advance(3);
    // Three seconds into the count, leaving the superview alone must end it, with no tick needed.
    button->removeFromSuperview();
    // Once removed, the holder no longer has the button, so the unique_ptr frees it before the
    // scheduler is advanced again.
    std::unique_ptr<SendVerifyCodeButton> owned(button);
    EXPECT_FALSE(button->isCounting());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->title(), u("发送语音验证"));
    owned.reset();
    core::Scheduler::shared().advance(60); // a destroyed button's timer never fires
}

TEST_F(UiAccountForms, InvalidPhoneShowsTheCheckAndStartsNoCountdown)
{
    // openFromLogin reaches the registration screen through the login screen by its scene
    // identifier; a null result means the screen did not open.
    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    // Three phones: empty, ten digits (one short of eleven), and eleven digits starting with 2;
    // the empty one gets the empty-phone message, the other two the wrong-phone message.
    for (const QString &phone : {QString(), QStringLiteral("1380000000"), QStringLiteral("23800000001")}) {
        reg->phoneNumberTF()->setText(phone);
        reg->identifyB()->sendActions(ui::ControlEvent::TouchUpInside);
        EXPECT_EQ(hudText(reg), phone.isEmpty() ? u("请输入手机号码") : u("请输入正确的手机号码")) << phone.toStdString();
        // A failed check must leave the code button pressable and must not start its countdown.
        EXPECT_TRUE(reg->identifyB()->isEnabled());
        EXPECT_FALSE(reg->identifyB()->isCounting());
    }
}

TEST_F(UiAccountForms, FieldLimitsByTyping)
{
    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    // Each case sets the field to before, then inserts typed or, when typed is a null QString,
    // deletes the last character; accepted is what the insert or replace call must return.
    struct Case {
        ui::TextField *field;
        QString before;
        QString typed; // null: delete the last character
        bool accepted;
    };
    const QString ten = QStringLiteral("1380000000");
    // Limits traced: phone 10 + 1 = 11 accepted and 11 + 1 refused; code 5 + 1 = 6 accepted and 6
    // + 1 refused; password 17 + 1 = 18 accepted and 18 + 1 refused. A three-character paste at
    // ten digits counts as one change and is accepted, and deleting at the limit is accepted.
    const Case cases[] = {
        {reg->phoneNumberTF(), ten, QStringLiteral("1"), true},
        {reg->phoneNumberTF(), ten + QStringLiteral("1"), QStringLiteral("2"), false},
        {reg->phoneNumberTF(), ten, QStringLiteral("123"), true}, // a paste at 10 is one change
        {reg->phoneNumberTF(), ten + QStringLiteral("1"), QString(), true},
        {reg->identifyTF(), QStringLiteral("12345"), QStringLiteral("6"), true},
        {reg->identifyTF(), QStringLiteral("123456"), QStringLiteral("7"), false}, // no seventh
        {reg->identifyTF(), QStringLiteral("123456"), QString(), true},
        {reg->pwdTF(), QString(17, QLatin1Char('p')), QStringLiteral("q"), true},
        {reg->pwdTF(), QString(18, QLatin1Char('p')), QStringLiteral("q"), false},
    };
    for (const Case &c : cases) {
        c.field->setText(c.before);
        // A deletion is a replacement of the last character (start size − 1, length 1) with empty
        // text; for example, eleven digits give replaceText(10, 1, "").
        const bool done = c.typed.isNull() ? c.field->replaceText(int(c.before.size()) - 1, 1, QString())
                                           : c.field->insertText(c.typed);
        EXPECT_EQ(done, c.accepted) << c.before.toStdString() << " + " << c.typed.toStdString();
        // A refused change leaves the text as it was; an accepted deletion drops one character,
        // and an accepted insert is expected at the end of the text.
        const QString expected = !c.accepted ? c.before : c.typed.isNull() ? c.before.chopped(1) : c.before + c.typed;
        EXPECT_EQ(c.field->text(), expected);
    }
}

TEST_F(UiAccountForms, ReturnKeyMovesTheFocus)
{
    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    // On the registration screen the return key moves phone → password → code; the last field has
    // no next one, so its return key only ends editing.
    reg->phoneNumberTF()->becomeFirstResponder();
    reg->phoneNumberTF()->pressReturn();
    EXPECT_TRUE(reg->pwdTF()->isFirstResponder());
    reg->pwdTF()->pressReturn();
    EXPECT_TRUE(reg->identifyTF()->isFirstResponder());
    reg->identifyTF()->pressReturn();
    EXPECT_FALSE(reg->identifyTF()->isFirstResponder());

    // The password-reset screen is pushed from the registration screen by its scene identifier,
    // and the cast gives null if another type comes back.
    auto *reset = qobject_cast<FindPwdViewController *>(
        UIViewControllerActionCategory::pushViewControllerWithIdentifier(reg, account::kFindPwdScene));
    ASSERT_TRUE(reset);
    // view() is asked for before any field of the pushed screen is touched.
    reset->view();
    reset->pwdTF()->becomeFirstResponder();
    reset->pwdTF()->pressReturn();
    EXPECT_TRUE(reset->secondPwdTF()->isFirstResponder());
    reset->secondPwdTF()->pressReturn();
    EXPECT_FALSE(reset->secondPwdTF()->isFirstResponder());
}

TEST_F(UiAccountForms, ChecksStopAtTheFirstFailureAndSendNothing)
{
    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    struct Case {
        QString phone, code, pwd;
        QString message;
    };
    // Each row passes every check before one field, in check order: phone present, phone
    // well-formed, code present, password present, password of six or more. The first failing
    // check is the one reported; for example, row three also has no password but reports the
    // missing code.
    const Case registration[] = {
        {QString(), QStringLiteral("123456"), QStringLiteral("secret1"), u("请输入手机号码")},
        {QStringLiteral("138000"), QStringLiteral("123456"), QStringLiteral("secret1"), u("请输入正确的手机号码")},
        {QStringLiteral("13800000009"), QString(), QString(), u("请输入验证码")},
        {QStringLiteral("13800000009"), QStringLiteral("123456"), QString(), u("请输入密码")},
        {QStringLiteral("13800000009"), QStringLiteral("123456"), QStringLiteral("abc"), u("您的密码长度不能少于6位")},
    };
    for (const Case &c : registration) {
        reg->phoneNumberTF()->setText(c.phone);
        reg->identifyTF()->setText(c.code);
        reg->pwdTF()->setText(c.pwd);
        reg->registerB()->sendActions(ui::ControlEvent::TouchUpInside);
        EXPECT_EQ(hudText(reg), c.message);
    }

    auto *reset = qobject_cast<FindPwdViewController *>(
        UIViewControllerActionCategory::pushViewControllerWithIdentifier(reg, account::kFindPwdScene));
    ASSERT_TRUE(reset);
    reset->view();
    // Every field here passes on its own; only the two passwords differ (newpass1 against
    // newpass2), so the mismatch is the one message left.
    reset->phoneNumTF()->setText(QStringLiteral("13800000001"));
    reset->verifyCodeTF()->setText(QStringLiteral("123456"));
    reset->pwdTF()->setText(QStringLiteral("newpass1"));
    reset->secondPwdTF()->setText(QStringLiteral("newpass2"));
    reset->findPwdB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(reset), u("输入的两次密码不一致"));

    // On the binding screen a valid phone with an empty code stops at the code check.
    auto *bind = openBinding();
    ASSERT_TRUE(bind);
    bind->phoneNumberTF()->setText(QStringLiteral("13800000001"));
    bind->bindB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(bind), u("请输入验证码"));
}

// The binding screen's close control takes it off its navigation, without binding anything.
TEST_F(UiAccountForms, BindingCloseControlPopsTheScreen)
{
    PhoneListener listener;
    auto *bind = openBinding();
    ASSERT_TRUE(bind);
    // The screen holds its delegate weakly, so the stack-held listener lasts the whole test; it
    // collects any phone the screen reports.
    bind->delegate = core::Weak<ModifyPhoneViewControllerDelegate>(&listener);
    ui::NavigationController *nav = navOf(bind);
    // Two controllers: the one underneath and the binding screen on top. Closing must leave
    // exactly one.
    ASSERT_EQ(nav->viewControllers().size(), 2);
    ui::BarButtonItem *close = bind->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(close);
    close->trigger();
    EXPECT_EQ(nav->viewControllers().size(), 1);
    // Closing reports no phone to the delegate.
    EXPECT_TRUE(listener.phones.isEmpty());
}

TEST_F(UiAccountForms, AgreementTickEnablesTheRegisterButton)
{
    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    // The agreement starts ticked, so registering is possible from the start; the blue background
    // is kept here to compare with after ticking again.
    EXPECT_TRUE(reg->isAgreement);
    EXPECT_TRUE(reg->registerB()->isEnabled());
    const QImage blue = reg->registerB()->backgroundImage();
    EXPECT_FALSE(blue.isNull());

    // One tap clears the flag, disables the button, and swaps in the grey background and the
    // unticked icon.
    reg->agreementB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(reg->isAgreement);
    EXPECT_FALSE(reg->registerB()->isEnabled());
    EXPECT_EQ(reg->registerB()->backgroundImage(), ui::Image::named(QStringLiteral("button_gray_bg")));
    EXPECT_EQ(reg->agreementB()->image(), ui::Image::named(QStringLiteral("agreement_unselect_icon")));
    // Not agreed: even a direct press registers nothing.
    reg->phoneNumberTF()->setText(QStringLiteral("13800000009"));
    // Calling the register action directly gets past the disabled button; the empty HUD shows that
    // no check message was produced.
    reg->didActionRegisterAndLogin();
    EXPECT_EQ(hudText(reg), QString());

    // A second tap restores the enabled button, the same blue image as before, and the ticked
    // icon.
    reg->agreementB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(reg->registerB()->isEnabled());
    EXPECT_EQ(reg->registerB()->backgroundImage(), blue);
    EXPECT_EQ(reg->agreementB()->image(), ui::Image::named(QStringLiteral("agreement_select_icon")));
}

// The anchor application's photos fit their frames keeping their shape: a round picture shows
// round on each of the three buttons, as wide as it is high and as high as the frame.
TEST_F(UiAccountForms, AnchorPhotosKeepTheirShape)
{
    // A 200×200 red disc on a transparent square: its drawn width and height must stay equal
    // whatever frame shape it is put into.
    QImage round(200, 200, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    {
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawEllipse(QRectF(0, 0, 200, 200));
    }
    anchorCertificateTableViewController form;
    // The layout is run first so the three buttons have real frames to compare and draw into.
    form.view()->layoutIfNeeded();
    const std::pair<int, ui::Button *> photos[] = {{anchorCertificateTableViewController::kFrontTag, form.IDFrontB()},
                                                    {anchorCertificateTableViewController::kBackTag, form.IDBackB()},
                                                    {anchorCertificateTableViewController::kPersonTag, form.IDPersonB()}};
    for (const auto &[tag, button] : photos) {
        ASSERT_TRUE(button);
        // A non-square frame is what makes this meaningful: stretching the picture to fill the
        // frame would give the disc unequal sides.
        ASSERT_NE(button->frame().width(), button->frame().height()) << "a frame of another shape than the photo";
        // currentSelectPic is set before each update, since it is the tag that updateIDView is
        // paired with for this button.
        form.currentSelectPic = tag;
        form.updateIDView(round);
        const QImage shot = button->grab().toImage();
        // Bounding box of the strongly red pixels. It starts inverted (left past the right edge,
        // right at −1), so a shot with no red leaves right < left.
        int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, left) << "tag " << tag << ": the photo shows";
        const int width = right - left + 1, height = bottom - top + 1;
        // Tolerances scale with the device pixel ratio, since the shot is in device pixels: 2 ×
        // ratio is 4 pixels at ratio 2, allowing for antialiased edges.
        EXPECT_NEAR(width, height, 2 * shot.devicePixelRatio()) << "tag " << tag;
        // The disc's smaller side must match the frame's shorter side within 3 × ratio, so the
        // picture fills the shorter side rather than shrinking inside it.
        EXPECT_NEAR(std::min(width, height), std::min(shot.width(), shot.height()), 3 * shot.devicePixelRatio())
            << "tag " << tag << ": fits the frame";
    }
    // All three picture flags are set after each tag has had its update.
    EXPECT_TRUE(form.isPic1 && form.isPic2 && form.isPic3);
}

} // namespace
