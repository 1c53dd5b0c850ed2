// The URL-callback dispatcher: which waiting object an opened URL reaches.
#include "account/HandleOpenURLHelper.h"

#include <gtest/gtest.h>

namespace {

// Records every URL it is offered and returns a fixed answer, so tests can see both who was asked
// and what it said.
class Handler : public HandleOpenURLDelegate {
public:
    Handler(QString key, bool answer) : key(std::move(key)), answer(answer) {}
    bool handleOpenURL(const QUrl &url) override
    {
        urls.append(url);
        return answer;
    }
    QString getKey() const override { return key; }
    QString key;
    bool answer;
    QList<QUrl> urls;
};

class HandleOpenURL : public testing::Test {
protected:
    // The dispatcher is a shared singleton, so clearing it before and after each test keeps
    // handlers from leaking between tests.
    void SetUp() override { HandleOpenURLHelper::shared().removeAll(); }
    void TearDown() override { HandleOpenURLHelper::shared().removeAll(); }
    HandleOpenURLHelper &d = HandleOpenURLHelper::shared();
};

// Dispatch matches on the whole scheme, without regard to case. A scheme that only starts with a
// key, or a key that appears only in the host, reaches no one.
TEST_F(HandleOpenURL, SchemeMustEqualTheKeyNotJustBeginWithIt)
{
    auto wx = std::make_shared<Handler>(QStringLiteral("wx5e3a91c07d42b8f6"), true);
    auto wb = std::make_shared<Handler>(QStringLiteral("wb574016283"), true);
    d.addHandleDelegate(wx);
    d.addHandleDelegate(wb);
    const struct {
        const char *url;
        Handler *reaches;
    } cases[] = {
        {"wx5e3a91c07d42b8f6://oauth?code=1&state=s", wx.get()},
        {"WX5E3A91C07D42B8F6://oauth?code=1", wx.get()}, // schemes ignore case
        {"wb574016283://response?type=authorize&statusCode=0", wb.get()},
        {"wx5e3a91c07d42b8f6evil://oauth?code=1", nullptr}, // the key is only a prefix of the scheme
        {"wb5740162830://response", nullptr},
        {"https://wx5e3a91c07d42b8f6.example/oauth", nullptr},
        {"velmora://www.velmora.tv/live/abc", nullptr},
        {"not a url at all", nullptr},
    };
    // Counts taken before each case let every row check exactly one delivery, or none, on its own.
    for (const auto &c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        const qsizetype wxBefore = wx->urls.size(), wbBefore = wb->urls.size();
        // Both handlers here answer true, so the result is true exactly when some handler received
        // the URL.
        EXPECT_EQ(d.handleOpenURL(url), c.reaches != nullptr) << c.url;
        EXPECT_EQ(wx->urls.size() - wxBefore, c.reaches == wx.get() ? 1 : 0) << c.url;
        EXPECT_EQ(wb->urls.size() - wbBefore, c.reaches == wb.get() ? 1 : 0) << c.url;
    }
}

// Among several handlers with the same key, only the one added first is asked. Its false becomes
// the result, and the later handler is never tried. A handler with an empty key matches no scheme.
TEST_F(HandleOpenURL, EarlierHandlerOfAKeyWinsEvenWhenItDeclines)
{
    auto first = std::make_shared<Handler>(QStringLiteral("wb574016283"), false);
    auto second = std::make_shared<Handler>(QStringLiteral("wb574016283"), true);
    auto none = std::make_shared<Handler>(QString(), true);
    d.addHandleDelegate(none);
    d.addHandleDelegate(first);
    d.addHandleDelegate(second);
    EXPECT_FALSE(d.handleOpenURL(QUrl(QStringLiteral("wb574016283://response?type=authorize"))));
    EXPECT_EQ(first->urls.size(), 1);
    EXPECT_TRUE(second->urls.isEmpty());
    EXPECT_TRUE(none->urls.isEmpty());
}

TEST_F(HandleOpenURL, NewAttemptReplacesEveryHandlerOfItsKey)
{
    auto stale = std::make_shared<Handler>(QStringLiteral("wx5e3a91c07d42b8f6"), true);
    auto other = std::make_shared<Handler>(QStringLiteral("wb574016283"), true);
    auto fresh = std::make_shared<Handler>(QStringLiteral("wx5e3a91c07d42b8f6"), true);
    d.addHandleDelegate(stale);
    d.addHandleDelegate(stale);
    d.addHandleDelegate(other);
    // Replacing drops every handler with the same key, including the twice-added stale one.
    // Handlers with other keys stay, so two remain: other and fresh.
    d.replaceHandleDelegate(fresh);
    EXPECT_FALSE(d.contains(stale.get()));
    EXPECT_TRUE(d.contains(other.get()));
    EXPECT_EQ(d.count(), 2);
    EXPECT_TRUE(d.handleOpenURL(QUrl(QStringLiteral("wx5e3a91c07d42b8f6://oauth?code=1"))));
    EXPECT_EQ(fresh->urls.size(), 1);
    EXPECT_TRUE(stale->urls.isEmpty());
    // Removing drops every occurrence; the list keeps handlers alive only while they wait.
    d.addHandleDelegate(fresh);
    d.removeHandleDelegate(fresh.get());
    EXPECT_FALSE(d.contains(fresh.get()));
    std::weak_ptr<Handler> gone = other;
    // The dispatcher holds its own strong reference, so releasing the test's pointer does not free
    // the handler; only removeAll does.
    other.reset();
    EXPECT_FALSE(gone.expired());
    d.removeAll();
    EXPECT_TRUE(gone.expired());
}

} // namespace
