// Login against the local service: by phone and password, and through the WeChat and Weibo test
// apps with the outside services' requests answered by the service's OAuth fixtures.
#include "account/AccountTexts.h"
#include "account/ThirdLogin.h"
#include "platform/core/Bundle.h"
#include "tests/account/LoginTestSupport.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace logintest;

namespace {

// Runs the login screen tests against the local service. SetUp points both outside API hosts at
// the service's base URL, so the WeChat and Weibo requests reach its fixtures, and registers a new
// LoginListener with CurrentUserActionHelper. TearDown removes that listener before the fixture
// that owns it is destroyed.
class PeerLogin : public testsupport::ServiceSuite<LoginScreenTest> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        // The hosts are set before any login screen is shown, so every attempt in the test reads
        // the local service.
        core::Bundle::set(QStringLiteral("wechatApiHost"), service->baseUrl());
        core::Bundle::set(QStringLiteral("weiboApiHost"), service->baseUrl());
        // A new listener for each test starts with an empty users list, so the size checks count
        // only this test's logins.
        listener = std::make_unique<LoginListener>();
        CurrentUserActionHelper::shared().registerDelegate(listener.get());
    }
    void TearDown() override
    {
        CurrentUserActionHelper::shared().removeDelegate(listener.get());
        LoginScreenTest::TearDown();
    }
    // Waits for the attempt to end: the screen closed, or a tip other than the loader.
    bool waitForOutcome(LoginViewController *login)
    {
        // The screen can be deleted once a login succeeds. The QPointer then reads null, and the
        // HUD is not read from a dead controller.
        QPointer<LoginViewController> weak(login);
        // Ends when the screen is gone, or when the HUD shows a non-empty text other than the
        // logging-in loader. An empty text means no tip has appeared yet, so the wait goes on.
        return testsupport::waitUntil([&] {
            if (!loginShowing())
                return true;
            const QString text = weak ? hudText(weak) : QString();
            return !text.isEmpty() && text != account::kLoggingIn;
        });
    }
    // Parameters of the last request the service received on `path`.
    static QJsonObject lastRequest(const QString &path)
    {
        // Asks the service for its request log and turns the event loop through waitUntil until
        // the reply has finished.
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(service->baseUrl() + QStringLiteral("/test/requests"))));
        testsupport::waitUntil([reply] { return reply->isFinished(); });
        const QJsonArray all = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("requests")).toArray();
        reply->deleteLater();
        // Scans from the end, so the newest request on the path wins. If no request matches, the
        // result is an empty object, and the callers' lookups then give empty strings.
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all.at(i).toObject().value(QStringLiteral("path")).toString() == path)
                return all.at(i).toObject();
        }
        return {};
    }

    std::unique_ptr<LoginListener> listener;
};

TEST_F(PeerLogin, PhoneLoginWrongPasswordThenRight)
{
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    login->phoneNumTF()->setText(QStringLiteral("13800000001"));
    login->pwdTF()->setText(QStringLiteral("wrong-password"));
    login->loginButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(login), u("登录中..."));
    // The attempt object for a phone login is a PlatformLogin; right after the request is sent it
    // no longer holds the plain password.
    auto *attempt = dynamic_cast<PlatformLogin *>(login->loginObject().get());
    ASSERT_TRUE(attempt);
    EXPECT_FALSE(attempt->holdsPassword()) << "only the digest is kept once the request is out";
    ASSERT_TRUE(waitForOutcome(login));
    // A wrong password ends with the error tip. The screen stays open with both fields as typed,
    // and nobody is signed in or reported.
    EXPECT_EQ(hudText(login), u("用户名或密码错误"));
    EXPECT_TRUE(loginShowing());
    EXPECT_EQ(login->phoneNumTF()->text(), QStringLiteral("13800000001"));
    EXPECT_EQ(login->pwdTF()->text(), QStringLiteral("wrong-password"));
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
    EXPECT_TRUE(listener->users.isEmpty());

    login->pwdTF()->setText(QStringLiteral("velmora123"));
    // Return in the password field starts a new attempt, just as the login button does.
    login->pwdTF()->pressReturn();
    ASSERT_TRUE(waitForOutcome(login));
    // Success closes the screen, signs in with a token and reports exactly one user, whose uid
    // matches the current user.
    EXPECT_FALSE(loginShowing()) << "closed once, on success";
    ASSERT_TRUE(CurrentUserHelper::shared().isLogin());
    EXPECT_FALSE(CurrentUserHelper::shared().token().isEmpty());
    ASSERT_EQ(listener->users.size(), 1);
    EXPECT_EQ(listener->users.at(0)->uid, CurrentUserHelper::shared().uid());
    EXPECT_EQ(ui::NavigationBar::appearance().barTintColor, QColor(60, 162, 240));
}

TEST_F(PeerLogin, WeChatSignInEndToEnd)
{
    // The fake WeChat app answers with this code. Its answer is delivered on the next run-loop
    // turn, so the loader appears only after runLoopTurn.
    auto app = std::make_shared<sdk::FakeWeChatApp>();
    app->authCode = QStringLiteral("wx-auth-code-e2e");
    sdk::WXApi::setInstalledApp(app);
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    login->weChatButton()->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(hudText(login), QString()) << "no loader before WeChat answers";
    runLoopTurn();
    EXPECT_EQ(hudText(login), u("登录中..."));
    ASSERT_TRUE(waitForOutcome(login)) << hudText(login).toStdString();
    ASSERT_FALSE(loginShowing()) << hudText(login).toStdString();
    ASSERT_TRUE(CurrentUserHelper::shared().isLogin());
    EXPECT_EQ(CurrentUserHelper::shared().nickName(), u("微信用户e2e"));
    EXPECT_EQ(listener->users.size(), 1);
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);

    // What went to WeChat, and what reached the service's login by outside account.
    const QJsonObject token = lastRequest(QStringLiteral("/sns/oauth2/access_token")).value(QStringLiteral("query")).toObject();
    EXPECT_EQ(token.value(QStringLiteral("appid")).toString(), QStringLiteral("wx5e3a91c07d42b8f6"));
    EXPECT_EQ(token.value(QStringLiteral("code")).toString(), QStringLiteral("wx-auth-code-e2e"));
    EXPECT_EQ(token.value(QStringLiteral("grant_type")).toString(), QStringLiteral("authorization_code"));
    // The service's outside-account login gets type "1" for WeChat and "2" for Weibo, the
    // profile's sex and the outside user id; no birthday is sent for WeChat.
    const QJsonObject band = lastRequest(QStringLiteral("/mobile/settings/userband.html")).value(QStringLiteral("params")).toObject();
    EXPECT_EQ(band.value(QStringLiteral("type")).toString(), QStringLiteral("1"));
    EXPECT_EQ(band.value(QStringLiteral("sex")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(band.value(QStringLiteral("id")).toString().startsWith(QStringLiteral("oWx")));
    EXPECT_FALSE(band.contains(QStringLiteral("birthday")));
}

TEST_F(PeerLogin, WeiboSignInEndToEnd)
{
    auto app = std::make_shared<sdk::FakeWeiboApp>();
    sdk::WeiboSDK::setInstalledApp(app);
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    login->weiboButton()->sendActions(ui::ControlEvent::TouchUpInside);
    runLoopTurn();
    EXPECT_EQ(hudText(login), u("登录中..."));
    ASSERT_TRUE(waitForOutcome(login));
    ASSERT_FALSE(loginShowing()) << hudText(login).toStdString();
    EXPECT_EQ(CurrentUserHelper::shared().nickName(), u("微博小鲸"));
    const QJsonObject band = lastRequest(QStringLiteral("/mobile/settings/userband.html")).value(QStringLiteral("params")).toObject();
    EXPECT_EQ(band.value(QStringLiteral("type")).toString(), QStringLiteral("2"));
    EXPECT_EQ(band.value(QStringLiteral("id")).toString(), QStringLiteral("5823016147"));
    // The Weibo profile's gender "f" is sent to the service as sex "2".
    EXPECT_EQ(band.value(QStringLiteral("sex")).toString(), QStringLiteral("2")) << "gender f";
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
}

TEST_F(PeerLogin, OutsideServiceRefusalsEndTheAttemptWithTheirText)
{
    auto wx = std::make_shared<sdk::FakeWeChatApp>();
    auto wb = std::make_shared<sdk::FakeWeiboApp>();
    sdk::WXApi::setInstalledApp(wx);
    sdk::WeiboSDK::setInstalledApp(wb);
    LoginViewController *login = presentLogin();
    ASSERT_TRUE(login);
    // Each case breaks one step of an outside service's answer. The attempt must end with that
    // service's own error text and leave the screen open, and no case may sign anyone in.
    const struct {
        std::function<void()> arrange;
        bool wechat;
        const char *tip;
    } cases[] = {
        {[&] { wx->authCode = QStringLiteral("forged-code"); }, true, "invalid code"},
        // The secret comes from the configuration: a wrong one is refused by WeChat.
        {[&] {
             wx->authCode = QStringLiteral("wx-auth-code-secret");
             core::Bundle::set(QStringLiteral("wechatAppSecret"), QStringLiteral("00000000000000000000000000000000"));
         },
         true, "invalid appsecret"},
        {[&] { wb->accessToken = QStringLiteral("2.00expired"); }, false, "invalid_access_token"},
    };
    for (const auto &c : cases) {
        c.arrange();
        // Clears the previous case's tip. Without this, waitForOutcome would end at once on the
        // old text.
        QRVUIViewControllerCategory::hiddenProgress(login);
        // The attempt is started through didActionLogin with the button's tag, which skips the
        // button itself.
        login->didActionLogin(c.wechat ? LoginViewController::TagWeChat : LoginViewController::TagWeibo);
        runLoopTurn();
        ASSERT_TRUE(waitForOutcome(login));
        EXPECT_EQ(hudText(login), u(c.tip));
        EXPECT_TRUE(loginShowing());
        EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
    }
    EXPECT_FALSE(CurrentUserHelper::shared().isLogin());
}

} // namespace
