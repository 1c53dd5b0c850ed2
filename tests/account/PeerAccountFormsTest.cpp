// Registration, password reset and phone binding against the local service, with the codes read
// from the service's log.
#include "tests/account/FormTestSupport.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/SignIn.h"
#include "tests/support/TestSupport.h"

#include "app/api/AppAPIHelper.h"
#include "app/frame/FrameConstants.h"
#include "app/web/WebViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Variant.h"

#include <QRegularExpression>

using namespace formtest;

namespace {

// Each test runs against the local service, and every verification code is read from the service's
// log rather than typed by hand.
class PeerAccountForms : public testsupport::ServiceSuite<FormScreenTest> {
protected:
    // The newest code the service logged for the phone (it masks the middle digits).
    static QString codeFor(const QString &phone, const QString &kind, int seen = 0)
    {
        // The log masks the phone as its first three digits, four asterisks and its last four:
        // 13912340001 appears as 139****0001. Each match captures the six-digit code, followed by
        // the kind in parentheses.
        const QRegularExpression re(QStringLiteral("verification code (\\d{6}) for %1\\*\\*\\*\\*%2 \\(%3\\)")
                                        .arg(phone.left(3), phone.right(4), kind));
        QString code;
        testsupport::waitUntil([&] {
            QStringList all;
            for (auto it = re.globalMatch(service->log()); it.hasNext();)
                all << it.next().captured(1);
            // Waits until more than `seen` codes exist, so a caller that passes an earlier count
            // gets only a code logged after it.
            if (all.size() <= seen)
                return false;
            // The newest match is taken, since an earlier code for the same phone may be in the
            // log.
            code = all.last();
            return true;
        });
        return code;
    }
    static int codesLogged(const QString &phone)
    {
        // Counts every log line mentioning the masked phone, whatever its kind. This gives codeFor
        // a baseline to skip codes that were already there.
        return int(service->log().count(QStringLiteral("for %1****%2").arg(phone.left(3), phone.right(4))));
    }
    // Waits until the screen's overlay shows something other than `loader`.
    static bool waitForTip(ui::ViewController *vc, const QString &loader)
    {
        // The screen may close while waiting; the QPointer notices this, and the wait then ends
        // instead of reading a freed screen.
        QPointer<ui::ViewController> weak(vc);
        return testsupport::waitUntil([&] {
            const QString text = weak ? hudText(weak) : QString();
            return !weak || (!text.isEmpty() && text != loader);
        });
    }
};

TEST_F(PeerAccountForms, RegistrationEndToEndLogsInClosesAndTellsTheBonusButton)
{
    const QString phone = QStringLiteral("13912340001");
    // Collects the object of each hide-box notification. A successful registration is expected to
    // post false first and true after the screen closes.
    QList<QVariant> hideBox;
    QObject observer;
    core::NotificationCenter::shared().addObserver(&observer, frame::kHideBoxAlertViewNotification,
                                                   [&](const core::Notification &n) { hideBox << n.object; });

    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    reg->phoneNumberTF()->setText(phone);
    reg->identifyB()->sendActions(ui::ControlEvent::TouchUpInside);
    // A successful code request leaves the button disabled and counting down from 60 seconds.
    EXPECT_FALSE(reg->identifyB()->isEnabled());
    EXPECT_EQ(reg->identifyB()->currentTitle(), u("60秒后重发"));
    const QString code = codeFor(phone, QStringLiteral("register"));
    ASSERT_EQ(code.size(), 6);
    EXPECT_TRUE(reg->identifyB()->isCounting()) << "a successful code request leaves the countdown running";

    // A wrong code first: the service refuses, the form keeps its contents.
    reg->identifyTF()->setText(code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    // Leading and trailing spaces are kept; the loop at the end checks that logging in works both
    // with them and trimmed.
    reg->pwdTF()->setText(QStringLiteral(" newpass9 "));
    reg->registerB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(reg), u("注册中..."));
    ASSERT_TRUE(waitForTip(reg, u("注册中...")));
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
    EXPECT_TRUE(loginShowing());
    EXPECT_EQ(reg->pwdTF()->text(), QStringLiteral(" newpass9 "));

    // A leading space on the code is still accepted by the registration.
    reg->identifyTF()->setText(QLatin1Char(' ') + code);
    reg->registerB()->sendActions(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(waitForTip(reg, u("注册中...")));
    EXPECT_EQ(hudText(reg), u("注册成功，自动登录中.."));
    ASSERT_TRUE(CurrentUserHelper::shared().isLogin()) << "logged in before the screen closes";
    // Login has already happened, but the screen stays up until the scheduler advances by 0.25 s.
    EXPECT_TRUE(loginShowing()) << "the tip shows for 0.25 s first";
    EXPECT_EQ(hideBox, QList<QVariant>{QVariant(false)});

    core::Scheduler::shared().advance(0.25);
    EXPECT_FALSE(loginShowing());
    ASSERT_EQ(hideBox.size(), 2);
    EXPECT_EQ(hideBox.at(1), QVariant(true));
    // After closing, the shared navigation bar tint is (60, 162, 240).
    EXPECT_EQ(ui::NavigationBar::appearance().barTintColor, QColor(60, 162, 240));

    // One password rule: the text typed at registration logs in, spaces and all, and so does it trimmed.
    for (const QString &typed : {QStringLiteral(" newpass9 "), QStringLiteral("newpass9")}) {
        CurrentUserHelper::shared().logout();
        QPointer<LoginViewController> login = presentLogin();
        ASSERT_TRUE(login);
        login->phoneNumTF()->setText(phone);
        login->pwdTF()->setText(typed);
        login->loginButton()->sendActions(ui::ControlEvent::TouchUpInside);
        QString refusal;
        testsupport::waitUntil([&] {
            refusal = login ? hudText(login) : QString();
            return CurrentUserHelper::shared().isLogin() || (!refusal.isEmpty() && refusal != u("登录中..."));
        });
        EXPECT_TRUE(CurrentUserHelper::shared().isLogin())
            << "password '" << typed.toStdString() << "' refused: " << refusal.toStdString();
        // Clears any login screen still showing, so the next pass presents a fresh one.
        if (loginShowing())
            root->dismissViewController(false);
    }
}

TEST_F(PeerAccountForms, FailedCodeRequestReenablesTheButtonAtOnce)
{
    auto *reset = openFromLogin<FindPwdViewController>(account::kFindPwdScene);
    ASSERT_TRUE(reset);
    // An unregistered phone makes the service refuse the code request.
    reset->phoneNumTF()->setText(QStringLiteral("13912349999")); // no such account
    reset->verifyCodeB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(reset->verifyCodeB()->isEnabled());
    // The button comes back as soon as the request fails, with no countdown, and its title returns
    // to the idle text.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reset->verifyCodeB()->isEnabled(); }));
    EXPECT_FALSE(reset->verifyCodeB()->isCounting());
    EXPECT_EQ(reset->verifyCodeB()->title(), u("发送语音验证"));
    EXPECT_EQ(hudText(reset), u("该手机号未注册"));
}

TEST_F(PeerAccountForms, PasswordResetThenLoginWithTheNewPassword)
{
    const QString phone = QStringLiteral("13800000002");
    auto *reset = openFromLogin<FindPwdViewController>(account::kFindPwdScene);
    ASSERT_TRUE(reset);
    ui::NavigationController *nav = navOf(reset);
    // The seed account may already have codes in the shared log; counting them first makes codeFor
    // wait for this request's code.
    const int seen = codesLogged(phone);
    reset->phoneNumTF()->setText(phone);
    reset->verifyCodeB()->sendActions(ui::ControlEvent::TouchUpInside);
    const QString code = codeFor(phone, QStringLiteral("reset"), seen);
    ASSERT_EQ(code.size(), 6);

    reset->verifyCodeTF()->setText(code);
    reset->pwdTF()->setText(QStringLiteral(" fresh2027"));
    // The two entries differ only in surrounding spaces. The reset succeeds, and login then uses
    // the trimmed text.
    reset->secondPwdTF()->setText(QStringLiteral("fresh2027 ")); // compared after trimming, and sent so
    reset->findPwdB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(reset), u("请稍等..."));
    ASSERT_TRUE(waitForTip(reset, u("请稍等...")));
    EXPECT_EQ(hudText(reset), u("成功修改密码..."));
    EXPECT_EQ(nav->topViewController(), reset);
    // The success tip keeps the form on top until one second passes. The form is then popped,
    // which leaves the login screen on top.
    core::Scheduler::shared().advance(1.0);
    EXPECT_NE(nav->topViewController(), static_cast<ui::ViewController *>(reset)) << "popped after the tip";

    auto *login = qobject_cast<LoginViewController *>(nav->topViewController());
    ASSERT_TRUE(login);
    login->phoneNumTF()->setText(phone);
    login->pwdTF()->setText(QStringLiteral("fresh2027"));
    login->loginButton()->sendActions(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(testsupport::waitUntil([&] { return CurrentUserHelper::shared().isLogin(); }));
}

TEST_F(PeerAccountForms, PhoneBindingTellsTheDelegateAndNeedsALogin)
{
    const QString phone = QStringLiteral("13912340002");
    PhoneListener listener;

    // Logged out: the request is refused before anything is sent (1001) and shown like any error.
    auto *bind = openBinding();
    ASSERT_TRUE(bind);
    bind->delegate = core::Weak<ModifyPhoneViewControllerDelegate>(&listener);
    bind->phoneNumberTF()->setText(phone);
    bind->identifyTF()->setText(QStringLiteral("123456"));
    bind->bindB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(bind), u("网络异常"));
    EXPECT_TRUE(listener.phones.isEmpty());
    root->dismissViewController(false);

    // Signed in by the outside-account route, which leaves the account without a phone.
    const QSharedPointer<CurrentUserInfo> user =
        testsupport::accountRecord(QStringLiteral("13800000001"), QStringLiteral("velmora123"));
    ASSERT_TRUE(user);
    CurrentUserHelper::shared().login(nullptr, user);

    bind = openBinding();
    ASSERT_TRUE(bind);
    ui::NavigationController *nav = navOf(bind);
    bind->delegate = core::Weak<ModifyPhoneViewControllerDelegate>(&listener);
    bind->phoneNumberTF()->setText(phone);
    bind->identifyB()->sendActions(ui::ControlEvent::TouchUpInside);
    // Binding asks for the same "register" kind of code as registration does.
    const QString code = codeFor(phone, QStringLiteral("register"));
    ASSERT_EQ(code.size(), 6);
    bind->identifyTF()->setText(code + QLatin1Char(' '));
    bind->bindB()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(bind), u("绑定中..."));
    ASSERT_TRUE(waitForTip(bind, u("绑定中...")));
    EXPECT_EQ(hudText(bind), u("手机绑定成功"));
    EXPECT_EQ(listener.phones, QStringList{phone});
    core::Scheduler::shared().advance(1.0);
    // After the one-second tip the binding screen pops, which leaves only the owner on its
    // navigation.
    EXPECT_EQ(nav->viewControllers().size(), 1);
}

TEST_F(PeerAccountForms, AgreementOpensTheServicePageInTheAppWebPage)
{
    auto *reg = openFromLogin<RegisterViewController>(account::kRegisterScene);
    ASSERT_TRUE(reg);
    ui::NavigationController *nav = navOf(reg);
    // The agreement link pushes a WebViewController on the same navigation. Its address is the
    // service's base URL plus /agreement.html.
    reg->agreementLinkB()->sendActions(ui::ControlEvent::TouchUpInside);
    auto *web = qobject_cast<WebViewController *>(nav->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->url(), service->baseUrl() + QStringLiteral("/agreement.html"));
    EXPECT_EQ(web->webTitle(), u("注册协议"));
}

} // namespace
