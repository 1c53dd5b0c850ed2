#pragma once
#include "app/models/LiveModels.h"
#include "kit/QRVBaseView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"

#include <QPointer>
#include <QSharedPointer>

// The player screen's toolbars, menus and overlays. Each is drawn by its own layout function,
// registered under its class name (registerPlayerNibs), and reports its buttons' tags to its
// delegate as action codes.

class HDView;

// The full-screen top bar: back to portrait, room title, subscribe and the quality button. It
// hears the quality menu and turns a choice into action 101 with the clarity code.
class PlayerToolbarTopLongView : public QRVNibOwnerView, public QRVViewActionProtocol {
    Q_OBJECT
public:
    explicit PlayerToolbarTopLongView(ui::View *superview = nullptr);
    static ui::View *layout(PlayerToolbarTopLongView *owner);
    void awakeFromNib() override;
    void layoutSubviews() override;

    void halfScreenAction(ui::Control *sender);
    // A room record: the title, then the subscribe button.
    void update(const QVariant &data) override;
    void changePraise(const QSharedPointer<LiveRoomModel> &room);
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;

    ui::Button *halfScreenButton() const { return m_halfScreenButton; }
    ui::Button *praiseButton() const { return m_praiseButton; }
    ui::Button *hdButton() const { return m_hdButton; }
    ui::Label *roomTitleLabel() const { return m_roomTitleLabel; }

private:
    QPointer<ui::Button> m_halfScreenButton;
    QPointer<ui::Button> m_praiseButton;
    QPointer<ui::Button> m_hdButton;
    QPointer<ui::Label> m_roomTitleLabel;
    QPointer<ui::View> m_praiseSeparator;
};

// The portrait bottom bar: the full-screen button.
class PlayerToolbarBottomShortView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit PlayerToolbarBottomShortView(ui::View *superview = nullptr);
    static ui::View *layout(PlayerToolbarBottomShortView *owner);
    void layoutSubviews() override;

    void fullScreenAction(ui::Control *sender);
    // An audience count as text: unchanged within -9999...9999, else ten-thousands as "%.1fW".
    static QString numberOfPeople(const QString &number);

    ui::Button *fullScreenButton() const { return m_fullScreenButton; }

private:
    QPointer<ui::Button> m_fullScreenButton;
};

// The quality menu: three buttons tagged with the clarity codes 150, 151 and 152.
class HDView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit HDView(ui::View *superview = nullptr);
    static ui::View *layout(HDView *owner);
    void awakeFromNib() override;

    void buutonAction(ui::Control *sender);
    // Colours the button of `tag` as chosen and the others white.
    void changeColorTag(int tag);

    ui::Button *HDButton() const { return m_HDButton; }
    ui::Button *highButton() const { return m_highButton; }
    ui::Button *lowButton() const { return m_lowButton; }

private:
    QPointer<ui::Button> m_HDButton;
    QPointer<ui::Button> m_highButton;
    QPointer<ui::Button> m_lowButton;
};

// The "more" menu of portrait mode: share (88) and report (89).
class OtherToolBarView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit OtherToolBarView(ui::View *superview = nullptr);
    static ui::View *layout(OtherToolBarView *owner);
    void awakeFromNib() override;

    void buttonAction(ui::Control *sender);

    ui::Button *shareButton() const { return m_shareButton; }
    ui::Button *reportButton() const { return m_reportButton; }

private:
    QPointer<ui::Button> m_shareButton;
    QPointer<ui::Button> m_reportButton;
};

// The loading overlay: a spinner and a text.
class LoadingStatusView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit LoadingStatusView(ui::View *superview = nullptr);
    static ui::View *layout(LoadingStatusView *owner);

    void setTitleText(const QString &text);
    // "正在加载" when the label is empty; an earlier text stays.
    void setTitleText();
    void setTitleTextAndStart(const QString &text);
    void setTitleTextAndStart();
    // "正在为您切换" followed by the clarity's text (the prefix alone for other codes).
    void setTitleTextWithActionStart(int clarity);
    void start();
    void stop();

    ui::ActivityIndicator *activity() const { return m_activity; }
    ui::Label *titleLable() const { return m_titleLable; }

private:
    QPointer<ui::ActivityIndicator> m_activity;
    QPointer<ui::Label> m_titleLable;
};

// A row of up to sixteen level cells: trunc(percent * 16) white cells.
class ABXVolumeView : public ui::View {
    Q_OBJECT
public:
    static constexpr int kCells = 16;
    explicit ABXVolumeView(ui::View *superview = nullptr);
    explicit ABXVolumeView(const QRectF &frame, ui::View *superview = nullptr);

    double percent() const { return m_percent; }
    // Keeps the value; a value of 0 or more redraws.
    void drawRectInPercent(double percent);
    // The cells drawn for the current value.
    int cellCount() const;
    static QRectF cellRect(int index);

protected:
    void draw(QPainter &painter) override;

private:
    double m_percent = 0;
};

// The brightness overlay: a title and the level cells.
class ChangeVolumeView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit ChangeVolumeView(ui::View *superview = nullptr);
    static ui::View *layout(ChangeVolumeView *owner);

    void lightPercent(double percent);
    ABXVolumeView *volumeView() const { return m_volumeView; }
    // The level's name: brightness or volume (the volume swipe shows its level here too).
    void setTitle(const QString &title);
    QString title() const;

private:
    QPointer<ABXVolumeView> m_volumeView;
    QPointer<ui::Label> m_titleLabel;
};

// The clarity table: the stream field of the room record for a code, and the code's text.
namespace PlayerClarity {
QString streamUrl(const LiveRoomModel &room, int clarity);
QString text(int clarity);
} // namespace PlayerClarity

// Registers the layouts of the player's views (idempotent).
void registerPlayerNibs();
