#pragma once
#include "kit/QRVTableViewCell.h"

#include <QColor>
#include <QPointer>
#include <QVariant>

namespace ui {
class Label;
}
class ChatMsg;

// One row of the chat pane: a multi-line label showing a styled chat line, a plain notice line in
// the notice colour, or a blank.
class PublicChatViewCell : public QRVTableViewCell {
    Q_OBJECT
public:
    explicit PublicChatViewCell(const QString &reuseIdentifier = {}, ui::View *superview = nullptr);

    ui::Label *bulletLabel() const { return m_bulletLabel; }

    // `data`: a ui::StyledText, a QString (notice line) or anything else (a blank).
    void update(const QVariant &data) override;
    void layoutSubviews() override;

    // The row height of a content: only texts are measured; anything else gives 0.
    static double calculateHeight(const QVariant &content);
    // A text's height in a label of the (portrait) application frame's width less 40, plus 12;
    // null gives 0.
    static double returnHeight(const QVariant &text);
    // calculateHeight as a number value.
    static QVariant calculateWithHeight(const QVariant &content);

    // The colour of a message's name or text: our own lines stand out.
    QColor giveMeColor(const ChatMsg &msg, bool isName) const;

private:
    QPointer<ui::Label> m_bulletLabel;
};
