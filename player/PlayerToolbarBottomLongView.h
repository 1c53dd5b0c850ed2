#pragma once
#include "liveroom/InputBar.h"

#include <QPointer>

// The full-screen bottom bar: play or pause, bullet comments on or off, replay, and the chat bar
// (field, send, the free-currency gift) it inherits. Its buttons report their tags.
class PlayerToolbarBottomLongView : public BaseInputBar {
    Q_OBJECT
public:
    explicit PlayerToolbarBottomLongView(ui::View *superview = nullptr);
    static ui::View *layout(PlayerToolbarBottomLongView *owner);
    QString nibOwnerName() const override;
    void awakeFromNib() override;
    void layoutSubviews() override;

    void buutonAction(ui::Control *sender);
    // "playerStart" while playing, "playerStop" otherwise.
    void changePlayButton(bool playing);
    // "bulletScreenClosing" while bullet comments are on, "bulletScreenOpening" otherwise.
    void changeBulletScreen(bool on);

    ui::Button *playOrStopButton() const { return m_playOrStopButton; }
    ui::Button *bulletScreenButton() const { return m_bulletScreenButton; }
    ui::Button *replayButton() const { return m_replayButton; }

private:
    QPointer<ui::Button> m_playOrStopButton;
    QPointer<ui::Button> m_bulletScreenButton;
    QPointer<ui::Button> m_replayButton;
    QPointer<ui::View> m_separator;
    QPointer<ui::View> m_foodSeparator;
};
