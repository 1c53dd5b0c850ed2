#pragma once
#include "platform/ui/Label.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <optional>

class ChatMsg;
class GiftModel;
class LiveRoomModel;

// Builds the styled lines of the room's chat list: chat messages with the sender's name and badge,
// gift lines with the gift's name, colour and picture from the gift list, and system lines with
// their icon. Main thread.
class ChatAttributedHelper {
public:
    static ChatAttributedHelper &shared();

    // The kinds of system line.
    enum SystemLineKind { SystemLineTalk = 1, SystemLinePrize = 2 };

    ui::StyledText chatMsgSendMessage(ChatMsg &msg, const LiveRoomModel *liveModel);
    ui::StyledText giftWithAttribute(GiftModel &gift);
    ui::StyledText giftAttributedWithID(const QString &giftId, const QString &number);
    QString giftStringWithID(const QString &giftId, const QString &number);
    ui::StyledText systemMessige(const QString &text, int kind, const QString &giftId);
    ui::StyledText appendIdentity(qint64 identity, const ui::StyledText &line);
    ui::StyledText returnImage(const QString &imageName);
    // Bounds of an inline picture: its lower edge 7.6 points below the baseline.
    static QRectF smartRect(const QSizeF &size) { return QRectF(0, -7.6, size.width(), size.height()); }

    bool hasGiftID(const QString &giftId);
    // The gift's entry ("name", "color", "image", "enum"), or nullopt.
    std::optional<QVariantMap> giftId(const QString &giftId);
    bool isMe(const QString &userId) const;

    // The gift list, read from the resource ":/data/GiftList.plist" on first use.
    const QVariantMap &dic();
    void setDic(const QVariantMap &dic);

private:
    ChatAttributedHelper() = default;
    QVariantMap m_dic;
    bool m_loaded = false;
};
