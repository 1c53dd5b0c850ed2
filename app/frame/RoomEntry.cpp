/*
 * Keeps three replaceable callbacks in function-local statics created on first use; each caller
 * checks that its entry is set before calling it.
 */
#include "app/frame/RoomEntry.h"

namespace {
RoomEntry::OpenRoom &openRoom()
{
    static RoomEntry::OpenRoom fn;
    return fn;
}
RoomEntry::OpenWebPage &openWebPage()
{
    static RoomEntry::OpenWebPage fn;
    return fn;
}
RoomEntry::HandleOpenURL &handleURL()
{
    static RoomEntry::HandleOpenURL fn;
    return fn;
}
} // namespace

void RoomEntry::setOpenRoom(OpenRoom fn) { openRoom() = std::move(fn); }
void RoomEntry::setOpenWebPage(OpenWebPage fn) { openWebPage() = std::move(fn); }
void RoomEntry::setHandleOpenURL(HandleOpenURL fn) { handleURL() = std::move(fn); }

bool RoomEntry::isRoomIdAccepted(const QString &roomId) { return roomId.size() >= kMinimumRoomIdLength; }

void RoomEntry::marlinRoomWithController(ui::ViewController *presenter, const QString &roomId)
{
    // A too-short id, for example one of 31 characters, opens nothing, and neither does an unset
    // entry.
    if (!isRoomIdAccepted(roomId) || !openRoom())
        return;
    openRoom()(presenter, roomId);
}

void RoomEntry::pushWebViewControllerWithURLString(const QString &address)
{
    if (openWebPage())
        openWebPage()(address);
}

// An unset dispatcher reports the URL as not handled.
bool RoomEntry::handleOpenURL(const QUrl &url) { return handleURL() ? handleURL()(url) : false; }

void RoomEntry::reset()
{
    // Assigning {} empties each std::function, so later calls fall back to doing nothing.
    openRoom() = {};
    openWebPage() = {};
    handleURL() = {};
}
