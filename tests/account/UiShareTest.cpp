// The share panel and the share objects through the WeChat and Weibo test apps: targets, the
// missing-app tip, the payload, the link with escaped values, and the apps' answers.
#include "account/AccountTexts.h"
#include "account/FormTexts.h"
#include "account/ShareControlView.h"
#include "app/models/LiveModels.h"
#include "platform/core/Bundle.h"
#include "tests/account/LoginTestSupport.h"

#include <QUrlQuery>

using namespace logintest;

namespace {

// Fixture for the share tests. SetUp gives every test an API host and one room record. The panel
// is handed this same shared room, so a later edit to `room` in a test shows up in what the panel
// builds.
class UiShare : public LoginScreenTest {
protected:
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        // The link's scheme-less authority comes from this value: the first test expects
        // `link.authority()` to be exactly "api.example.test:8080".
        core::Bundle::set(QStringLiteral("apiHost"), QStringLiteral("api.example.test:8080"));
        room = QSharedPointer<LiveRoomModel>::create();
        room->roomid = QStringLiteral("00000000000000000000000000000042");
        room->name = QStringLiteral("王者峡谷夜间上分");
        // The nickname is placed inside the share description. The Weibo test clears it and
        // expects the text to close up around the empty name.
        room->nickName = QStringLiteral("阿狸");
    }
    // The panel is built over the full bounds of the root view, with `root` as its owner. Callers
    // hold the result in a `QPointer` because closing a panel may delete it, and the pointer then
    // reads null.
    ShareControlView *openPanel()
    {
        return ShareControlView::loadFromNibWtihFrame(root->view()->bounds(), root, room);
    }
    // The ids that the share objects must register with their apps are read from the bundle under
    // the account keys, so the tests compare against these rather than against literals.
    static QString appId() { return core::Bundle::value(account::kWXAppIdKey); }
    static QString appKey() { return core::Bundle::value(account::kWBAppKeyKey); }

    // The share record the panel shows. Resetting it before `openPanel` gives a panel with no
    // room.
    QSharedPointer<LiveRoomModel> room;
};

// While signed out, the link holds `type`, `objectId` and `ostype` but no `id`. After sign-in it
// gains the uid. In both cases every value goes into the query escaped.
TEST_F(UiShare, LinkCarriesTheRoomAndTheSignedInUserWithValuesEscaped)
{
    QPointer<ShareControlView> panel = openPanel();
    ASSERT_TRUE(panel);
    QUrl link(panel->whatUrl());
    EXPECT_EQ(link.scheme(), QStringLiteral("http"));
    EXPECT_EQ(link.authority(), QStringLiteral("api.example.test:8080"));
    EXPECT_EQ(link.path(), QStringLiteral("/mobile/settings/share.html"));
    QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("type")), QStringLiteral("2"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("objectId")), room->roomid);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ostype")), QStringLiteral("2"));
    // The fixture starts signed out, so the user parameter must be absent rather than present and
    // empty.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("id"))) << "logged out: no user id";

    // A room id and a uid that would break the link are escaped, not spliced in.
    room->roomid = QStringLiteral("a&type=9#x");
    // The uid holds a space, a slash and an ampersand. Unescaped, the "&" would start a new query
    // item.
    auto user = QSharedPointer<CurrentUserInfo>::create();
    user->uid = QStringLiteral("7 7/&");
    user->token = QStringLiteral("tok");
    // Signing in changes the next `whatUrl()` result without reopening the panel, so the link is
    // built on each call and is not cached.
    CurrentUserHelper::shared().login(nullptr, user);
    const QString text = panel->whatUrl();
    // A raw "#" from the room id would cut the query off as a fragment. Its absence, together with
    // a single `type` value of "2", shows that "a&type=9#x" stayed one escaped value.
    EXPECT_FALSE(text.contains(QLatin1Char('#')));
    query = QUrlQuery(QUrl(text));
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("type")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(query.queryItemValue(QStringLiteral("objectId"), QUrl::FullyDecoded), QStringLiteral("a&type=9#x"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("7 7/&"));
    // The user's token must never enter a shareable link, even while the user is signed in.
    EXPECT_FALSE(text.contains(QStringLiteral("tok")));

    // Both the fixture's reference and the panel's own model are dropped. With no room left to
    // describe, the link is an empty string.
    room.reset();
    panel->model.reset();
    EXPECT_EQ(panel->whatUrl(), QString());
}

// Each WX target tag is paired with the scene its request must carry. Each pass opens a fresh
// panel and taps one target.
TEST_F(UiShare, WeChatTargetsSendAWebPageToTheirSceneAndCloseAtOnce)
{
    auto app = std::make_shared<sdk::FakeWeChatApp>();
    sdk::WXApi::setInstalledApp(app);
    const struct {
        int tag;
        int scene;
    } targets[] = {{account::kShareTagWXSession, sdk::WXSceneSession}, {account::kShareTagWXTimeline, sdk::WXSceneTimeline}};
    for (const auto &t : targets) {
        QPointer<ShareControlView> panel = openPanel();
        ASSERT_TRUE(panel);
        const QString link = panel->whatUrl();
        panel->buttonWithTag(t.tag)->sendActions(ui::ControlEvent::TouchUpInside);
        // "Closed" accepts either outcome: the panel was deleted (the `QPointer` is null) or it
        // was detached from its superview.
        EXPECT_TRUE(!panel || !panel->superview()) << "closed at once";
        ASSERT_FALSE(app->messageRequests.isEmpty());
        // `takeLast` removes the request from the app's list. The second pass therefore reads only
        // the request its own tap produced.
        const sdk::SendMessageToWXReq req = app->messageRequests.takeLast();
        EXPECT_EQ(req.scene, t.scene);
        EXPECT_FALSE(req.bText);
        EXPECT_EQ(req.message.title, room->name);
        EXPECT_EQ(req.message.description, u("屌炸天啊，阿狸的操作好溜，比电影还好看，你也快来看一下吧~"));
        EXPECT_EQ(req.message.mediaTagName, QStringLiteral("WECHAT_TAG_JUMP_SHOWRANK"));
        ASSERT_TRUE(req.message.mediaObject.has_value());
        // The web page shared is exactly the link the panel reports, read before the tap.
        EXPECT_EQ(req.message.mediaObject->webpageUrl, link);
        EXPECT_FALSE(req.message.thumbImage.isNull());
        EXPECT_EQ(sdk::WXApi::registeredAppId(), appId());

        // The app's answer comes back through the dispatcher; the share object leaves it.
        EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1);
        runLoopTurn();
        EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
    }
}

// No Weibo app is installed in this test. The tap must leave the panel in place, show the tip on
// the root's HUD and register nothing with the URL dispatcher.
TEST_F(UiShare, WeiboWithoutTheAppShowsTheTipAndKeepsThePanel)
{
    QPointer<ShareControlView> panel = openPanel();
    ASSERT_TRUE(panel);
    panel->buttonWithTag(account::kShareTagWeibo)->sendActions(ui::ControlEvent::TouchUpInside);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->superview());
    EXPECT_EQ(hudText(root), u("当前设备没有安装微博"));
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0) << "nothing sent, nothing waiting";
}

// The Weibo text is the link, the room name and the description, joined by newlines. With the
// nickname cleared, the description keeps its surrounding words with nothing between them.
TEST_F(UiShare, WeiboSendsLinkTitleAndTextWithThePicture)
{
    auto app = std::make_shared<sdk::FakeWeiboApp>();
    sdk::WeiboSDK::setInstalledApp(app);
    room->nickName.clear();
    QPointer<ShareControlView> panel = openPanel();
    ASSERT_TRUE(panel);
    const QString link = panel->whatUrl();
    panel->buttonWithTag(account::kShareTagWeibo)->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(!panel || !panel->superview());
    // Exactly one request is expected, so `first()` is the one this tap sent.
    ASSERT_EQ(app->messageRequests.size(), 1);
    const sdk::WBSendMessageToWeiboRequest &req = app->messageRequests.first();
    EXPECT_EQ(req.message.text,
              link + QLatin1Char('\n') + room->name + QLatin1Char('\n') + u("屌炸天啊，的操作好溜，比电影还好看，你也快来看一下吧~"));
    ASSERT_TRUE(req.message.imageObject.has_value());
    // The picture is attached as PNG bytes, which begin with the PNG file signature.
    EXPECT_TRUE(req.message.imageObject->imageData.startsWith("\x89PNG"));
    EXPECT_EQ(req.userInfo.value(QStringLiteral("ShareMessageFrom")).toString(), QStringLiteral("ChatRootViewController"));
    EXPECT_EQ(req.userInfo.value(QStringLiteral("Other_Info_1")).toInt(), 123);
    EXPECT_EQ(sdk::WeiboSDK::registeredAppKey(), appKey());

    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 1);
    runLoopTurn();
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
}

// `shareFactory` maps a target tag to a share object, and an unknown tag yields null. Each object
// it does create registers with the URL dispatcher; the null result adds nothing, so the count is
// two.
TEST_F(UiShare, ShareObjectsTakeOnlyTheirOwnCallbacks)
{
    auto wx = ShareAPI::shareFactory(account::kShareTagWXTimeline, nullptr);
    ASSERT_TRUE(wx);
    EXPECT_EQ(wx->getKey(), appId());
    // The timeline tag gives scene 1 on the WX share object, the same value the WX test expects
    // for the timeline target.
    EXPECT_EQ(dynamic_cast<WXShare *>(wx.get())->shareScene(), 1);
    EXPECT_EQ(ShareAPI::shareFactory(99999, nullptr), nullptr);
    auto wb = ShareAPI::shareFactory(account::kShareTagWeibo, nullptr);
    // The Weibo object's key is the app key with a "wb" prefix. The WX key is the plain app id.
    EXPECT_EQ(wb->getKey(), QStringLiteral("wb") + appKey());
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 2);

    // A URL of neither app is answered no, and both keep waiting.
    EXPECT_FALSE(HandleOpenURLHelper::shared().handleOpenURL(QUrl(QStringLiteral("velmora://x"))));
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 2);
    // The app key is registered when a share starts, before its answer can come back.
    sdk::WeiboSDK::registerApp(appKey());
    // A Weibo send-response URL is taken by the Weibo object alone. It leaves the dispatcher while
    // the WX object stays registered.
    EXPECT_TRUE(HandleOpenURLHelper::shared().handleOpenURL(sdk::WeiboSDK::sendMessageResponseURL(appKey(), 0)));
    EXPECT_FALSE(HandleOpenURLHelper::shared().contains(wb.get()));
    EXPECT_TRUE(HandleOpenURLHelper::shared().contains(wx.get()));

    // A payload without a picture shares nothing.
    auto app = std::make_shared<sdk::FakeWeChatApp>();
    sdk::WXApi::setInstalledApp(app);
    auto payload = QSharedPointer<ShareModel>::create();
    payload->url = QStringLiteral("http://example.test/");
    // With the WX app installed, a payload that has a URL but no picture is dropped, and so is a
    // null payload. No request reaches the app.
    wx->share(payload);
    wx->share(nullptr);
    EXPECT_TRUE(app->messageRequests.isEmpty());
}

// The panel is attached to the root view with its sheet at offset 0 and flush with the panel's
// bottom edge.
TEST_F(UiShare, PanelSlidesUpAndATapOutsideSlidesItAway)
{
    QPointer<ShareControlView> panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->superview(), root->view());
    EXPECT_EQ(panel->sheetOffset(), 0);
    EXPECT_EQ(panel->shareView()->frame().bottom(), panel->bounds().bottom());

    // A tap on the backdrop starts the slide-away at once (offset 80). The panel stays attached
    // until the scheduler has run the slide for 0.5 s.
    panel->shareFatherView()->sendTap();
    EXPECT_EQ(panel->sheetOffset(), 80);
    EXPECT_TRUE(panel->superview()) << "removed when the slide ends";
    core::Scheduler::shared().advance(0.5);
    EXPECT_TRUE(!panel || !panel->superview());

    // Without a room record a target does nothing and the panel stays.
    room.reset();
    // No room record is set, so the session target has nothing to share. The panel stays and
    // nothing waits in the dispatcher.
    panel = openPanel();
    panel->buttonWithTag(account::kShareTagWXSession)->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(panel && panel->superview());
    EXPECT_EQ(HandleOpenURLHelper::shared().count(), 0);
}

} // namespace
