#pragma once
#include "account/ShareAPI.h"
#include "kit/QRVBaseView.h"

#include <QPointer>
#include <QSharedPointer>

class LiveRoomModel;
namespace ui {
class Button;
class ViewController;
} // namespace ui

// The share panel over a live room: a sheet of three targets (Weibo, a WeChat chat, the WeChat
// timeline) that slides up from below; a tap outside slides it away, a target shares the room's
// link and closes the panel at once.
class ShareControlView : public QRVNibView, public ShareAPIDelegate {
    Q_OBJECT
public:
    explicit ShareControlView(ui::View *superview = nullptr);

    // Loads the panel, gives it the frame, the room and the controller, puts it over the
    // controller's view and slides the sheet up. Null without a controller.
    static ShareControlView *loadFromNibWtihFrame(const QRectF &frame, ui::ViewController *controller,
                                                  const QSharedPointer<LiveRoomModel> &model);
    void setFrameAndControl(const QRectF &frame, ui::ViewController *controller);

    QSharedPointer<LiveRoomModel> model;
    ui::ViewController *controller() const { return m_controller; }

    void buttonAction(ui::Button *sender);
    void tapAction();
    // The room's share page on the API host, with the room and (signed in) the user; empty
    // without a room.
    QString whatUrl() const;
    bool canContinuShare(int tag);
    void beginAnimate();
    void endAnimate();

    void shareOkShareAPI(ShareAPI *) override {}

    ui::View *shareView() const { return m_shareView; }
    ui::View *shareFatherView() const { return m_shareFatherView; }
    ui::Button *buttonWithTag(int tag) const;
    // How far below its resting place the sheet stands (80 when hidden, 0 when up).
    double sheetOffset() const { return m_sheetOffset; }

    void layoutSubviews() override;

private:
    void close();

    QPointer<ui::ViewController> m_controller;
    QPointer<ui::View> m_shareFatherView;
    QPointer<ui::View> m_shareView;
    double m_sheetOffset = 0;
};
