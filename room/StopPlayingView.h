#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"

#include <QPointer>


// The cover over the player of a room that is not live; its button leaves the room (78).
class StopPlayingView : public QRVNibView {
    Q_OBJECT
public:
    explicit StopPlayingView(ui::View *superview = nullptr);
    void buttonAction();
    ui::Button *button() const { return m_button; }
    void layoutSubviews() override;

private:
    ui::View *m_picture = nullptr;
    ui::View *m_text = nullptr;
    QPointer<ui::Button> m_button;
};
