// Bytes through libstrophe's parser into a room and the room's chat helper, as far as what the
// room screen makes of them: chat messages, members, system events, emoji and styled lines.
// The same bytes go through the stream's reader too, in pieces, as the network delivers them.
// The input is one stanza, or a <batch> of them (presences first make senders known, and a
// moderator vouched for, so system messages are reached too).
#include "app/models/LiveModels.h"
#include "liveroom/ChatAttributedHelper.h"
#include "liveroom/ChatHelper.h"
#include "liveroom/EmojiFaceHelper.h"
#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"
#include "platform/ui/WebEngineSetup.h"
#include "platform/xmpp/Stanza.h"
#include "platform/xmpp/StanzaTree.h"
#include "tests/liveroom/ChatRecorder.h"

#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Stands in for the room screen: records every event and renders it the way the room would.
class Room : public ChatRecorder {
public:
    void chatHelperDidReceiveMessage(ChatHelper *h, const QSharedPointer<ChatMsg> &m) override
    {
        ChatRecorder::chatHelperDidReceiveMessage(h, m);
        lines().chatMsgSendMessage(*m, &record);
        m->formatTime();
    }
    void chatHelperDidReceiveGift(MarlinMultiChatHelper *h, const QSharedPointer<GiftModel> &g) override
    {
        ChatRecorder::chatHelperDidReceiveGift(h, g);
        lines().giftWithAttribute(*g);
        lines().giftStringWithID(g->giftId, g->giftNumber());
    }
    void chatHelperNoTalkWithModel(MarlinMultiChatHelper *h, const QSharedPointer<NoTalkModel> &m) override
    {
        ChatRecorder::chatHelperNoTalkWithModel(h, m);
        lines().systemMessige(m->execName + m->uName + m->timeDes, ChatAttributedHelper::SystemLineTalk, QString());
    }
    void chatHelperGetPrizeModel(MarlinMultiChatHelper *h, const QSharedPointer<GetPrizeModel> &m) override
    {
        ChatRecorder::chatHelperGetPrizeModel(h, m);
        lines().systemMessige(m->uName + m->reason + m->giftDes, ChatAttributedHelper::SystemLinePrize, m->giftId);
    }
    void chatHelperDidReceiveSystemNotice(MarlinMultiChatHelper *h, const QSharedPointer<SystemNoticeModel> &n) override
    {
        ChatRecorder::chatHelperDidReceiveSystemNotice(h, n);
        EmojiFaceHelper::shared().replaceFace(n->systemMsg);
    }

    static ChatAttributedHelper &lines() { return ChatAttributedHelper::shared(); }
    LiveRoomModel record;
};

void deliver(MarlinMultiChatHelper &helper, const xmpp::Stanza &s)
{
    xmpp::Room *room = helper.room();
    if (!room)
        return;
    if (s.hasName("message")) {
        room->streamDidReceiveMessageStanza(helper.stream(), s);
    } else if (s.hasName("presence")) {
        room->streamDidReceivePresence(helper.stream(), s);
    }
}

} // namespace

// Qt loads a font engine the first time a line needs a script it has not drawn yet and keeps it for
// the process; Qt's libraries have no frame pointers, so those reports cannot be told apart from
// ours by their stacks. Leak checking is off here (the emoji driver keeps it).
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine is linked in with the screens' libraries and starts with the application.
    ui::webengine::prepare();
    // Never destroyed: libFuzzer ends by exit(), and a static application would be torn down after
    // the statics Qt made lazily during the runs (the engine's GL context among them).
    new QApplication(*argc, *argv);
    core::Scheduler::shared().setManual(true);
    core::Clock::setManual(1768471200.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Our own reader of XML text, on the same bytes.
    const xmpp::Element tree = xmpp::Element::fromXml(bytes);
    if (!tree.isNull())
        xmpp::Element::fromXml(tree.toXml());

    // The stream's reader on the same bytes after a stream header, in pieces whose sizes the first
    // byte picks (held-back tokens across piece boundaries, namespaced names, DTDs refused): every
    // stanza it reads reaches the room too.
    std::vector<xmpp::Stanza> streamed;
    {
        xmpp::LocalStanzaStream stream;
        stream.reader()->setBounds(4096, 4096, 1 << 20);
        static const QByteArray header = "<stream:stream xmlns='jabber:client' "
                                         "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
        // Input with a prolog of its own (a DOCTYPE, say) opens the stream itself.
        if (!bytes.startsWith("<!") && !bytes.startsWith("<?"))
            stream.feed(header.constData(), size_t(header.size()));
        const size_t piece = size ? 1 + size_t(data[0]) * 16 % 4096 : 4096;
        for (qsizetype at = 0; at < bytes.size() && !stream.failed(); at += qsizetype(piece))
            stream.feed(bytes.constData() + at, size_t(std::min<qsizetype>(qsizetype(piece), bytes.size() - at)));
        streamed = stream.take();
    }

    const xmpp::Stanza root = xmpp::Stanza::fromXml(bytes);
    if (root.isNull() && streamed.empty())
        return 0;
    Room screen;
    MarlinMultiChatHelper helper;
    ChatConfiguration config;
    config.chatServerIP = QStringLiteral("localhost");
    config.chatServerPort = 5222;
    config.roomName = QStringLiteral("lobby@conference.localhost");
    config.userName = QStringLiteral("Fox");
    config.userID = QStringLiteral("123");
    helper.initChatConfig(config);
    helper.setDelegate(core::Weak<ChatHelperMsgDelegate>(&screen, &screen));
    helper.setMemberDelegate(core::Weak<MarlinMultiChatHelperDelegate>(&screen, &screen));
    helper.didUserChat(); // the room object, as after a login (nothing is connected)
    for (size_t i = 0; i < streamed.size() && i < 64; ++i)
        deliver(helper, streamed[i]);
    if (root.hasName("batch")) {
        int n = 0;
        for (xmpp::Stanza s = root.firstChild(); !s.isNull() && n < 64; s = s.nextSibling(), ++n)
            deliver(helper, s);
    } else {
        deliver(helper, root);
    }
    helper.setDelegate({});
    helper.setMemberDelegate({});
    return 0;
}
