#pragma once
#include "kit/QRVBaseView.h"

#include <QPointer>
#include <QSharedPointer>

namespace ui {
class Button;
class Control;
class Label;
} // namespace ui
class ChatMsg;

// The administrator's popup over the chat pane: the sender's name, then "mute" (action 100) and
// "report" (action 101), each reported with the message as data.
class PublicChatAdminView : public QRVNibView {
    Q_OBJECT
public:
    static constexpr double kWidth = 150;
    static constexpr double kHeight = 112;
    static constexpr double kSeparatorY = 31.5;

    explicit PublicChatAdminView(ui::View *superview = nullptr);

    ui::Label *userName() const { return m_userName; }
    ui::Button *muteButton() const { return m_mute; }
    ui::Button *reportButton() const { return m_report; }
    QSharedPointer<ChatMsg> msg;

    // Keeps the message and shows its sender's name.
    void controlUser(const QSharedPointer<ChatMsg> &message);
    // A button tap: its tag is the action code.
    void buttonAction(ui::Control *sender);

    void layoutSubviews() override;

protected:
    void draw(QPainter &painter) override;

private:
    QPointer<ui::Label> m_userName;
    QPointer<ui::Button> m_mute;
    QPointer<ui::Button> m_report;
};
