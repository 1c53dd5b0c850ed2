/*
 * Builds the three kinds of start-list rows of the search screen. The hot-word cell turns a list
 * of wrapped hot-word models into bordered buttons that flow left to right and wrap into new rows.
 * Its static height calculation replays the same flow, so the row height matches the laid-out
 * buttons. The recent-search and clear cells each hold fixed buttons. Every cell reports a tap
 * upward through didSelectRowAction with an action code and, for word rows, the tapped text.
 */
#include "browse/SearchCells.h"

#include "app/models/LiveModels.h"
#include "browse/SearchTexts.h"
#include "platform/core/Variant.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <QFontMetricsF>
#include <cmath>

using namespace browse::search;

namespace {

// Both the height calculation and the layout read this width, so they wrap at the same place.
double screenWidth() { return ui::Screen::main().applicationFrame().width(); }

// Returns the SearchHotModel's name inside the variant, or an empty title when the variant holds
// something else.
QString nameOf(const QVariant &word)
{
    const auto model = core::unwrap<SearchHotModel>(word);
    return model ? model->name : QString();
}

bool isList(const QVariant &data) { return data.metaType() == QMetaType::fromType<QVariantList>(); }

// One step of the hot-word walk: where a button of width `c` goes, moving the running x and row.
struct HotWalk {
    // The running right edge of the current row, measured from the 15-point left margin and kept
    // as a truncated int.
    int x = 0;
    int row = 0;
    // Counts each row started after the first; the cell height adds one 40-point step per wrap.
    int wraps = 0;
    // Each button takes its width plus a 10-point gap. Take limit 345 and four 100-wide buttons: n
    // runs 110, 220 and 330, and the frames start at x 15, 125 and 235. The fourth gives n = 440 >
    // 345, so it opens row 1 at x 15, y 1*40+34 = 74, and x becomes 110.
    QRectF place(double c, double limit)
    {
        const int n = int(std::trunc(x + c + 10));
        if (n > limit) {
            ++row;
            ++wraps;
            x = int(std::trunc(c + 10));
            return QRectF(15, row * kHotRowStep + kHotTop, c, kHotButtonHeight);
        }
        const QRectF frame(x + 15, row * kHotRowStep + kHotTop, c, kHotButtonHeight);
        x = n;
        return frame;
    }
};

// The title's measured width, which is capped at 999, plus 20 for the space around the text.
double buttonWidth(const QString &title) { return HotNameViewCell::getSizeByString(title, kHotFontSize).width() + 20; }

} // namespace

// ---- HotNameViewCell

HotNameViewCell::HotNameViewCell(ui::View *superview) : QRVTableViewCell(kHotNameViewCell, superview)
{
    // Selecting the row does nothing visible; taps are handled by the word buttons.
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->setBackgroundColor(Qt::white);
}

// Measures with word wrap inside a 999 x 25 box and clamps the result to that box, so the width
// used for the layout is at most 999.
QSizeF HotNameViewCell::getSizeByString(const QString &text, double fontSize)
{
    const QFontMetricsF metrics(ui::Font::system(fontSize));
    const QRectF r = metrics.boundingRect(QRectF(0, 0, 999, 25), Qt::TextWordWrap, text);
    return QSizeF(std::min(999.0, r.width()), std::min(25.0, r.height()));
}

// Replays the layout walk without creating buttons. No wraps give 74, and two wraps give 74 + 2*40
// = 154.
double HotNameViewCell::cellHeightForData(const QVariant &data)
{
    if (!isList(data))
        return kHotCellBaseHeight;
    HotWalk walk;
    const double limit = screenWidth() - 30;
    for (const QVariant &word : data.toList())
        walk.place(buttonWidth(nameOf(word)), limit);
    return kHotCellBaseHeight + kHotRowStep * walk.wraps;
}

// Data that is not a list leaves the cell as it was, old buttons included.
void HotNameViewCell::update(const QVariant &data)
{
    if (!isList(data))
        return;
    QRVTableViewCell::update(data);
    addHotViewWith(data.toList());
}

// Collects the direct Button subviews of the content view, in subview order.
QList<ui::Button *> HotNameViewCell::hotButtons() const
{
    QList<ui::Button *> buttons;
    for (ui::View *v : contentView()->subviews()) {
        if (auto *b = qobject_cast<ui::Button *>(v))
            buttons << b;
    }
    return buttons;
}

void HotNameViewCell::addHotViewWith(const QVariantList &words)
{
    // The old buttons are removed first so a reused cell does not stack new words over old ones;
    // deleteLater frees them after the current event.
    for (ui::Button *b : hotButtons()) {
        b->removeFromSuperview();
        b->deleteLater();
    }
    HotWalk walk;
    const double limit = screenWidth() - 30;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString title = nameOf(words.at(i));
        auto *button = new ui::Button;
        // The tag is 300 plus the word's index in the list.
        button->setTag(kHotButtonTagBase + int(i));
        button->setClipsToBounds(true);
        button->setCornerRadius(15);
        button->setBorderWidth(0.5);
        button->setBorderColor(hotBorderColor());
        button->setTitleFont(ui::Font::system(kHotFontSize));
        button->setTitleColor(hotTitleColor(), ui::ControlState::Normal);
        button->setTitleColor(hotActiveColor(), ui::ControlState::Highlighted);
        button->setTitle(title);
        // Press and drag-inside colour the border active, drag-outside restores it, and a release
        // inside reports the word.
        button->addTarget(ui::ControlEvent::TouchDown, [this](ui::Control *c) { touchDownButton(qobject_cast<ui::Button *>(c)); }, this);
        button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *c) { touchUpInsideButton(qobject_cast<ui::Button *>(c)); }, this);
        button->addTarget(ui::ControlEvent::TouchDragOutside, [this](ui::Control *c) { touchDragOutsideButton(qobject_cast<ui::Button *>(c)); }, this);
        button->addTarget(ui::ControlEvent::TouchDragInside, [this](ui::Control *c) { touchDragInsideButton(qobject_cast<ui::Button *>(c)); }, this);
        // Uses the same walk and widths as cellHeightForData, so the buttons fit the computed row
        // height.
        button->setFrame(walk.place(buttonWidth(title), limit));
        contentView()->addSubview(button);
    }
}

void HotNameViewCell::touchDownButton(ui::Button *button)
{
    if (button)
        button->setBorderColor(hotActiveColor());
}

void HotNameViewCell::touchDragInsideButton(ui::Button *button)
{
    if (button)
        button->setBorderColor(hotActiveColor());
}

void HotNameViewCell::touchDragOutsideButton(ui::Button *button)
{
    if (button)
        button->setBorderColor(hotBorderColor());
}

void HotNameViewCell::touchUpInsideButton(ui::Button *button)
{
    if (!button)
        return;
    button->setBorderColor(hotBorderColor());
    // Reports code 65537 with the button's title; the controller searches that text.
    didSelectRowAction(kActionHotWord, button->title());
}

// ---- RecentSearchNameViewCell

RecentSearchNameViewCell::RecentSearchNameViewCell(ui::View *superview)
    : QRVTableViewCell(kRecentSearchNameViewCell, superview)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->setBackgroundColor(Qt::white);
    // The title button holds the search text as its title, and both buttons report that title.
    m_recentHotButton = new ui::Button(contentView());
    m_recentHotButton->setTitleFont(ui::Font::system(kHotFontSize));
    m_recentHotButton->setTitleColor(hotTitleColor());
    m_recentHotButton->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    m_recentHotButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didActionSearch(); }, this);
    m_removeButton = new ui::Button(contentView());
    m_removeButton->setTitleFont(ui::Font::system(18));
    m_removeButton->setTitleColor(hotBorderColor());
    m_removeButton->setTitle(QStringLiteral("×"));
    m_removeButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didActionMoveRecent(); }, this);
}

void RecentSearchNameViewCell::update(const QVariant &data)
{
    if (data.metaType() != QMetaType::fromType<QString>())
        return;
    QRVTableViewCell::update(data);
    m_recentHotButton->setTitle(data.toString());
}

void RecentSearchNameViewCell::didActionSearch() { didSelectRowAction(kActionRecentSearch, m_recentHotButton->title()); }

void RecentSearchNameViewCell::didActionMoveRecent()
{
    // Carries the title as well, but the controller removes the entry by row index.
    didSelectRowAction(kActionRecentRemove, m_recentHotButton->title());
}

void RecentSearchNameViewCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    const double w = bounds().width();
    const double h = bounds().height();
    // The remove button is an h x h square at the right edge, and the title button fills from 15
    // up to it, never below zero width. For example, w 375 and h 45 give a title from 15 to 330
    // and the remove button at 330.
    m_recentHotButton->setFrame(QRectF(15, 0, std::max(0.0, w - 15 - h), h));
    m_removeButton->setFrame(QRectF(w - h, 0, h, h));
}

// ---- ClearRecentSearchViewCell

ClearRecentSearchViewCell::ClearRecentSearchViewCell(ui::View *superview)
    : QRVTableViewCell(kClearRecentSearchViewCell, superview)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->setBackgroundColor(Qt::white);
    m_cleanButton = new ui::Button(contentView());
    m_cleanButton->setTitleFont(ui::Font::system(kHotFontSize));
    m_cleanButton->setTitleColor(hotActiveColor());
    m_cleanButton->setTitle(kClearRecentTitle);
    m_cleanButton->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control *) { didActionCleanRecentSearch(); }, this);
}

// Reports code 65540 with no data.
void ClearRecentSearchViewCell::didActionCleanRecentSearch() { didSelectRowAction(kActionClearRecent); }

void ClearRecentSearchViewCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    // The button covers the whole cell, so any tap on the row clears.
    m_cleanButton->setFrame(bounds());
}
