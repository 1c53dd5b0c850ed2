/*
 * Tests how the shared ChatAttributedHelper turns chat messages, gifts and system notices into
 * ui::StyledText runs, each run carrying text, colour, font or an image. Own lines depend on the
 * shared CurrentUserHelper login and on the room's identity, so the fixture logs in per test and
 * logs out in TearDown. One test renders the lines to a 2x image and counts pixels of each
 * expected colour per line band. The last tests cover ChatMsg::foldLineBreaks and the cap on
 * breaks in a received line.
 */
#include "app/models/LiveModels.h"
#include "app/user/CurrentUserHelper.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/ChatModels.h"
#include "liveroom/GiftIds.h"
#include "platform/ui/Style.h"
#include "tests/support/TestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using Run = ui::StyledText::Run;

QColor rgb(int r, int g, int b) { return ui::Color::rgb(r, g, b); }
// A picture run has no text and a non-null image equal to the named one; the null check keeps two
// missing images from matching.
bool isPicture(const Run &r, const char *name)
{
    return r.text.isEmpty() && !r.image.isNull() && r.image == ui::Image::named(QString::fromLatin1(name));
}

class UiChatLines : public testing::Test {
protected:
    // The login is process-wide, so a user left logged in would turn later lines into own lines.
    void TearDown() override
    {
        if (CurrentUserHelper::shared().isLogin())
            CurrentUserHelper::shared().logout();
    }
    void logIn(const QString &uid)
    {
        auto user = QSharedPointer<CurrentUserInfo>::create();
        user->uid = uid;
        user->token = QStringLiteral("t");
        user->nickName = QStringLiteral("Fox");
        // Logs in with a null first argument, which these tests use as a plain login.
        CurrentUserHelper::shared().login(nullptr, user);
    }
    // A reference to the process-wide helper, shared by every test in the fixture.
    ChatAttributedHelper &h = ChatAttributedHelper::shared();
};

TEST_F(UiChatLines, ChatLinesColourNameAndTextAndCarryTheBadge)
{
    ChatMsg other(1, QStringLiteral("hi[0x1f604]"), QString());
    other.name = QStringLiteral("Cat");
    other.fromid = QStringLiteral("456");
    other.identity = 1;
    // Another sender with identity 1 and no room: badge, then the grey name with a colon at size
    // 14, then the dark text with the [0x1f604] escape turned into its emoji.
    const auto line = h.chatMsgSendMessage(other, nullptr);
    ASSERT_EQ(line.runs().size(), 3);
    EXPECT_TRUE(isPicture(line.runs()[0], "chat_anchorSay"));
    EXPECT_EQ(line.runs()[1].text, QStringLiteral("Cat:"));
    EXPECT_EQ(line.runs()[1].color, rgb(141, 151, 158));
    EXPECT_EQ(ui::Font::size(*line.runs()[1].font), 14);
    EXPECT_EQ(line.runs()[2].text, QStringLiteral("hi😄"));
    EXPECT_EQ(line.runs()[2].color, rgb(41, 47, 53));

    // Our own line: our colour, and our role in this room whatever the message says.
    logIn(QStringLiteral("123"));
    LiveRoomModel room;
    room.uIdentity = QStringLiteral("2");
    ChatMsg mine(1, QStringLiteral("yo"), QString());
    mine.name = QStringLiteral("Fox");
    mine.fromid = QStringLiteral("123");
    mine.identity = 4;
    // The sender id matches the logged-in uid, so the line takes the blue own colour, and the
    // badge follows the room's uIdentity "2" rather than the message's identity 4.
    const auto own = h.chatMsgSendMessage(mine, &room);
    ASSERT_EQ(own.runs().size(), 3);
    EXPECT_TRUE(isPicture(own.runs()[0], "chat_adminSay"));
    EXPECT_EQ(own.runs()[1].color, rgb(59, 162, 239));
    EXPECT_EQ(own.runs()[2].color, rgb(59, 162, 239));
    room.uIdentity = QStringLiteral("0");
    // With uIdentity "0" the own line has no badge, only name and text.
    EXPECT_EQ(h.chatMsgSendMessage(mine, &room).runs().size(), 2); // no badge
}

TEST_F(UiChatLines, GiftAndSystemLinesUseTheGiftList)
{
    ASSERT_TRUE(h.hasGiftID(kFlowerGiftId));
    EXPECT_FALSE(h.hasGiftID(QString()));
    // giftId returns the gift's entry as a map; the day ticket's "enum" is expected to be 4.
    EXPECT_EQ(h.giftId(kDayTicketGiftId)->value(QStringLiteral("enum")).toInt(), 4);

    GiftModel gift;
    gift.sendName = QStringLiteral("Ann");
    gift.giftId = kFlowerGiftId;
    gift.giftNum = 3;
    // Four runs: giver in orange, the middle words in dark grey, count plus gift name in 0xEE475F,
    // then the gift picture.
    const auto line = h.giftWithAttribute(gift);
    ASSERT_EQ(line.runs().size(), 4);
    EXPECT_EQ(line.runs()[0].text, QStringLiteral("Ann"));
    EXPECT_EQ(line.runs()[0].color, rgb(255, 113, 50));
    EXPECT_EQ(line.runs()[1].text, QStringLiteral(" 赠送给主播 "));
    EXPECT_EQ(line.runs()[1].color, rgb(41, 47, 53));
    EXPECT_EQ(line.runs()[2].text, QStringLiteral("3鲜花"));
    EXPECT_EQ(line.runs()[2].color, ui::Color::hex(0xEE475F));
    EXPECT_TRUE(isPicture(line.runs()[3], "gift_flower"));
    EXPECT_EQ(h.giftStringWithID(kFlowerGiftId, QStringLiteral("3")), QStringLiteral("3鲜花"));

    // An unknown id falls back to a single orange run of the count and a generic gift word, and
    // giftStringWithID gives the same text.
    const auto unknown = h.giftAttributedWithID(QStringLiteral("nope"), QStringLiteral("3"));
    ASSERT_EQ(unknown.runs().size(), 1);
    EXPECT_EQ(unknown.runs()[0].text, QStringLiteral("3个礼物"));
    EXPECT_EQ(unknown.runs()[0].color, rgb(255, 113, 50));
    EXPECT_EQ(h.giftStringWithID(QStringLiteral("nope"), QStringLiteral("3")), QStringLiteral("3个礼物"));

    // Type 2 with a gift id: notice icon, red text, gift picture. Type 1 uses the mute icon and no
    // picture; type 3 or empty text gives an empty line.
    const auto prize = h.systemMessige(QStringLiteral("恭喜 Ann 获得鲜花"), 2, kFlowerGiftId);
    ASSERT_EQ(prize.runs().size(), 3);
    EXPECT_TRUE(isPicture(prize.runs()[0], "SMessige"));
    EXPECT_EQ(prize.runs()[1].color, rgb(231, 31, 7));
    EXPECT_TRUE(isPicture(prize.runs()[2], "gift_flower"));
    const auto mute = h.systemMessige(QStringLiteral("Boss将 Ann 禁言10分钟"), 1, QString());
    ASSERT_EQ(mute.runs().size(), 2);
    EXPECT_TRUE(isPicture(mute.runs()[0], "dangerousTalk"));
    EXPECT_TRUE(h.systemMessige(QStringLiteral("x"), 3, QString()).isEmpty());
    EXPECT_TRUE(h.systemMessige(QString(), 1, QString()).isEmpty());

    // A missing picture is an attachment without an image.
    const auto missing = h.returnImage(QStringLiteral("no-such-image"));
    ASSERT_EQ(missing.runs().size(), 1);
    EXPECT_TRUE(missing.runs()[0].image.isNull());
    // Pins the rect that smartRect gives for a 20x10 size: same width and height, x 0, y -7.6.
    EXPECT_EQ(ChatAttributedHelper::smartRect(QSizeF(20, 10)), QRectF(0, -7.6, 20, 10));
}

// Draws a few chat lines to velmora-chat-lines.png (testsupport::imagePath) for a look by eye.
TEST_F(UiChatLines, RendersLinesToAnImage)
{
    logIn(QStringLiteral("123"));
    LiveRoomModel room;
    room.uIdentity = QStringLiteral("2");
    ChatMsg other(1, QStringLiteral("主播好厉害[0x1f604][0x1f44d][0x1f3fd]"), QString());
    other.name = QStringLiteral("Cat");
    other.fromid = QStringLiteral("456");
    other.identity = 1;
    ChatMsg mine(1, QStringLiteral("谢谢[0x02764]"), QString());
    mine.name = QStringLiteral("Fox");
    mine.fromid = QStringLiteral("123");
    GiftModel gift;
    gift.sendName = QStringLiteral("Ann");
    gift.giftId = kFlowerGiftId;
    gift.giftNum = 5;
    const QList<ui::StyledText> lines = {
        h.chatMsgSendMessage(other, &room), h.chatMsgSendMessage(mine, &room), h.giftWithAttribute(gift),
        h.systemMessige(QStringLiteral("Boss将 Ann 禁言10分钟"), 1, QString()),
        h.systemMessige(QStringLiteral("恭喜 Ann 观看获得虾米"), 2, kMarlinFoodGiftId)};

    // At device pixel ratio 2 each 40-point row becomes 80 pixels, so line i fills rows 80*i up to
    // 80*i+79 of the 750-wide canvas.
    QImage canvas(375 * 2, 40 * 2 * lines.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(QColor(230, 230, 230));
    QPainter painter(&canvas);
    for (int i = 0; i < lines.size(); ++i) {
        ui::Label label;
        label.setFrame(QRectF(0, 0, 365, 40));
        // Zero lines lets a label wrap onto as many rows as it needs inside its 40-point frame.
        label.setNumberOfLines(0);
        label.setStyledText(lines[i]);
        // Each label is drawn 5 points in, on its own 40-point row.
        label.render(&painter, QPoint(5, 40 * i));
    }
    painter.end();
    const QString path = testsupport::imagePath(QStringLiteral("velmora-chat-lines.png"));
    ASSERT_TRUE(canvas.save(path));
    // Each line shows its parts in their own colours (pixels of each colour in the line's band).
    auto pixelsOf = [&](int line, const QColor &colour) {
        int n = 0;
        // Counts in device pixels, one 80-row band per line.
        for (int y = 80 * line; y < 80 * (line + 1); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QColor c = canvas.pixelColor(x, y);
                // Allows 20 per channel either way, so anti-aliased edges of the glyphs still
                // count.
                n += std::abs(c.red() - colour.red()) <= 20 && std::abs(c.green() - colour.green()) <= 20 &&
                     std::abs(c.blue() - colour.blue()) <= 20;
            }
        }
        return n;
    };
    const struct {
        int line;
        QColor colour;
        const char *what;
    } parts[] = {
        {0, QColor(141, 151, 158), "another sender's name"},
        {0, QColor(41, 47, 53), "another sender's text"},
        {1, QColor(59, 162, 239), "the viewer's own line"},
        {2, QColor(255, 113, 50), "the giver's name"},
        {2, QColor(41, 47, 53), "the gift line's middle part"},
        {3, QColor(231, 31, 7), "the mute notice"},
        {4, QColor(231, 31, 7), "the prize notice"},
    };
    // More than 20 matching pixels means the part was drawn in that colour on that line.
    for (const auto &p : parts)
        EXPECT_GT(pixelsOf(p.line, p.colour), 20) << p.what;
    // Colours stay on their own lines: the viewer's blue is nowhere else, nor the notice red.
    EXPECT_LT(pixelsOf(0, QColor(59, 162, 239)), 5);
    EXPECT_LT(pixelsOf(1, QColor(41, 47, 53)), 5);
    EXPECT_LT(pixelsOf(1, QColor(231, 31, 7)), 5);
}

TEST(ChatLineBreaks, RunsFoldAndOnlyAFewBreaksStay)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("no breaks"), QStringLiteral("no breaks")},
        {QStringLiteral("a\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a\n\n \r\n\t\nb"), QStringLiteral("a\nb")},
        {QStringLiteral("a \u2028\u2029\u0085\v\f b"), QStringLiteral("a\nb")},
        {QStringLiteral("1\n2\n3\n4\n5\n6"), QStringLiteral("1\n2\n3\n4 5 6")},
        {QStringLiteral("\n\n\nx"), QStringLiteral("\nx")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMsg::foldLineBreaks(c.in), c.out) << c.in.toStdString();
    // A limit of 0 turns every break into a space.
    EXPECT_EQ(ChatMsg::foldLineBreaks(QStringLiteral("a\nb\nc"), 0), QStringLiteral("a b c"));
}

TEST_F(UiChatLines, AReceivedLineStaysAFewRowsTall)
{
    // 500 characters with 250 breaks, from the body, an escaped break, and the sender's name.
    ChatMsg tall(1, QStringLiteral("a\n").repeated(240) + QStringLiteral("b[0x0000a]").repeated(10), QString());
    tall.name = QStringLiteral("Eve\n\n\nEve");
    tall.fromid = QStringLiteral("666");
    const auto line = h.chatMsgSendMessage(tall, nullptr);
    ASSERT_EQ(line.runs().size(), 2);
    // Breaks in the sender's name fold to a single space each run, so the three become one.
    EXPECT_EQ(line.runs()[0].text, QStringLiteral("Eve Eve:"));
    EXPECT_EQ(line.runs()[1].text.count(QLatin1Char('\n')), ChatMsg::kMaxLineBreaks);
    // formatContent gives the same capped text that the line shows.
    EXPECT_EQ(tall.formatContent(), line.runs()[1].text);
}

} // namespace
