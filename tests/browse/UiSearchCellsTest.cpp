// The search screen's hot-word row: button placement, wrapping, row height and the reports.
#include "BrowseFixture.h"

#include "app/models/LiveModels.h"
#include "browse/SearchCells.h"
#include "platform/core/Variant.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <cmath>

namespace {

// Wraps each name in its own SearchHotModel, in order, giving the list shape that the cell's
// update and cellHeightForData take.
QVariantList words(const QStringList &names)
{
    QVariantList out;
    for (const QString &n : names) {
        auto m = QSharedPointer<SearchHotModel>::create();
        m->name = n;
        out << core::wrap(m);
    }
    return out;
}

// The button width the layout should give a title: its text size at font size 14 plus 20 points of
// padding.
double widthOf(const QString &text) { return HotNameViewCell::getSizeByString(text, 14).width() + 20; }

// A word whose button is about `w` points wide.
QString wordOfWidth(double w)
{
    // Adds one "a" at a time for as long as the button still fits within w, so the result is the
    // widest such word.
    QString s;
    while (widthOf(s + QStringLiteral("a")) <= w)
        s += QStringLiteral("a");
    return s;
}

} // namespace

using UiSearchCells = BrowseFixture;

TEST_F(UiSearchCells, HotWordsWrapBeforeTheRightMarginAndTheHeightCountsWraps)
{
    // The width of the application frame; the wrap limits of the cases are derived from it.
    const double W = ui::Screen::main().applicationFrame().width();
    // Data that is not a list, and an empty list, both give the base height of 74, the same as one
    // row of buttons.
    EXPECT_EQ(HotNameViewCell::cellHeightForData(QStringLiteral("x")), 74);
    EXPECT_EQ(HotNameViewCell::cellHeightForData(QVariantList()), 74);

    struct Case {
        QStringList names;
        double height;
        // Row index per button; each row is 40 points lower, so row r sits at y = 34 + 40r.
        QList<int> rows; // row of each button
    };
    // Two of these share the first row and the third wraps, which gives 74 + 40 = 114.
    const QString half = wordOfWidth((W - 60) / 2);
    // Each wide button wraps, even as the first one, so one wide word gives 114 and two give 154.
    const QString wide = wordOfWidth(W - 35); // wider than W - 40
    const QList<Case> cases = {
        {{QStringLiteral("上分"), QStringLiteral("教学")}, 74, {0, 0}},
        {{half, half, half}, 114, {0, 0, 1}},
        {{wide}, 114, {1}}, // alone and still wrapped: the first row stays empty
        {{wide, wide}, 154, {1, 2}},
    };
    // Each case checks the static height first, then the frames that a freshly updated cell lays
    // out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(HotNameViewCell::cellHeightForData(words(c.names)), c.height);
        HotNameViewCell cell;
        cell.update(words(c.names));
        const QList<ui::Button *> buttons = cell.hotButtons();
        ASSERT_EQ(buttons.size(), c.names.size());
        for (int i = 0; i < buttons.size(); ++i) {
            const QRectF f = buttons[i]->frame();
            // Tags number the buttons from 300 in data order.
            EXPECT_EQ(buttons[i]->tag(), 300 + i);
            EXPECT_EQ(buttons[i]->title(), c.names[i]);
            EXPECT_DOUBLE_EQ(f.y(), c.rows[i] * 40 + 34);
            EXPECT_DOUBLE_EQ(f.height(), 30);
            EXPECT_DOUBLE_EQ(f.width(), widthOf(c.names[i]));
            // The first button of a row starts at the 15-point margin. A later one starts 10
            // points after the previous button, measured without the margin and truncated to whole
            // points before the margin is added back. For example, previous x 15 and width 52.6
            // give trunc(0 + 52.6 + 10) + 15 = 77.
            if (i == 0 || c.rows[i] != c.rows[i - 1])
                EXPECT_DOUBLE_EQ(f.x(), 15);
            else
                EXPECT_DOUBLE_EQ(f.x(), std::trunc(buttons[i - 1]->frame().x() - 15 + buttons[i - 1]->frame().width() + 10) + 15);
        }
    }
}

TEST_F(UiSearchCells, UpdateReplacesTheButtonsAndIgnoresOtherData)
{
    HotNameViewCell cell;
    // The second update takes the place of the three earlier buttons.
    cell.update(words({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    cell.update(words({QStringLiteral("d")}));
    // Running the queue and flushing deferred deletes lets the removed buttons actually go before
    // they are counted.
    core::Scheduler::shared().advance(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(cell.hotButtons().size(), 1);
    // A non-list update leaves the existing buttons as they are.
    cell.update(QStringLiteral("not a list"));
    EXPECT_EQ(cell.hotButtons().value(0)->title(), QStringLiteral("d"));

    // The border follows the finger; release inside puts it back.
    ui::Button *b = cell.hotButtons().value(0);
    // Touching down turns the border blue, dragging outside turns it grey again, and a release
    // inside also ends grey.
    cell.touchDownButton(b);
    EXPECT_EQ(b->borderColor(), ui::Color::rgb(59, 162, 239));
    cell.touchDragOutsideButton(b);
    EXPECT_EQ(b->borderColor(), ui::Color::rgb(141, 151, 158));
    cell.touchDragInsideButton(b);
    cell.touchUpInsideButton(b);
    EXPECT_EQ(b->borderColor(), ui::Color::rgb(141, 151, 158));
}

TEST_F(UiSearchCells, RecentRowTakesOnlyText)
{
    RecentSearchNameViewCell cell;
    // The recent row takes a string as its title; the list that follows is ignored.
    cell.update(QStringLiteral("上分"));
    cell.update(QVariantList{QStringLiteral("x")});
    EXPECT_EQ(cell.recentHotButton()->title(), QStringLiteral("上分"));
}
