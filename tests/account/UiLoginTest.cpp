// The login screen without a service: field limits and return-key moves, input checks, the
// outside apps missing, and callbacks that are forged, stale or final.
#include "account/AccountTexts.h"
#include "account/ThirdLogin.h"
#include "platform/ui/Style.h"
#include "platform/ui/TableView.h"
#include "tests/account/LoginTestSupport.h"

#include <QCoreApplication>
#include <QEvent>

using namespace logintest;

namespace {

// Uses LoginScreenTest's setup unchanged; the subclass only gives these tests their own name.
class UiLogin : public LoginScreenTest {};

TEST_F(UiLogin, FieldLimitsByTyping)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    // Deletions are chosen with isNull, so only a default QString deletes; an empty literal or a
    // blank such as " " is inserted as text.
    struct Case {
        bool phone;
        QString before;
        QString typed; // "" is a deletion of the last character
        bool accepted;
    };
    const QString ten = QStringLiteral("1380000000");
    // Traced: phone 10 + 1 = 11 accepted and 11 + 1 refused; password 17 + 1 = 18 accepted and 18
    // + 1 refused. Two leading spaces plus 17 + 1 is 20 raw characters but 18 after trimming, so
    // it is accepted. A 30-character paste into an empty password is accepted, and deletions at 11
    // and 25 characters are accepted.
    const Case cases[] = {
        {true, ten, QStringLiteral("1"), true},                 // the eleventh digit
        {true, ten + QStringLiteral("1"), QStringLiteral("2"), false}, // a twelfth
        {true, ten + QStringLiteral("1"), QString(), true},     // deleting is always possible
        {true, QStringLiteral("1380000"), QStringLiteral("12345678"), true}, // a paste under the limit goes in whole
        {true, ten + QStringLiteral("1"), QStringLiteral(" "), true}, // blank replacements are not limited
        {false, QString(), QString(30, QLatin1Char('p')), true},
        {false, QString(17, QLatin1Char('p')), QStringLiteral("q"), true},
        {false, QString(18, QLatin1Char('p')), QStringLiteral("q"), false},
        {false, QStringLiteral("  ") + QString(17, QLatin1Char('p')), QStringLiteral("q"), true}, // trimmed length
        {false, QString(25, QLatin1Char('p')), QString(), true},
    };
    for (const Case &c : cases) {
        // The same cases run against either the phone field or the password field, as the flag
        // picks.
        ui::TextField *field = c.phone ? login->phoneNumTF() : login->pwdTF();
        field->setText(c.before);
        // A deletion is a replacement of the last character (start size − 1, length 1) with empty
        // text.
        const bool done = c.typed.isNull() ? field->replaceText(int(c.before.size()) - 1, 1, QString())
                                           : field->insertText(c.typed);
        // Lengths are printed instead of the texts, so a failing row reads as, for example,
        // "password 18+1".
        EXPECT_EQ(done, c.accepted) << (c.phone ? "phone " : "password ") << c.before.size() << "+" << c.typed.size();
        // A refused change keeps the old text; an accepted deletion drops one character; an
        // accepted insert appends.
        const QString expected = !c.accepted ? c.before : c.typed.isNull() ? c.before.chopped(1) : c.before + c.typed;
        EXPECT_EQ(field->text(), expected);
    }
}

TEST_F(UiLogin, ReturnKeyMovesOnFromThePhoneAndLogsInFromThePassword)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    // The phone field's return key only moves the focus. It runs no check and creates no login
    // attempt, so the HUD stays empty and loginObject stays null.
    login->phoneNumTF()->becomeFirstResponder();
    login->phoneNumTF()->pressReturn();
    EXPECT_TRUE(login->pwdTF()->isFirstResponder());
    EXPECT_EQ(hudText(login), QString()) << "no checks on the phone field's return key";
    EXPECT_EQ(login->loginObject(), nullptr);

    // The password field's return key runs the phone login with its checks.
    login->phoneNumTF()->setText(QStringLiteral("13800000001"));
    login->pwdTF()->setText(QString());
    login->pwdTF()->pressReturn();
    // The password field's return key ends editing as well as running the checks.
    EXPECT_FALSE(login->pwdTF()->isFirstResponder());
    EXPECT_EQ(hudText(login), account::kPasswordPlaceholder);
}

TEST_F(UiLogin, InvalidInputShowsTheCheckAndSendsNothing)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    // Ten digits fail the format check. Both password rows count trimmed text: "  " is empty, and
    // " 12345 " is 5 characters, under six.
    const struct {
        const char *phone;
        const char *password;
        const char *tip;
    } cases[] = {
        {"", "secret1", "请输入手机号码"},
        {"1540000000", "secret1", "请输入正确的手机号码"},
        {"13800000001", "  ", "请输入密码"}, // the field's placeholder
        {"13800000001", " 12345 ", "您的密码长度不能少于6位"},
    };
    for (const auto &c : cases) {
        login->phoneNumTF()->setText(u(c.phone));
        login->pwdTF()->setText(u(c.password));
        // didActionLogin with TagPhone runs the same phone login as the button press.
        login->didActionLogin(LoginViewController::TagPhone);
        EXPECT_EQ(hudText(login), u(c.tip)) << c.phone << "/" << c.password;
        // A failed check must not create a login attempt.
        EXPECT_EQ(login->loginObject(), nullptr);
    }
}

TEST_F(UiLogin, WithoutTheAppsEachButtonShowsItsMessage)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    // Without an installed WeChat the message appears straight away, and the attempt is never left
    // registered with the URL dispatcher.
    login->weChatButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(login), u("您手机还没有安装微信！"));
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0) << "the failed attempt left the dispatcher";

    // Weibo answers as a phone without its app: the authorisation fails.
    login->weiboButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // Weibo registers its attempt first and fails only on a later event-loop turn, so the count is
    // 1 before runLoopTurn and 0 after it.
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1);
    runLoopTurn();
    EXPECT_EQ(hudText(login), u("授权失败\n尚未安装微博客户端程序！"));
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
    EXPECT_TRUE(loginShowing());
}

TEST_F(UiLogin, WeChatAnswerWithoutThisAttemptsStateIsRefused)
{
    // With answers set to false, the fake records requests but never replies, so the attempt stays
    // waiting.
    auto app = std::make_shared<sdk::FakeWeChatApp>();
    app->answers = false;
    sdk::WXApi::setInstalledApp(app);
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    login->didActionLogin(LoginViewController::TagWeChat);
    ASSERT_EQ(app->authRequests.size(), 1);
    const QString state = app->authRequests.at(0).state;
    // The state is 32 characters; the test checks only its length and that a new attempt gets a
    // different one.
    EXPECT_EQ(state.size(), 32);
    EXPECT_EQ(app->authRequests.at(0).scope, QStringLiteral("snsapi_userinfo"));
    const QString appId = WXLogin::appId();

    // Forged answers: a granted code with the wrong state, or none, or another scheme.
    for (const QUrl &url : {sdk::WXApi::authResponseURL(appId, 0, QStringLiteral("wx-auth-code-x"), QStringLiteral("wechat_sdk_demo")),
                            sdk::WXApi::authResponseURL(appId, 0, QStringLiteral("wx-auth-code-x"), QString()),
                            QUrl(QStringLiteral("wx5e3a91c07d42b8f6x://oauth?errCode=0&code=c&state=") + state)}) {
        // Each forged answer must show nothing and must not close the waiting attempt.
        HandleOpenURLHelper::shared().handleOpenURL(url);
        EXPECT_EQ(hudText(login), QString()) << url.toString().toStdString();
    }
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1) << "still waiting for the real answer";

    // The real answer (here: the user cancelled) still reaches the attempt, once.
    const QUrl real = sdk::WXApi::authResponseURL(appId, sdk::WXErrCodeUserCancel, QString(), state);
    // handleOpenURL returns true only while an attempt takes the URL; the repeat below finds none
    // and returns false.
    EXPECT_TRUE(HandleOpenURLHelper::shared().handleOpenURL(real));
    EXPECT_EQ(hudText(login), u("您取消了微信登录！"));
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
    EXPECT_FALSE(HandleOpenURLHelper::shared().handleOpenURL(real));

    // A second attempt sends a state of its own.
    login->didActionLogin(LoginViewController::TagWeChat);
    ASSERT_EQ(app->authRequests.size(), 2);
    EXPECT_NE(app->authRequests.at(1).state, state);
}

TEST_F(UiLogin, EveryFinalAnswerLeavesTheDispatcher)
{
    auto wx = std::make_shared<sdk::FakeWeChatApp>();
    auto wb = std::make_shared<sdk::FakeWeiboApp>();
    // Both fakes are installed, so every case goes through a full request and answer.
    sdk::WXApi::setInstalledApp(wx);
    sdk::WeiboSDK::setInstalledApp(wb);
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    const struct {
        bool wechat;
        int code;
        const char *tip; // null: no report
    } cases[] = {
        {true, sdk::WXErrCodeUserCancel, "您取消了微信登录！"},
        {true, sdk::WXErrCodeAuthDeny, "您拒绝授权微信登录！"},
        {true, sdk::WXErrCodeCommon, nullptr},
        {true, sdk::WXErrCodeSentFail, nullptr},
        {false, sdk::WeiboSDKResponseStatusCodeUserCancel, "您取消了微博登录！！"},
        {false, sdk::WeiboSDKResponseStatusCodeSentFail, "发送失败！"},
        {false, sdk::WeiboSDKResponseStatusCodeAuthDeny, "授权失败\n尚未安装微博客户端程序！"},
        {false, sdk::WeiboSDKResponseStatusCodeUserCancelInstall, "用户取消安装微博客户端！"},
        {false, sdk::WeiboSDKResponseStatusCodeUnsupport, "不支持的请求！"},
        {false, sdk::WeiboSDKResponseStatusCodeUnknown, nullptr},
    };
    for (const auto &c : cases) {
        // The HUD is hidden first, so a case with no report reads empty instead of the previous
        // case's message.
        QRVUIViewControllerCategory::hiddenProgress(login);
        // Both codes are set to the same value; only the app matching the case's tag uses its
        // code.
        wx->authErrCode = c.code;
        wb->authStatusCode = c.code;
        login->didActionLogin(c.wechat ? LoginViewController::TagWeChat : LoginViewController::TagWeibo);
        // The weak_ptr watches the attempt without keeping it alive.
        std::weak_ptr<BaseLogin> attempt = login->loginObject();
        EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1);
        // The fake answers on the next event-loop turn; after that the attempt must have left the
        // dispatcher whether or not it showed a message.
        runLoopTurn();
        EXPECT_EQ(hudText(login), c.tip ? u(c.tip) : QString()) << c.code;
        EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0) << c.code;
        EXPECT_FALSE(attempt.expired()) << "the screen still holds its last attempt";
    }
    // Checks the fields of the last Weibo request: scope, redirect address and the SSO_From
    // user-info entry.
    EXPECT_EQ(wb->authRequests.last().scope, QStringLiteral("all"));
    EXPECT_EQ(wb->authRequests.last().redirectURI, QStringLiteral("http://share.corvane.com/sina2/callback"));
    EXPECT_EQ(wb->authRequests.last().userInfo.value(QStringLiteral("SSO_From")).toString(),
              QStringLiteral("LoginTableViewController"));
}

TEST_F(UiLogin, ClosedAttemptNeverTakesTheNewScreensAnswer)
{
    auto app = std::make_shared<sdk::FakeWeChatApp>();
    app->answers = false; // the user leaves WeChat without answering
    sdk::WXApi::setInstalledApp(app);
    QPointer<LoginViewController> first = presentLogin();
    ASSERT_TRUE(first);
    first->didActionLogin(LoginViewController::TagWeChat);
    std::weak_ptr<BaseLogin> firstAttempt = first->loginObject();
    // Dismissing and then flushing deferred deletes is what destroys the first screen, so the
    // QPointer reads null.
    first->didActionDismissLogin();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1) << "the dispatcher keeps the waiting attempt";

    LoginViewController *second = presentLogin();
    ASSERT_TRUE(second);
    app->answers = true;
    app->authErrCode = sdk::WXErrCodeUserCancel;
    // The fake now answers with a cancel. Starting the new attempt drops the stale one, so the
    // dispatcher still holds exactly one.
    second->didActionLogin(LoginViewController::TagWeChat);
    EXPECT_TRUE(firstAttempt.expired()) << "the new attempt replaced the stale one";
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1);

    // The first request's late answer is refused; the new one reaches the new screen.
    HandleOpenURLHelper::shared().handleOpenURL(
        sdk::WXApi::authResponseURL(WXLogin::appId(), 0, QStringLiteral("wx-auth-code-late"), app->authRequests.at(0).state));
    // The late answer carries the first request's state, so it shows nothing on the new screen.
    EXPECT_EQ(hudText(second), QString());
    // The new attempt's own cancel answer arrives on this turn and reaches the second screen.
    runLoopTurn();
    EXPECT_EQ(hudText(second), u("您取消了微信登录！"));
}

TEST_F(UiLogin, AttemptOutlivingItsScreenReportsToNobody)
{
    auto app = std::make_shared<sdk::FakeWeiboApp>();
    app->authStatusCode = sdk::WeiboSDKResponseStatusCodeUserCancel;
    sdk::WeiboSDK::setInstalledApp(app);
    QPointer<LoginViewController> login = presentLogin();
    ASSERT_TRUE(login);
    login->didActionLogin(LoginViewController::TagWeibo);
    delete root->presentedViewController(); // the screen goes before the app answers
    EXPECT_FALSE(login);
    runLoopTurn(); // the answer arrives: no delegate, no crash, and the attempt is over
    // Even with no screen to report to, the answer ends the attempt and removes it from the
    // dispatcher.
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
}

} // namespace

// A sign-in reply without a token signs nobody in and keeps the screen open with the error.
TEST_F(UiLogin, ReplyWithoutATokenIsRefused)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    // The reply has a uid but no token, so it must be refused.
    auto user = QSharedPointer<CurrentUserInfo>::create();
    user->uid = QStringLiteral("2002");
    // didLoginOk is called directly, as a service reply would be delivered.
    login->didLoginOk(user);
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
    EXPECT_TRUE(loginShowing());
    // The refusal shows the parse-failure error's message.
    EXPECT_EQ(hudText(login), AppError::parseFailed().message);
}
namespace {

// The lines beside "使用第三方账号登录" are drawn whole, in their own grey, and nothing else ends them.
TEST_F(UiLogin, DividerLinesHaveNoStrayPixels)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    ui::Window *window = ui::Application::shared().keyWindow();
    window->makeKeyAndVisible();
    ui::View *footer = login->tableView()->tableFooterView();
    ASSERT_TRUE(footer);
    const QColor grey = ui::Color::rgb(200, 200, 200);
    QList<ui::View *> lines;
    // The divider lines are found by their background colour among the footer's subviews, and
    // exactly two must match.
    for (ui::View *v : footer->subviews()) {
        if (v->backgroundColor() == grey)
            lines << v;
    }
    ASSERT_EQ(lines.size(), 2);
    // The window is grabbed in device pixels, so view geometry is scaled by the ratio to match.
    const QImage shot = window->grab().toImage();
    const double ratio = shot.devicePixelRatio();
    for (ui::View *line : lines) {
        // Position and size are scaled by the ratio; for example, at ratio 2 a 100×1 line at (20,
        // 300) covers 200×2 pixels from (40, 600).
        const QRect pixels(line->mapTo(window, QPoint(0, 0)) * ratio, line->size() * ratio);
        ASSERT_FALSE(pixels.isEmpty());
        // Past each end, three pixels of the screen's own background, as further out.
        const QColor background = shot.pixelColor(pixels.left() - 8, pixels.top());
        // Across each row of the line, from three pixels before its start to three past its end:
        // inside the line must be grey, and outside must match the background.
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left() - 3; x <= pixels.right() + 3; ++x) {
                const bool on = x >= pixels.left() && x <= pixels.right();
                EXPECT_EQ(shot.pixelColor(x, y).rgba(), (on ? grey : background).rgba()) << x << "," << y;
            }
        }
    }
}

} // namespace
