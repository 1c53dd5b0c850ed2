/*
 * Checks three room widgets loaded from their nibs: how the chat tab's title formats the viewer
 * count, what the segment bar shows for a room model and which of its events reach the delegate,
 * and the anchor pane's and stop view's labels and button codes. Each widget test passes an
 * ActionLog to setDelegate, feeds a LiveRoomModel wrapped by core::wrap into update, then reads
 * the subviews back and compares the gathered codes in order.
 */
#include "room/AnchorInfoView.h"
#include "room/MarlinSegmentControlView.h"
#include "room/StopPlayingView.h"
#include "tests/room/RoomFixture.h"

#include <QList>

using namespace roomtest;

namespace {

// Records what a widget reports.
class ActionLog : public QObject, public QRVViewActionProtocol {
public:
    // Appends in call order, so a test compares the whole sequence of codes, duplicates included;
    // the data is kept but no test checks it.
    void viewDidAction(ui::View *, qint64 code, const QVariant &data) override { codes << code; datas << data; }
    QList<qint64> codes;
    QVariantList datas;
};

} // namespace

TEST(UiRoomWidgets, ChatTitleCountsInTenThousands)
{
    // Magnitudes of 10000 and up are shown in tens of thousands with one decimal, so 15500 gives
    // 1.55, shown as 1.6W; smaller values and text that is not a number appear as given.
    const struct {
        const char *number;
        const char *title;
    } cases[] = {
        {"12345", "聊天(1.2W)"}, {"10000", "聊天(1.0W)"}, {"9999", "聊天(9999)"},  {"-9999", "聊天(-9999)"},
        {"-10000", "聊天(-1.0W)"}, {"0", "聊天(0)"},       {"15500", "聊天(1.6W)"}, {"abc", "聊天(abc)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarlinSegmentControlView::numberOfPeople(u(c.number)), u(c.title)) << c.number;
}

TEST(UiRoomWidgets, SegmentBarShowsTheRecordAndReportsChoicesOnly)
{
    auto *bar = QRVNibView::loadFromNib<MarlinSegmentControlView>();
    ASSERT_NE(bar, nullptr);
    ActionLog log;
    bar->setDelegate(&log);
    auto m = QSharedPointer<LiveRoomModel>::create();
    m->number = QStringLiteral("5");
    m->baseNumber = QStringLiteral("100");
    m->multipleNumber = QStringLiteral("3");
    m->relation = QStringLiteral("36");
    m->isRelation = QStringLiteral("1");
    bar->update(core::wrap(m));
    EXPECT_EQ(bar->segmentControl()->titles(), QStringList({u("聊天(115)"), u("主播")}));
    EXPECT_EQ(bar->praiseNumberLabel()->text(), QStringLiteral("36"));
    // An isRelation of "1" gives the blue count; changeFocusPeopleCount with "0" below turns it
    // orange.
    EXPECT_EQ(bar->praiseNumberLabel()->textColor(), QColor(59, 162, 239));
    // Compares only whether the images are null, so the next check makes sure the named image
    // exists and this is not two nulls agreeing.
    EXPECT_EQ(bar->praiseButton()->image().isNull(), ui::Image::named(QStringLiteral("subscribedTitle")).isNull());
    EXPECT_FALSE(ui::Image::named(QStringLiteral("subscribedTitle")).isNull());
    m->isRelation = QStringLiteral("0");
    bar->changeFocusPeopleCount(m);
    EXPECT_EQ(bar->praiseNumberLabel()->textColor(), QColor(255, 113, 50));

    // The program's own choice is silent; the viewer's is reported once per change.
    bar->changeSegmentIndex(1);
    EXPECT_TRUE(log.codes.isEmpty());
    bar->segmentControl()->tapSegment(1);
    // Segment 1 is already selected by changeSegmentIndex, so tapping it again is no change and
    // nothing is reported.
    EXPECT_TRUE(log.codes.isEmpty());
    bar->segmentControl()->tapSegment(0);
    bar->praiseButton()->sendActions(ui::ControlEvent::TouchUpInside);
    // Code 0 comes from the tap to segment 0 and code 2 from the praise button.
    EXPECT_EQ(log.codes, QList<qint64>({0, 2}));
    delete bar;
}

TEST(UiRoomWidgets, AnchorPaneAndStopViewReportTheirButtons)
{
    auto *anchor = QRVNibView::loadFromNib<AnchorInfoView>();
    auto *stop = QRVNibView::loadFromNib<StopPlayingView>();
    ASSERT_TRUE(anchor && stop);
    ActionLog log;
    anchor->setDelegate(&log);
    stop->setDelegate(&log);
    auto m = QSharedPointer<LiveRoomModel>::create();
    m->nickName = u("小鹿");
    m->gameName = u("王者荣耀");
    m->intro = u("<b>每晚八点</b>");
    anchor->update(core::wrap(m));
    EXPECT_EQ(anchor->nickNameLabel()->text(), u("小鹿"));
    const ui::StyledText game = anchor->gameNameLabel()->styledText();
    EXPECT_EQ(game.plainText(), u("正在直播:王者荣耀"));
    ASSERT_EQ(game.runs().size(), 2);
    // The grey run is the five-character prefix before the game name; the blue run is the name.
    EXPECT_EQ(game.runs()[0].text.size(), 5);
    EXPECT_EQ(game.runs()[0].color, QColor(141, 151, 158));
    EXPECT_EQ(game.runs()[1].color, QColor(61, 162, 239));
    EXPECT_EQ(anchor->introTextView()->text(), u("<b>每晚八点</b>")); // shown as typed, never as markup
    EXPECT_FALSE(anchor->headImage()->image().isNull());                // the placeholder

    anchor->shareButton()->sendActions(ui::ControlEvent::TouchUpInside);
    anchor->reportButton()->sendActions(ui::ControlEvent::TouchUpInside);
    stop->button()->sendActions(ui::ControlEvent::TouchUpInside);
    // All three views report to one log, so the codes appear in the order the buttons were
    // pressed: share, report, stop.
    EXPECT_EQ(log.codes, QList<qint64>({88, 888, 78}));
    delete anchor;
    delete stop;
}
