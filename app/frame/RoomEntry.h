#pragma once
#include <QString>
#include <QUrl>
#include <functional>

namespace ui {
class ViewController;
}

// The entries that higher layers fill at start-up, so the frame can reach them without knowing
// them: the live room's class-level entries (open a room by id, show a web page) and the
// URL-callback dispatcher of the outside sign-in and share services. Unfilled entries do nothing.
class RoomEntry {
public:
    using OpenRoom = std::function<void(ui::ViewController *presenter, const QString &roomId)>;
    using OpenWebPage = std::function<void(const QString &address)>;
    using HandleOpenURL = std::function<bool(const QUrl &url)>;

    static void setOpenRoom(OpenRoom fn);
    static void setOpenWebPage(OpenWebPage fn);
    static void setHandleOpenURL(HandleOpenURL fn);

    // The room entry's rule: an id of 31 characters or fewer opens nothing.
    static bool isRoomIdAccepted(const QString &roomId);
    static constexpr int kMinimumRoomIdLength = 32;

    // `marlinRoomWithController:andRoomId:` of the room screen.
    static void marlinRoomWithController(ui::ViewController *presenter, const QString &roomId);
    // `pushWebViewControllerWithURLString:` of the room screen.
    static void pushWebViewControllerWithURLString(const QString &address);
    // `handleOpenURL:` of the URL-callback dispatcher; false when nobody took the URL.
    static bool handleOpenURL(const QUrl &url);

    // Tests: empty every entry.
    static void reset();
};
