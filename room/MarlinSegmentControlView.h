#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"

#include <QPointer>
#include <QSharedPointer>

class LiveRoomModel;

// The room's segment bar: the "聊天"/"主播" sections with the audience count in the chat title,
// and the subscribe button with the subscriber count. Reports 0 or 1 for a section the viewer
// chose and 2 for the subscribe button.
class MarlinSegmentControlView : public QRVNibView {
    Q_OBJECT
public:
    explicit MarlinSegmentControlView(ui::View *superview = nullptr);

    // The room record: subscriber count and button, then the audience count.
    void update(const QVariant &data) override;
    void changeFocusPeopleCount(const QSharedPointer<LiveRoomModel> &model);
    void changePeopleNumber(const QString &number);
    // "聊天(%.1fW)" from 10000 (or -10000) on, else "聊天(<text>)".
    static QString numberOfPeople(const QString &number);
    // Selects a section without reporting it.
    void changeSegmentIndex(int index);
    void anchorAttention();

    ui::Button *praiseButton() const { return m_praiseButton; }
    ui::Label *praiseNumberLabel() const { return m_praiseNumberLabel; }
    ui::SegmentedControl *segmentControl() const { return m_segmentControl; }

private:
    void settingSegmentControl();

    QPointer<ui::Button> m_praiseButton;
    QPointer<ui::Label> m_praiseNumberLabel;
    ui::SegmentedControl *m_segmentControl = nullptr;
};
