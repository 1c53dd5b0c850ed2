#pragma once
#include "kit/QRVBaseView.h"
#include "kit/QRVTableViewCell.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QPointer>
#include <QSharedPointer>

class LiveRoomInfoModel;
class LiveGameModel;

// One room tile: cover, anchor avatar and name, audience and title; tapping it reports 65541
// with the room.
class LiveRoomView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit LiveRoomView(ui::View *superview = nullptr);

    // A room (the tile shows), or anything else (the tile hides).
    void update(const QVariant &data) override;
    void setLiveNumber(const QString &text);
    void didActionBtn(ui::Control *sender);

    QSharedPointer<LiveRoomInfoModel> liveRoomInfo() const { return m_liveRoomInfo; }
    ui::ImageView *headIcon() const { return m_headIcon; }
    ui::Label *hostName() const { return m_hostName; }
    ui::Label *userNumber() const { return m_userNumber; }
    ui::Label *roomName() const { return m_roomName; }
    ui::ImageView *peopleIcon() const { return m_peopleIcon; }
    ui::Button *roomIcon() const { return m_roomIcon; }
    double liveNumWidth() const { return m_liveNumWidth; }

    void layoutSubviews() override;
    // The layout of the tile (registered under the class name).
    static ui::View *layout(LiveRoomView *owner);

private:
    QPointer<ui::ImageView> m_headIcon;
    QPointer<ui::Label> m_hostName;
    QPointer<ui::Label> m_userNumber;
    QPointer<ui::Label> m_roomName;
    QPointer<ui::ImageView> m_peopleIcon;
    QPointer<ui::Button> m_roomIcon;
    QPointer<ui::View> m_infoBar;
    double m_liveNumWidth = 0;
    QSharedPointer<LiveRoomInfoModel> m_liveRoomInfo;
};

// The room row of every room list: two tiles; a tile's action goes on to the table's delegate
// unchanged.
class LiveRoomTableViewCell : public QRVTableViewCell, public QRVViewActionProtocol {
    Q_OBJECT
public:
    explicit LiveRoomTableViewCell(ui::View *superview = nullptr);

    LiveRoomView *FistView() const { return m_fistView; }
    LiveRoomView *SecondView() const { return m_secondView; }

    void awakeFromNib() override;
    // A list of one or two rooms; a text does nothing at all.
    void update(const QVariant &data) override;
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;
    void layoutSubviews() override;

    // Row height of the room lists: (s - 30) * 0.5 * 9 / 16 + 30, s the shorter screen side.
    static double rowHeight();

private:
    LiveRoomView *m_fistView = nullptr;
    LiveRoomView *m_secondView = nullptr;
};

// One game tile of the games grid: icon, name and live count; its button reports 0.
class GameView : public QRVNibOwnerView {
    Q_OBJECT
public:
    explicit GameView(ui::View *superview = nullptr);

    void awakeFromNib() override;
    void update(const QVariant &data) override;
    void didActionGame(ui::Control *sender);

    ui::Button *gameIcon() const { return m_gameIcon; }
    ui::Label *gameName() const { return m_gameName; }
    ui::Label *liveNum() const { return m_liveNum; }

    void layoutSubviews() override;
    static ui::View *layout(GameView *owner);

private:
    QPointer<ui::Button> m_gameIcon;
    QPointer<ui::Label> m_gameName;
    QPointer<ui::Label> m_liveNum;
};

// A row of three game tiles; a tile's tap reports its column to the table's delegate.
class GameTableViewCell : public QRVTableViewCell, public QRVViewActionProtocol {
    Q_OBJECT
public:
    explicit GameTableViewCell(ui::View *superview = nullptr);

    // The tiles, in order (the first three subviews of the content view).
    GameView *tile(int i) const;
    // A list of up to three games.
    void update(const QVariant &data) override;
    void viewDidAction(ui::View *view, qint64 code, const QVariant &data) override;
    void layoutSubviews() override;

    // (w - 40) / 3 * 335 / 224 + 40, w the screen width.
    static double rowHeight();
};
