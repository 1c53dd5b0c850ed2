#pragma once
// The room chat's system messages: the JSON bodies that the service posts as the rooms' owner when
// a gift, a mute, a prize or a notice happens, and the routes that go with them.
#include <QJsonObject>
#include <QString>
#include <memory>

namespace devservice {

class Service;
class World;
struct Room;
struct User;

void registerChatRoutes(Service &service, const std::shared_ptr<World> &world);

namespace chat {

// Values of the JSON "type".
enum SystemType { RoomStatus = 1, RoomStopped = 2, RoomStoppedOther = 3, Gift = 4, Mute = 5, Unmute = 6, Prize = 7, Notice = 8 };

QJsonObject gift(const User &sender, const QString &giftId, qint64 count);
QJsonObject mute(const QString &userId, const QString &userName, const User &moderator, const QString &timeDes);
QJsonObject prize(const User &winner, const QString &giftId, qint64 inventory, const QString &reason, const QString &giftDes);
QJsonObject notice(const QString &message, const QString &url);

// Posts the message to the room's chat when the service owns the chat rooms; nothing otherwise.
void announce(Service &service, const Room &room, const QJsonObject &message);

// A name to show for the user: the nickname, else the user id.
QString shownName(const User &user);

} // namespace chat
} // namespace devservice
