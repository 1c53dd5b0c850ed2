#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPointer>


// The anchor pane of the room: avatar, nickname, the game being played, the introduction, and
// the share (88) and report (888) buttons.
class AnchorInfoView : public QRVNibView {
    Q_OBJECT
public:
    explicit AnchorInfoView(ui::View *superview = nullptr);

    // The room record.
    void update(const QVariant &data) override;
    void shareButtonAction();
    void reportAction();

    ui::ImageView *headImage() const { return m_headImage; }
    ui::Label *nickNameLabel() const { return m_nickNameLabel; }
    ui::Label *gameNameLabel() const { return m_gameNameLabel; }
    ui::Button *shareButton() const { return m_shareButton; }
    ui::Button *reportButton() const { return m_reportButton; }
    ui::Label *introTextView() const { return m_introTextView; }

private:
    QPointer<ui::ImageView> m_headImage;
    QPointer<ui::Label> m_nickNameLabel;
    QPointer<ui::Label> m_gameNameLabel;
    QPointer<ui::Button> m_shareButton;
    QPointer<ui::Button> m_reportButton;
    QPointer<ui::Label> m_introTextView;
};
