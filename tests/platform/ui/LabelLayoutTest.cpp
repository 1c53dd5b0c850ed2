// Styled labels: the lines a label measures and paints are the lines a text document lays out,
// whichever way the label takes, and a layout kept with a text never outlives a change to it.
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace ui;

QString u(const char16_t *s) { return QString::fromUtf16(s); }

// The height a text document gives the runs at `width`: the reference the label must match.
double documentHeight(const StyledText &text, const QFont &font, double width)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setTextWidth(width);
    QTextCursor cursor(&doc);
    for (const StyledText::Run &run : text.runs()) {
        QTextCharFormat fmt;
        fmt.setFont(run.font.value_or(font));
        cursor.insertText(run.text, fmt);
    }
    return std::ceil(doc.size().height());
}

TEST(LabelLayout, StyledLinesMeasureAsADocumentLaysThemOut)
{
    const QFont font = Font::system(14);
    struct Case {
        QString name, body;
        double width;
    } cases[] = {
        {u(u"Fox"), u(u"hi"), 335},
        {u(u"小鱼"), u(u"这个英雄怎么出装比较好？求主播讲解一下思路").repeated(3), 335},
        {u(u"Ann"), u(u"hello world ").repeated(20), 335},
        {u(u"Bob"), QString(120, QLatin1Char('x')), 335}, // one word longer than the line
        {u(u"夜猫子"), u(u"哈哈哈哈哈😄❤️👍🏽 emoji between words 稳住别浪"), 200},
        {u(u"Cat"), u(u"mixed 中文 and English, punctuation！？。"), 90},
        {u(u"a"), u(u"   spaces   at   both   ends   "), 60},
    };
    for (const Case &c : cases) {
        StyledText line;
        line.append(c.name + u(u":"), QColor(141, 151, 158), font);
        line.append(c.body, QColor(41, 47, 53), Font::bold(14));
        Label label;
        label.setNumberOfLines(0);
        label.setLineBreakMode(LineBreak::WordWrap);
        label.setFont(font);
        label.setStyledText(line);
        EXPECT_EQ(label.sizeThatFits(QSizeF(c.width, 1e6)).height(), documentHeight(line, font, c.width))
            << qPrintable(c.body) << " at " << c.width;
    }
}

TEST(LabelLayout, ALayoutKeptWithATextFollowsItsChanges)
{
    const QFont font = Font::system(14);
    Label first, second;
    for (Label *l : {&first, &second}) {
        l->setNumberOfLines(0);
        l->setFont(font);
    }
    StyledText text;
    text.append(u(u"short"));
    first.setStyledText(text);
    const double oneLine = first.sizeThatFits(QSizeF(100, 1e6)).height();

    // A copy that grows is laid out anew; the text it was copied from keeps its own lines.
    StyledText longer = text;
    longer.append(u(u" and a good deal more text that wraps"));
    second.setStyledText(longer);
    EXPECT_GT(second.sizeThatFits(QSizeF(100, 1e6)).height(), oneLine);
    EXPECT_EQ(first.sizeThatFits(QSizeF(100, 1e6)).height(), oneLine);
    // Recolouring a part changes the text too.
    ASSERT_TRUE(longer.setColor(u(u"good"), Qt::red));
    second.setStyledText(longer);
    EXPECT_GT(second.sizeThatFits(QSizeF(100, 1e6)).height(), oneLine);

    // Two labels of different widths showing one text each measure at their own width, in turn.
    first.setStyledText(longer);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(first.sizeThatFits(QSizeF(100, 1e6)).height(), documentHeight(longer, font, 100));
        EXPECT_EQ(second.sizeThatFits(QSizeF(300, 1e6)).height(), documentHeight(longer, font, 300));
    }
}

// Runs without a colour of their own take the label's colour at paint, also after it changes;
// with and without a picture (the two ways a label lays runs out).
TEST(LabelLayout, UncolouredRunsPaintInTheLabelsCurrentColour)
{
    for (const bool picture : {false, true}) {
        auto *root = new ViewController;
        Application::shared().setRootViewController(root);
        Application::shared().keyWindow()->makeKeyAndVisible();
        root->view()->setBackgroundColor(Qt::white);
        auto *label = new Label(QRectF(10, 10, 300, 40), root->view());
        label->setNumberOfLines(0);
        label->setFont(Font::bold(30));
        StyledText text;
        text.append(u(u"█████"));
        if (picture)
            text.appendImage(Image::filled(Qt::white, QSizeF(4, 4)), QSizeF(4, 4));
        label->setStyledText(text);
        auto count = [&](const QColor &colour) {
            const QImage shot = Application::shared().keyWindow()->grab().toImage();
            int n = 0;
            const double dpr = shot.devicePixelRatio();
            for (int y = int(10 * dpr); y < int(50 * dpr); ++y) {
                for (int x = int(10 * dpr); x < int(310 * dpr); ++x)
                    n += shot.pixelColor(x, y) == colour;
            }
            return n;
        };
        label->setTextColor(Qt::blue);
        EXPECT_GT(count(Qt::blue), 100) << "picture " << picture;
        label->setTextColor(Qt::green);
        EXPECT_GT(count(Qt::green), 100) << "picture " << picture;
        EXPECT_EQ(count(Qt::blue), 0) << "picture " << picture;
        Application::shared().reset();
    }
}

} // namespace
