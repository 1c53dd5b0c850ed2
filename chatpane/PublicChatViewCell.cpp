/*
 * Draws one chat row in a single word-wrapping label, and measures row heights with a shared
 * off-screen label set up the same way. update picks the label's content by the QVariant's type
 * and returns early when the label already shows that content. layoutSubviews insets the label
 * inside the content view. The static height functions measure at the portrait width and add the
 * same vertical padding that layoutSubviews takes away, so the measured height matches the label's
 * frame.
 */
#include "chatpane/PublicChatViewCell.h"

#include "chatpane/ChatPaneTexts.h"
#include "kit/QRVBaseView.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/ChatModels.h"
#include "platform/ui/Label.h"
#include "platform/ui/Style.h"
#include "platform/ui/Window.h"

#include <limits>

QRV_REGISTER_NIB(PublicChatViewCell)

using namespace chatpane;

namespace {

// One label that measures the same way the cell's label draws.
ui::Label &measuringLabel()
{
    // Built once, on first use, and never parented or deleted, so every measurement reuses it. Its
    // line count, wrapping and font must match the constructor's label, or measured heights and
    // drawn lines disagree.
    static ui::Label *label = [] {
        auto *l = new ui::Label;
        l->setNumberOfLines(0);
        l->setLineBreakMode(ui::LineBreak::WordWrap);
        l->setFont(ui::Font::system(kChatFontSize));
        return l;
    }();
    return *label;
}

bool isText(const QVariant &v)
{
    // Only QString and StyledText count as text; every other row is blank and measures 0.
    return v.metaType() == QMetaType::fromType<QString>() || v.metaType() == QMetaType::fromType<ui::StyledText>();
}

// Whether two styled lines draw the same, so a cell that shows a line already keeps its layout.
bool sameLine(const ui::StyledText &a, const ui::StyledText &b)
{
    const QList<ui::StyledText::Run> &x = a.runs();
    const QList<ui::StyledText::Run> &y = b.runs();
    // A different run count means a different line, so the per-run checks are skipped.
    if (x.size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const ui::StyledText::Run &p = x.at(i);
        const ui::StyledText::Run &q = y.at(i);
        // Images compare by cacheKey, so two equal-looking images with different keys count as
        // different; that costs only one extra layout.
        if (p.text != q.text || p.color != q.color || p.font != q.font || p.imageSize != q.imageSize ||
            p.image.cacheKey() != q.image.cacheKey())
            return false;
    }
    return true;
}

} // namespace

PublicChatViewCell::PublicChatViewCell(const QString &reuseIdentifier, ui::View *superview)
    : QRVTableViewCell(reuseIdentifier, superview)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(ui::Color::clear());
    m_bulletLabel = new ui::Label(contentView());
    m_bulletLabel->setNumberOfLines(0);
    m_bulletLabel->setLineBreakMode(ui::LineBreak::WordWrap);
    m_bulletLabel->setFont(ui::Font::system(kChatFontSize));
}

void PublicChatViewCell::update(const QVariant &data)
{
    if (data.metaType() == QMetaType::fromType<ui::StyledText>()) {
        const ui::StyledText line = data.value<ui::StyledText>();
        // A reused cell that is handed the line it already shows (for example on a row reload)
        // keeps its layout and does not call setNeedsLayout.
        if (m_bulletLabel->hasStyledText() && sameLine(m_bulletLabel->styledText(), line))
            return;
        m_bulletLabel->setStyledText(line);
    } else if (data.metaType() == QMetaType::fromType<QString>()) {
        // The same string is set again if the label holds styled text or another colour, because
        // either would draw differently.
        if (!m_bulletLabel->hasStyledText() && m_bulletLabel->textColor() == plainLineColor() &&
            m_bulletLabel->text() == data.toString())
            return;
        m_bulletLabel->setTextColor(plainLineColor());
        m_bulletLabel->setText(data.toString());
    } else {
        m_bulletLabel->setText(QStringLiteral(" "));
    }
    // Reached only when the content changed.
    setNeedsLayout();
}

void PublicChatViewCell::layoutSubviews()
{
    QRVTableViewCell::layoutSubviews();
    const QRectF b = contentView()->bounds();
    // The label starts half the vertical padding down and loses the whole padding in height.
    // returnHeight adds that same padding, so the label gets exactly the measured text height.
    // Both sizes are clamped at zero so a tiny cell never gives a negative frame.
    m_bulletLabel->setFrame(QRectF(kCellHorizontalInset, kCellVerticalPadding / 2,
                                   std::max(0.0, b.width() - 2 * kCellHorizontalInset),
                                   std::max(0.0, b.height() - kCellVerticalPadding)));
}

double PublicChatViewCell::calculateHeight(const QVariant &content)
{
    return isText(content) ? returnHeight(content) : 0;
}

double PublicChatViewCell::returnHeight(const QVariant &text)
{
    if (!isText(text))
        return 0;
    // The list shows only in portrait, but rows keep arriving in full screen, where the
    // application frame is turned: measure at the portrait width, or a line measured in
    // landscape keeps too small a height once the list shows again.
    const QRectF frame = ui::Screen::main().applicationFrame();
    // In landscape the screen bounds' height is the portrait width; for example, bounds of 812×375
    // give 375.
    const double portraitWidth = ui::isLandscape(ui::Screen::main().orientation())
        ? ui::Screen::main().bounds().height() : frame.width();
    const double width = portraitWidth - 2 * kCellHorizontalInset;
    ui::Label &label = measuringLabel();
    if (text.metaType() == QMetaType::fromType<ui::StyledText>())
        label.setStyledText(text.value<ui::StyledText>());
    else
        label.setText(text.toString());
    // An unbounded height leaves the width as the only limit, so the result is the full wrapped
    // height.
    const double height = label.sizeThatFits(QSizeF(width, std::numeric_limits<double>::max())).height();
    return height + kCellVerticalPadding;
}

QVariant PublicChatViewCell::calculateWithHeight(const QVariant &content) { return QVariant(calculateHeight(content)); }

QColor PublicChatViewCell::giveMeColor(const ChatMsg &msg, bool isName) const
{
    // The viewer's own messages get one colour for both name and text; isName matters only for
    // other senders.
    if (ChatAttributedHelper::shared().isMe(msg.fromid))
        return ownColor();
    return isName ? otherNameColor() : otherTextColor();
}
