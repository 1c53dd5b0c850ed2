#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

#include <QPointer>


// The cover over the player of a room that is not live; its button leaves the room (78). Over a
// room whose record or stream failed it says so instead and offers a second button that tries
// again (79), beside the one that leaves.
class StopPlayingView : public QRVNibView {
    Q_OBJECT
public:
    explicit StopPlayingView(ui::View *superview = nullptr);
    void buttonAction();
    void retryAction();
    // The failure form: its text and the title of the button that tries again.
    void setRetry(const QString &text, const QString &retryTitle);
    bool isRetry() const { return m_retryButton && !m_retryButton->isHidden(); }
    QString text() const;
    ui::Button *button() const { return m_button; }
    ui::Button *retryButton() const { return m_retryButton; }
    void layoutSubviews() override;

private:
    ui::View *m_picture = nullptr;
    ui::Label *m_text = nullptr;
    QPointer<ui::Button> m_button;
    QPointer<ui::Button> m_retryButton;
};
