#pragma once
#include "platform/core/Weak.h"
#include "platform/core/WeakList.h"
#include "platform/xmpp/Element.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/Stanza.h"

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QHostInfo;
class QSocketNotifier;
struct _xmpp_ctx_t;
struct _xmpp_conn_t;

namespace xmpp {

class Stream;
class StanzaReader;

// Why a stream ended or a stanza was not sent. A null error (kind None) is a clean end that we
// asked for.
struct StreamError {
    enum class Kind {
        None,
        Refused,      // the TCP connection could not be made
        Timeout,      // not authenticated within the connect timeout
        Socket,       // the connection dropped (code: errno, 0 when the peer closed it)
        Stream,       // a stream error (condition): the server's, or ours when we ended the stream
        Auth,         // the server refused the login
        Insecure,     // encryption was required and not made: no STARTTLS offered, or a certificate
                      // the system does not trust
        NotConnected, // a stanza written while not authenticated
    };
    Kind kind = Kind::None;
    int code = 0;
    QString condition; // stream error condition, e.g. "conflict"
    QString text;
    // We ended the stream (a stanza past our bounds, input that does not parse) with `condition`.
    bool endedByUs = false;
    // When we closed the stream on an incoming stanza past our bounds: the bytes of it read by
    // then (a lower bound of its size), else 0.
    qint64 refusedStanzaBytes = 0;
    bool isNull() const { return kind == Kind::None; }
    QString description() const;
    static StreamError of(Kind kind, int code = 0)
    {
        StreamError e;
        e.kind = kind;
        e.code = code;
        return e;
    }
};

// Receiver of a stream's notices, all delivered on the main thread from the Qt event loop (never
// from inside libstrophe, so a receiver may send, disconnect or even destroy the stream).
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    // TCP connection made; authentication follows by itself.
    virtual void streamDidConnect(Stream *) {}
    // Logged in and resource bound: myJid() is the assigned full JID.
    virtual void streamDidAuthenticate(Stream *) {}
    virtual void streamDidNotAuthenticate(Stream *, const StreamError &) {}
    // disconnect() was called (before the stream actually closes).
    virtual void streamWasToldToDisconnect(Stream *) {}
    // The stream closed; a null error for a disconnect we asked for.
    virtual void streamDidDisconnect(Stream *, const StreamError &) {}
    // Messages, presences and iqs are read from the stanza as parsed, never copied for a delegate
    // that did not ask: an occupant chooses their shape (Element::fromStanza copies one).
    virtual void streamDidReceiveMessageStanza(Stream *, const Stanza &) {}
    virtual void streamDidReceivePresence(Stream *, const Stanza &) {}
    // Answers true when it handled the iq; a get or set nobody handles is answered with an error.
    virtual bool streamDidReceiveIq(Stream *, const Stanza &) { return false; }
    // A message stanza left for the server / could not be sent.
    virtual void streamDidSendMessage(Stream *, const Element &) {}
    virtual void streamDidFailToSendMessage(Stream *, const Element &, const StreamError &) {}
};

// An XMPP client stream over libstrophe, driven from the Qt event loop by socket notifiers on
// libstrophe's socket. Connects to host:port (a host name is looked up off the main thread first,
// and the address is connected to with the name kept as the stream's domain), logs in (SASL
// ANONYMOUS when the JID has no node, else with the password), writes stanzas and closes cleanly.
// The connect timeout runs on core::Scheduler. Every notice goes to the delegates in registration
// order. Received stanzas are read by a StanzaReader on libstrophe's parser (linear whatever their
// shape); libstrophe keeps the connection, TLS, SASL and its own handlers. Input that does not
// parse, or an incoming stanza past any of the bounds below (its size, its elements and its
// attributes; the stream cannot skip one), ends the stream: we write the stream error and close.
// To any host but loopback the stream is encrypted, with the server's certificate checked against
// the system's trust store; a server that offers no STARTTLS is refused.
class Stream : public QObject {
    Q_OBJECT
public:
    // What a loopback server is asked for (a host given as a loopback address, "localhost", or a
    // name that resolves to loopback addresses only). Any other host always gets STARTTLS,
    // required, with the certificate verified, whatever is set here.
    enum class Tls {
        Automatic, // plain
        Disabled,  // plain
        Verify,    // STARTTLS required, certificate verified
        TrustAny,  // STARTTLS required, any certificate accepted
    };

    // The largest incoming stanza read, sized for what standard servers forward at their default
    // settings, not for our own test server. What a server takes from a client:
    //   Prosody:  c2s_stanza_size_limit, 256 KiB by default;
    //   Openfire and the servers built on it (whose message properties the chat uses): the parser
    //             buffer, xmpp.parser.buffer.size, 1 MiB by default.
    // Both re-escape what they forward: an apostrophe or a quote grows from 1 byte to 6 ("&apos;"),
    // so the worst case is six times the larger limit. The envelope adds the sender's room address
    // (a nickname of up to 1023 bytes, 6 KiB escaped), our address and the room's delay stamps:
    // 16 KiB covers them. 1 MiB x 6 + 16 KiB = 6,307,840 bytes.
    static constexpr qint64 kProsodyStanzaLimit = 256 * 1024;
    static constexpr qint64 kOpenfireStanzaLimit = 1024 * 1024;
    static constexpr qint64 kWorstEscaping = 6;
    static constexpr qint64 kMaxEnvelopeBytes = 16 * 1024;
    static constexpr qint64 kMaxStanzaBytes =
        qMax(kProsodyStanzaLimit, kOpenfireStanzaLimit) * kWorstEscaping + kMaxEnvelopeBytes;
    // Bounds that hold whatever the size, so the large size above costs bounded memory. Stanzas are
    // read as our own tree (StanzaTree), in time and memory linear in their size; these bound what
    // that tree may hold to what a server can forward at its default limits. An element takes at
    // least 4 bytes ("<a/>") and an attribute 5 (" a=''"), whatever the escaping; the envelope adds
    // a few elements and attributes (the room's delay stamps, the occupant's item), 1,024 of each
    // are plenty. So 263,168 elements (about 9.5 MB of tree) and 210,739 attributes: every shape
    // of Prosody's and Openfire's largest stanza reads, flat or nested as deep as it goes.
    static constexpr qint64 kMaxEnvelopeItems = 1024;
    static constexpr qint64 kMaxStanzaElements = kOpenfireStanzaLimit / 4 + kMaxEnvelopeItems;
    static constexpr qint64 kMaxStanzaAttributes = kOpenfireStanzaLimit / 5 + kMaxEnvelopeItems;

    explicit Stream(QObject *parent = nullptr);
    ~Stream() override;

    void addDelegate(const core::Weak<StreamDelegate> &delegate);
    void removeDelegate(const StreamDelegate *delegate);

    void setHostName(const QString &host) { m_host = host; }
    const QString &hostName() const { return m_host; }
    void setHostPort(quint16 port) { m_port = port; }
    quint16 hostPort() const { return m_port; }
    // The login JID: a bare domain for an anonymous login ("anonymous@host" is taken as "host",
    // the server assigns the node). After authentication, the assigned full JID.
    void setMyJid(const Jid &jid) { m_jid = jid; }
    Jid myJid() const;
    // Password of a named account (never logged).
    void setPassword(const QString &password) { m_password = password; }
    void setTls(Tls tls) { m_tls = tls; }
    Tls tls() const { return m_tls; }

    // Starts connecting; answers false at once (with the reason) when it cannot start. The
    // timeout (seconds) runs until authentication; 0 means none.
    bool connect(double timeoutSeconds, QString *error = nullptr);
    // Clean end: queued stanzas, then the closing stream tag.
    void disconnect();

    bool isDisconnected() const { return m_state == State::Disconnected; }
    bool isConnecting() const { return m_state == State::Connecting; }
    bool isConnected() const { return m_state == State::Connected || m_state == State::Authenticated; }
    bool isAuthenticated() const { return m_state == State::Authenticated; }

    // Writes a stanza; false (and, for a message, the failure notice) when not authenticated.
    bool send(const Element &stanza);

    // A new stanza id, unique in the process.
    QString generateId() const { return generateUuid(); }
    // A UUID as upper-case 8-4-4-4-12 text.
    static QString generateUuid();

private:
    enum class State { Disconnected, Connecting, Connected, Authenticated, Disconnecting };
    friend struct StropheCallbacks;
    friend struct ParseErrors;

    void drive();
    void flush();
    // Runs libstrophe for at most `maxCalls` calls; true when it stopped at that limit with input
    // left to read.
    bool pump(int maxCalls);
    // One call of xmpp_run_once, then checkInput().
    void runOnce();
    void afterPump();
    void updateNotifiers();
    void dropNotifiers();
    void dispatch(const std::shared_ptr<bool> &alive);
    void post(std::function<void()> event);
    void postDrive();
    void onConnEvent(int event, int error, int streamErrorType, const QString &streamErrorText);
    void onStanza();
    void onElementComplete();
    // One call of xmpp_run_once; notes whether the server was reached and the stream secured.
    void callStrophe();
    // After a call: ends the stream on a parse error or a refused stanza.
    void checkInput();
    // Writes the stream error `condition` and the closing tag, then closes.
    void endStream(const QString &condition, const QString &why, qint64 refusedBytes);
    void setSecurity(bool loopback);
    bool startConnect(const QString &address, bool loopback);
    void onLookedUp(const QHostInfo &info);
    void onTimeout();
    void forceClose();
    void releaseConn();
    template <typename F>
    void notify(F &&f);

    QString m_host;
    quint16 m_port = 5222;
    Jid m_jid;
    Jid m_boundJid;
    QString m_password;
    Tls m_tls = Tls::Automatic;
    double m_timeout = 0;

    // The libstrophe context with its log sink.
    struct Context;
    std::shared_ptr<Context> m_context;
    // What reads the connection's stream (null while there is no connection).
    std::shared_ptr<StanzaReader> m_reader;
    _xmpp_ctx_t *m_ctx = nullptr;
    _xmpp_conn_t *m_conn = nullptr;
    int m_lookupId = -1;
    QString m_connectFailure;
    int m_fd = -1;
    int m_notifierFd = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    bool m_secured = false;      // TLS may be in use
    bool m_requireTls = false;   // the connection must be encrypted
    bool m_wasSecured = false;   // TLS was made on this connection
    bool m_reachedServer = false; // the TCP connection was made

    State m_state = State::Disconnected;
    bool m_disconnectRequested = false;
    bool m_timedOut = false;
    bool m_authFailed = false;
    QString m_authFailure;
    bool m_fdTooHigh = false;
    quint64 m_received = 0; // elements libstrophe has read
    qint64 m_unfinishedBytes = 0; // bytes read since the last complete element
    // We ended the stream: with which condition, why, and the bytes of a refused stanza read.
    bool m_ended = false;
    QString m_endCondition;
    QString m_endText;
    qint64 m_refusedBytes = 0;
    bool m_inStrophe = false;
    bool m_redrive = false;
    bool m_drivePosted = false;
    bool m_destroying = false;

    std::deque<Element> m_pendingSent;
    // A notice to deliver: a received message (no call), or any other notice as a call.
    struct Event {
        Stanza message;
        std::function<void()> call;
    };
    std::deque<Event> m_events;
    core::WeakList<StreamDelegate> m_delegates;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace xmpp
