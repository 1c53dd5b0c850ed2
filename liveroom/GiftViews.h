#pragma once
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

#include <QPointer>

namespace ui {
class ViewController;
}

// A treasure box with its countdown clock: the gift bar's box and the player's full-screen clock.
// The button reports 77 with the free-currency gift id.
class GiftPlayerView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit GiftPlayerView(ui::View *superview = nullptr);
    ~GiftPlayerView() override;

    ui::Button *giftButton() const { return m_giftButton; }
    ui::Label *timeLabel() const { return m_timeLabel; }

    // Loads the layout; the button starts disabled.
    void awakeFromNib() override;
    // A LiveRoomModel: the clock shows its `time`.
    void update(const QVariant &data) override;
    // Seconds as text, shown as minutes and seconds ("%02d:%02d").
    void itIsTimeClock(const QString &seconds);
    // Open (enabled, open image, opening animation, no clock) or locked with the clock.
    void canGift(bool can);
    // Logged out: tappable (the tap meets the login prompt), locked image, no clock.
    void unloginGift();
    void buttonAction();
    // The opening: alpha 0.22 to 1.0 over 0.78 s, only while the view shows.
    void statAnimation();
    bool isAnimating() const;

    static QString clockText(const QString &seconds);
    static ui::View *layout(GiftPlayerView *owner);

private:
    QPointer<ui::Button> m_giftButton;
    QPointer<ui::Label> m_timeLabel;
    double m_animationStart = 0;
};

// The gift bar: the treasure box, the flower button with its stock and the day-ticket button with
// its count. Buttons report 99 with the gift id.
class GiftView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit GiftView(ui::View *superview = nullptr);

    ui::Button *giftButton() const { return m_giftButton; } // flowers, tag 101
    ui::Label *flowerNumber() const { return m_flowerNumber; }
    ui::Button *dayTicketsButton() const { return m_dayTicketsButton; } // tag 100
    ui::Label *dayTicketsNumber() const { return m_dayTicketsNumber; }
    GiftPlayerView *giftPlayerView() const { return m_giftPlayerView; }

    void awakeFromNib() override;
    // A LiveRoomModel: flower and ticket counts, the flower button only where flowers refill.
    void update(const QVariant &data) override;
    void myFlowerNumber(const QString &number);
    // Logged out: "N" for both counts.
    void didLogoutGift();
    // Whether the ticket button takes touches.
    void clickGift(bool enabled);
    // The count follows update(); nothing to do here.
    void changeTicketNumber(const QString &number);
    void buttonAction(ui::Control *sender);

    static ui::View *layout(GiftView *owner);

private:
    QPointer<ui::Button> m_giftButton;
    QPointer<ui::Label> m_flowerNumber;
    QPointer<ui::Button> m_dayTicketsButton;
    QPointer<ui::Label> m_dayTicketsNumber;
    QPointer<GiftPlayerView> m_giftPlayerView;
};

// The Q-coin prize button: one image button filling the view; a tap reports 666.
class QBGetView : public QRVNibView {
    Q_OBJECT
public:
    explicit QBGetView(const QRectF &frame, ui::View *superview = nullptr);
    ui::Button *button() const { return m_button; }
    void buttonAction();
    void layoutSubviews() override;

private:
    ui::Button *m_button = nullptr;
};

// The day-ticket strip under the segment bar: the viewer's tickets, the room's rank and the gap to
// the room above. Closing removes it from its superview and reports 77; a closed strip deletes
// itself later unless its owner deleted it while handling 77.
class DayTicketsView : public QRVNibView {
    Q_OBJECT
public:
    DayTicketsView();

    // Loaded with the frame (0, y, application-frame width, 40).
    static DayTicketsView *loadFromNibWithFrameHeight(double y);

    ui::Button *dayTicketButton() const { return m_dayTicketButton; }
    // The ticket button's coloured title.
    ui::Label *dayTicketTitle() const { return m_dayTicketTitle; }
    ui::Label *topPlacingLabel() const { return m_topPlacingLabel; }
    ui::Label *topGapLabel() const { return m_topGapLabel; }
    ui::Button *closedButton() const { return m_closedButton; }

    // A DayTacketsModel; anything else changes nothing.
    void update(const QVariant &data) override;
    // Whether the strip is in a view.
    bool hasTop() const { return superview() != nullptr; }
    void closedButtonAction();

    // "%@%@" of the two parts, the first in 102/102/102, the second in 255/113/50.
    static ui::StyledText attributedStringWithFirst(const QString &first, const QString &second);

private:
    QPointer<ui::Button> m_dayTicketButton;
    QPointer<ui::Label> m_dayTicketTitle;
    QPointer<ui::Label> m_topPlacingLabel;
    QPointer<ui::Label> m_topGapLabel;
    QPointer<ui::Button> m_closedButton;
};

// The pop-up that tells how to earn treasure boxes; slides up from below the screen and back.
class AnchorNoticePopView : public QRVNibView {
    Q_OBJECT
public:
    AnchorNoticePopView();

    // Loads the pop-up with `frame` into the window of the controller's view (below the screen
    // until show()). Null without a controller.
    static AnchorNoticePopView *anchorNoticeWithFrame(const QRectF &frame, ui::ViewController *control);

    ui::View *view() const { return m_view; }
    ui::View *popView() const { return m_popView; }
    ui::Label *wordL() const { return m_wordL; }
    ui::Button *cancelButton() const { return m_cancelButton; }

    void show();
    // Slides down, then leaves the window and deletes itself.
    void didActionCancel();

private:
    QPointer<ui::View> m_view;
    QPointer<ui::View> m_popView;
    QPointer<ui::Label> m_wordL;
    QPointer<ui::Button> m_cancelButton;
    bool m_shown = false;
    bool m_closing = false;
};

// Registers the layouts of the gift views (done on first use too).
void registerGiftViews();
