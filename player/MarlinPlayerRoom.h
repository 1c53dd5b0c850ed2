#pragma once

#include <QString>
#include <functional>

// The operations the player screen calls on the room that hosts it (its parent
// view controller, found by dynamic_cast of parentViewController()).
class MarlinPlayerRoom {
public:
    virtual ~MarlinPlayerRoom() = default;
    virtual void getMarlinFoodAction(const QString &key) = 0;
    virtual void shareShow() = 0;
    virtual void reportShow() = 0;
    virtual void givePraise() = 0;
    virtual void giveGift(const QString &giftId) = 0;
    // The room's own dismissal, which tears the room down.
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion) = 0;
};

// Optional, asked with dynamic_cast: the room hears that its stream is over (it could not be
// opened, had no address, or ended or failed while playing) and shows what it shows for a room
// that is not live.
class MarlinPlayerRoomStreamEnd {
public:
    virtual ~MarlinPlayerRoomStreamEnd() = default;
    virtual void playerStreamDidEnd() = 0;
    // The viewer tries the stream again (a replay or another quality): what the room put over a
    // dead stream goes, and comes back only if this try ends too.
    virtual void playerStreamWillRetry() = 0;
};
