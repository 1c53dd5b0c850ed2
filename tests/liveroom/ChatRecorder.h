/*
 * Fake room for the chat helper's tests: it sets itself as every delegate the helper calls, and
 * each callback appends its argument to a public list or bumps a counter. Tests drive the helper,
 * then wait on or read these lists directly. Nothing is ever cleared, so the counts cover the
 * recorder's whole life. Message status is copied at receipt, because the helper can change the
 * shared message's status later.
 */
#pragma once
#include "liveroom/ChatHelper.h"

#include <QObject>
#include <QStringList>
#include <vector>

// A room stand-in for the chat helper's tests: answers every callback and records it.
class ChatRecorder : public QObject,
                     public MarlinMultiChatHelperDelegate,
                     public ChatSendStatusDelegate,
                     public ChatJoinMemberDelegate,
                     public ChatLeaveMemberDelegate,
                     public ChatRoomStatusDelegate,
                     public ChatGiftDelegate,
                     public ChatNoTalkDelegate,
                     public ChatCanTalkDelegate,
                     public ChatPrizeDelegate,
                     public ChatSystemNoticeDelegate,
                     public ChatSecurityDelegate {
public:
    // Counts callbacks for a server that cannot be reached securely; the hostile-server test
    // expects exactly one.
    void chatHelperCouldNotConnectSecurely(ChatHelper *) override { ++insecure; }
    void chatHelperDidReceiveMessage(ChatHelper *, const QSharedPointer<ChatMsg> &m) override
    {
        messages.push_back(m);
        // The status is copied now, because the message is shared and its status may change after
        // the callback (for example from sending to failed).
        statusAtReceipt.push_back(m->status);
    }
    void chatHelperDidSendForUUIDStatus(ChatHelper *, const QString &uuid, qint64 status) override
    {
        // Send results arrive by uuid only, as (uuid, status) pairs in call order.
        sendStatus.push_back({uuid, status});
    }
    void chatHelperDidJoinMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &m) override
    {
        joined.push_back(m);
    }
    void chatHelperDidLeaveMember(MarlinMultiChatHelper *, const QSharedPointer<ChatUserModel> &m) override
    {
        left.push_back(m);
    }
    void chatHelperDidRoomStatus(MarlinMultiChatHelper *, qint64 s) override { roomStatus.push_back(s); }
    void chatHelperDidReceiveGift(MarlinMultiChatHelper *, const QSharedPointer<GiftModel> &m) override
    {
        gifts.push_back(m);
    }
    void chatHelperNoTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<NoTalkModel> &m) override
    {
        noTalk.push_back(m);
    }
    void chatHelperCanTalkWithModel(MarlinMultiChatHelper *, const QSharedPointer<ResumeTalkModel> &m) override
    {
        canTalk.push_back(m);
    }
    void chatHelperGetPrizeModel(MarlinMultiChatHelper *, const QSharedPointer<GetPrizeModel> &m) override
    {
        prizes.push_back(m);
    }
    void chatHelperDidReceiveSystemNotice(MarlinMultiChatHelper *, const QSharedPointer<SystemNoticeModel> &m) override
    {
        notices.push_back(m);
    }

    // Adds up the six room-event lists only; messages, members, send results and insecure are not
    // counted.
    int systemEvents() const
    {
        return int(roomStatus.size() + gifts.size() + noTalk.size() + canTalk.size() + prizes.size() + notices.size());
    }

    // Every list is public and kept in arrival order, so tests can index them directly.
    std::vector<QSharedPointer<ChatMsg>> messages;
    std::vector<qint64> statusAtReceipt;
    std::vector<std::pair<QString, qint64>> sendStatus;
    std::vector<QSharedPointer<ChatUserModel>> joined, left;
    std::vector<qint64> roomStatus;
    std::vector<QSharedPointer<GiftModel>> gifts;
    std::vector<QSharedPointer<NoTalkModel>> noTalk;
    std::vector<QSharedPointer<ResumeTalkModel>> canTalk;
    std::vector<QSharedPointer<GetPrizeModel>> prizes;
    std::vector<QSharedPointer<SystemNoticeModel>> notices;
    int insecure = 0;
};
