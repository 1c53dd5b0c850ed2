#include "platform/xmpp/Stream.h"

#include "platform/core/Scheduler.h"
#include "platform/xmpp/StanzaTree.h"

#include <QDebug>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QUuid>
#include <algorithm>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strophe.h>
#include <cstdlib>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace xmpp {

namespace {

const QString kTimeoutKey = QStringLiteral("xmpp.connect-timeout");
const QString kCloseKey = QStringLiteral("xmpp.close-fallback");
// libstrophe waits in select(), which cannot watch descriptors from FD_SETSIZE on.
constexpr int kMaxFd = FD_SETSIZE;
// Calls of xmpp_run_once per turn of the loop (each reads at most 4 KiB); more waits for the
// next notifier so a flood cannot starve the rest of the program.
constexpr int kMaxCallsPerTurn = 256;
// Calls between deliveries of what they parsed: a few, so received stanzas are read and freed
// while their memory is still in cache.
constexpr int kCallsPerDelivery = 4;
// Seconds a clean close may wait for the server before the socket is dropped.
constexpr double kCloseGrace = 3.0;
// What xmpp_run_once reads from the socket at most per call.
constexpr qint64 kReadChunk = 4096;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmpp_initialize(); });
}

QString streamErrorCondition(int type)
{
    static const char *const names[] = {
        "bad-format", "bad-namespace-prefix", "conflict", "connection-timeout", "host-gone", "host-unknown",
        "improper-addressing", "internal-server-error", "invalid-from", "invalid-id", "invalid-namespace",
        "invalid-xml", "not-authorized", "policy-violation", "remote-connection-failed", "resource-constraint",
        "restricted-xml", "see-other-host", "system-shutdown", "undefined-condition", "unsupported-encoding",
        "unsupported-stanza-type", "unsupported-version", "xml-not-well-formed"};
    if (type < 0 || type >= int(sizeof(names) / sizeof(names[0])))
        return QStringLiteral("undefined-condition");
    return QString::fromLatin1(names[type]);
}

// The reader's hooks as this build of libstrophe goes through them, tried once on a connection that
// is never connected; empty when all are in place. Without them chat is off (said once in the log).
const QString &readerHooksMissing()
{
    static const QString missing = [] {
        initLibrary();
        xmpp_ctx_t *ctx = xmpp_ctx_new(nullptr, nullptr);
        xmpp_conn_t *conn = nullptr;
        const auto reader = StanzaReader::adopt([&] { conn = ctx ? xmpp_conn_new(ctx) : nullptr; });
        QString why;
        if (!conn)
            why = QStringLiteral("no chat connection could be made");
        else if (!reader)
            why = QString::fromStdString(StanzaReader::adoptionFailure());
        if (conn)
            xmpp_conn_release(conn);
        if (ctx)
            xmpp_ctx_free(ctx);
        if (!why.isEmpty())
            qWarning().noquote() << "xmpp: chat is off:" << why;
        return why;
    }();
    return missing;
}

// The stream error conditions a stream may be ended with.
bool isStreamErrorCondition(const QString &name)
{
    static const char *const names[] = {
        "bad-format", "bad-namespace-prefix", "conflict", "connection-timeout", "host-gone", "host-unknown",
        "improper-addressing", "internal-server-error", "invalid-from", "invalid-namespace", "invalid-xml",
        "not-authorized", "not-well-formed", "policy-violation", "remote-connection-failed", "reset",
        "resource-constraint", "restricted-xml", "see-other-host", "system-shutdown", "undefined-condition",
        "unsupported-encoding", "unsupported-feature", "unsupported-stanza-type", "unsupported-version"};
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == QLatin1String(n); });
}

bool isLoopbackAddress(const QHostAddress &address)
{
    if (address.isLoopback())
        return true;
    // An IPv4 loopback address written as IPv6 (::ffff:127.0.0.1).
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 && (v4 >> 24) == 127;
}

// The events of `events` the descriptor has now (input, room to write, hang-up or error).
short pollFd(int fd, short events)
{
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, 0) <= 0)
        return 0;
    return short(p.revents & (events | POLLHUP | POLLERR));
}

} // namespace

QString StreamError::description() const
{
    switch (kind) {
    case Kind::None: return QStringLiteral("disconnected");
    case Kind::Refused:
        return QStringLiteral("connection refused") + (text.isEmpty() ? QString() : QStringLiteral(": ") + text);
    case Kind::Timeout: return QStringLiteral("connection timed out");
    case Kind::Socket:
        if (!text.isEmpty())
            return text;
        return code ? QStringLiteral("connection lost: %1").arg(QString::fromLocal8Bit(strerror(code)))
                    : QStringLiteral("connection closed by the server");
    case Kind::Stream:
        return (endedByUs ? QStringLiteral("stream ended by us: ") : QStringLiteral("stream error: ")) + condition +
               (text.isEmpty() ? QString() : QStringLiteral(" (") + text + QLatin1Char(')'));
    case Kind::Auth:
        return QStringLiteral("authentication failed") + (text.isEmpty() ? QString() : QStringLiteral(": ") + text);
    case Kind::Insecure:
        return QStringLiteral("no secure connection: the server offers no encryption or its certificate is not trusted");
    case Kind::NotConnected: return QStringLiteral("not connected");
    }
    return {};
}

// The libstrophe context and its log sink. The sink only watches for a refused login and passes
// on warnings; stanza dumps (debug level) are never printed, so no password or token reaches the
// log.
struct Stream::Context {
    xmpp_log_t log{};
    xmpp_ctx_t *ctx = nullptr;
    ~Context()
    {
        if (ctx)
            xmpp_ctx_free(ctx);
    }
};

// The C callbacks libstrophe calls; they only record and queue, never call delegates.
struct StropheCallbacks {
    static void log(void *userdata, xmpp_log_level_t level, const char *area, const char *msg)
    {
        auto *s = static_cast<Stream *>(userdata);
        if (!msg)
            return;
        const QByteArray m(msg);
        if (m.startsWith("RECV"))
            s->onElementComplete(); // see pump()
        if (qstrcmp(area, "auth") == 0 || qstrcmp(area, "xmpp") == 0) {
            if (m.contains("auth failed") || m.contains("authentication failed") ||
                m.contains("ANONYMOUS unsupported") || m.contains("Cannot authenticate")) {
                s->m_authFailed = true;
                s->m_authFailure = QString::fromUtf8(m);
            }
        }
        if (level >= XMPP_LEVEL_ERROR && !m.startsWith("SENT") && !m.startsWith("RECV"))
            qWarning().noquote() << "xmpp:" << area << QString::fromUtf8(m);
    }

    static int sockopt(xmpp_conn_t *conn, void *sock)
    {
        // libstrophe passes no user data here: find the stream by its connection.
        Stream *s = owners().value(conn);
        const int fd = *static_cast<int *>(sock);
        if (s) {
            s->m_fd = fd;
            if (fd >= kMaxFd) {
                s->m_fdTooHigh = true;
                return -1;
            }
        }
        int one = 1;
        // Without it every small stanza waits up to 40 ms for the peer's acknowledgement.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return 0;
    }

    static void connEvent(xmpp_conn_t *, xmpp_conn_event_t event, int error, xmpp_stream_error_t *se, void *userdata)
    {
        auto *s = static_cast<Stream *>(userdata);
        if (s->m_destroying)
            return;
        s->onConnEvent(int(event), error, se ? int(se->type) : -1,
                       se && se->text ? QString::fromUtf8(se->text) : QString());
    }

    static int stanza(xmpp_conn_t *, xmpp_stanza_t *, void *userdata)
    {
        auto *s = static_cast<Stream *>(userdata);
        if (!s->m_destroying)
            s->onStanza();
        return 1;
    }

    // Which stream owns each libstrophe connection (main thread only).
    static QHash<const xmpp_conn_t *, Stream *> &owners()
    {
        static QHash<const xmpp_conn_t *, Stream *> map;
        return map;
    }
};

Stream::Stream(QObject *parent) : QObject(parent), m_context(std::make_shared<Context>())
{
    initLibrary();
    m_context->log.handler = &StropheCallbacks::log;
    m_context->log.userdata = this;
    m_context->ctx = xmpp_ctx_new(nullptr, &m_context->log);
    m_ctx = m_context->ctx;
    xmpp_ctx_set_timeout(m_ctx, 0);
}

Stream::~Stream()
{
    *m_alive = false;
    m_destroying = true;
    core::Scheduler::shared().cancelAll(this);
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    dropNotifiers();
    if (m_conn) {
        if (xmpp_conn_is_connected(m_conn)) {
            // Best effort: let the server see a closed stream rather than a dropped socket. After
            // disconnect() the closing tag is already on its way: it is sent once.
            if (m_state != State::Disconnecting)
                xmpp_disconnect(m_conn);
            for (int i = 0; i < 4 && xmpp_conn_send_queue_len(m_conn) > 0; ++i)
                xmpp_run_once(m_ctx, 0);
            xmpp_run_once(m_ctx, 0);
        }
        StropheCallbacks::owners().remove(m_conn);
        xmpp_conn_release(m_conn);
        m_conn = nullptr;
    }
    m_events.clear();
    m_context->log.handler = nullptr;
    m_context->log.userdata = nullptr;
    m_context.reset();
}

void Stream::addDelegate(const core::Weak<StreamDelegate> &delegate) { m_delegates.add(delegate); }

void Stream::removeDelegate(const StreamDelegate *delegate) { m_delegates.remove(delegate); }

template <typename F>
void Stream::notify(F &&f)
{
    // A delegate may add or remove delegates, or destroy the stream, while being told.
    const auto alive = m_alive;
    m_delegates.forEach(f, [&] { return *alive; });
}

Jid Stream::myJid() const
{
    return m_state == State::Authenticated && m_boundJid.isValid() ? m_boundJid : m_jid;
}

QString Stream::generateUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool Stream::connect(double timeoutSeconds, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_state != State::Disconnected)
        return fail(QStringLiteral("already connected or connecting"));
    if (m_host.isEmpty())
        return fail(QStringLiteral("no host name"));
    if (m_port == 0)
        return fail(QStringLiteral("no port"));

    if (!readerHooksMissing().isEmpty())
        return fail(QStringLiteral("chat is off: ") + readerHooksMissing());

    releaseConn();
    // The connection's parser is made with it: every stanza is read by our reader.
    m_reader = StanzaReader::adopt([this] { m_conn = xmpp_conn_new(m_ctx); });
    if (!m_conn)
        return fail(QStringLiteral("out of memory"));
    if (!m_reader) {
        const QString why = QString::fromStdString(StanzaReader::adoptionFailure());
        releaseConn();
        return fail(QStringLiteral("the chat stream's parser cannot be read: ") + why);
    }
    m_reader->setBounds(quint64(kMaxStanzaElements), quint64(kMaxStanzaAttributes), quint64(kMaxStanzaBytes));
    StropheCallbacks::owners().insert(m_conn, this);

    // An anonymous login needs a JID without a node; "anonymous@host" means exactly that.
    Jid login = m_jid.isValid() ? m_jid : Jid(QString(), m_host);
    if (m_password.isEmpty() && login.node().compare(QLatin1String("anonymous"), Qt::CaseInsensitive) == 0)
        login = Jid(QString(), login.domain(), login.resource());
    xmpp_conn_set_jid(m_conn, login.full().toUtf8().constData());
    if (!m_password.isEmpty())
        xmpp_conn_set_pass(m_conn, m_password.toUtf8().constData());

    xmpp_conn_set_sockopt_callback(m_conn, &StropheCallbacks::sockopt);
    xmpp_handler_add(m_conn, &StropheCallbacks::stanza, nullptr, nullptr, nullptr, this);

    m_fd = -1;
    m_fdTooHigh = false;
    m_disconnectRequested = false;
    m_timedOut = false;
    m_authFailed = false;
    m_authFailure.clear();
    m_boundJid = Jid();
    m_unfinishedBytes = 0;
    m_ended = false;
    m_endCondition.clear();
    m_endText.clear();
    m_refusedBytes = 0;
    m_wasSecured = false;
    m_reachedServer = false;
    m_connectFailure.clear();
    m_context->log.handler = &StropheCallbacks::log;

    // An address connects at once; a name is looked up on Qt's lookup thread first, and the
    // address it gives is what libstrophe connects to (the JID keeps the name as the domain).
    if (const QHostAddress literal(m_host); !literal.isNull()) {
        if (!startConnect(m_host, isLoopbackAddress(literal))) {
            releaseConn();
            return fail(m_connectFailure);
        }
    } else {
        m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo &info) { onLookedUp(info); });
    }
    m_state = State::Connecting;
    m_timeout = timeoutSeconds;
    if (timeoutSeconds > 0)
        core::Scheduler::shared().after(timeoutSeconds, [this] { onTimeout(); }, this, kTimeoutKey);
    flush();
    return true;
}

void Stream::setSecurity(bool loopback)
{
    // Off loopback anyone on the path could strip the STARTTLS offer or answer for the server:
    // always required there, with the certificate checked against the system's trust store.
    Tls tls = loopback ? m_tls : Tls::Verify;
    if (tls == Tls::Automatic)
        tls = Tls::Disabled;
    long flags = XMPP_CONN_FLAG_DISABLE_SM;
    if (tls == Tls::Disabled)
        flags |= XMPP_CONN_FLAG_DISABLE_TLS;
    else
        flags |= XMPP_CONN_FLAG_MANDATORY_TLS | (tls == Tls::TrustAny ? XMPP_CONN_FLAG_TRUST_TLS : 0);
    xmpp_conn_set_flags(m_conn, flags);
    m_secured = tls != Tls::Disabled;
    m_requireTls = m_secured;
}

bool Stream::startConnect(const QString &address, bool loopback)
{
    setSecurity(loopback);
    const int rc =
        xmpp_connect_client(m_conn, address.toUtf8().constData(), m_port, &StropheCallbacks::connEvent, this);
    if (rc == XMPP_EOK)
        return true;
    m_connectFailure = m_fdTooHigh ? QStringLiteral("too many open files for the chat connection")
                                   : QStringLiteral("cannot connect to %1:%2").arg(m_host).arg(m_port);
    return false;
}

void Stream::onLookedUp(const QHostInfo &info)
{
    m_lookupId = -1;
    if (m_state != State::Connecting || !m_conn)
        return;
    QHostAddress address;
    const QList<QHostAddress> addresses = info.addresses();
    // A name is loopback only when every address it has is.
    const bool loopback =
        !addresses.isEmpty() && std::all_of(addresses.begin(), addresses.end(), isLoopbackAddress);
    for (const QHostAddress &a : addresses) {
        // IPv4 first: loopback servers listen on 127.0.0.1, and "localhost" may give ::1 first.
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
        if (address.isNull())
            address = a;
    }
    if (address.isNull())
        m_connectFailure = QStringLiteral("%1: %2").arg(m_host, info.errorString());
    else if (startConnect(address.toString(), loopback)) {
        flush();
        return;
    }
    // Reported as a refused connection, as a failed connect of libstrophe would be.
    xmpp_conn_t *conn = m_conn;
    m_conn = nullptr;
    StropheCallbacks::owners().remove(conn);
    xmpp_conn_release(conn);
    onConnEvent(XMPP_CONN_DISCONNECT, 0, -1, {});
    drive();
}

void Stream::disconnect()
{
    core::Scheduler::shared().cancel(this, kTimeoutKey);
    post([this] { notify([this](StreamDelegate *d) { d->streamWasToldToDisconnect(this); }); });
    if (m_conn && m_state != State::Disconnected && m_state != State::Disconnecting) {
        m_disconnectRequested = true;
        m_state = State::Disconnecting;
        if (m_lookupId >= 0) {
            // Nothing is connected yet: the stream ends now.
            QHostInfo::abortHostLookup(m_lookupId);
            m_lookupId = -1;
            forceClose();
            return;
        }
        xmpp_disconnect(m_conn);
        core::Scheduler::shared().after(kCloseGrace, [this] { forceClose(); }, this, kCloseKey);
    }
    flush();
}

bool Stream::send(const Element &stanza)
{
    if (stanza.isNull())
        return false;
    const bool isMessage = stanza.name() == QLatin1String("message");
    if (m_state != State::Authenticated || !m_conn) {
        if (isMessage) {
            StreamError err = StreamError::of(StreamError::Kind::NotConnected);
            post([this, stanza, err] {
                notify([&](StreamDelegate *d) { d->streamDidFailToSendMessage(this, stanza, err); });
            });
            postDrive();
        }
        return false;
    }
    const QByteArray xml = stanza.toXml();
    xmpp_send_raw(m_conn, xml.constData(), size_t(xml.size()));
    if (isMessage)
        m_pendingSent.push_back(stanza);
    flush();
    return true;
}

void Stream::post(std::function<void()> event) { m_events.push_back({{}, std::move(event)}); }

void Stream::postDrive()
{
    if (m_drivePosted)
        return;
    m_drivePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drivePosted = false;
            drive();
        },
        Qt::QueuedConnection);
}

void Stream::drive()
{
    // libstrophe is never re-entered; a send from inside it is flushed by the running turn.
    if (m_inStrophe) {
        m_redrive = true;
        return;
    }
    const auto alive = m_alive;
    int budget = kMaxCallsPerTurn;
    for (int round = 0; round < 16 + kMaxCallsPerTurn; ++round) {
        m_redrive = false;
        const int calls = qMin(budget, kCallsPerDelivery);
        const bool moreInput = pump(calls);
        budget -= calls;
        afterPump();
        dispatch(alive);
        if (!*alive)
            return;
        if (!moreInput && !m_redrive)
            return;
        if (budget <= 0)
            break; // the rest waits for the next turn of the loop
    }
    postDrive();
}

void Stream::flush()
{
    // Called from our own API (send, connect, disconnect): writes now, but tells the delegates
    // only on the next turn of the loop, never in the middle of the caller's call.
    if (m_inStrophe) {
        m_redrive = true;
        return;
    }
    pump(kMaxCallsPerTurn);
    afterPump();
    if (!m_events.empty())
        postDrive();
}

void Stream::runOnce()
{
    callStrophe();
    checkInput();
}

void Stream::callStrophe()
{
    xmpp_run_once(m_ctx, 0);
    if (m_conn && xmpp_conn_is_connected(m_conn)) {
        m_reachedServer = true;
        m_wasSecured = m_wasSecured || xmpp_conn_is_secured(m_conn);
    }
}

void Stream::checkInput()
{
    if (!m_conn || m_ended || !m_reader || !*m_reader->refusal())
        return;
    // The parser cannot go on after an error or a refusal: nothing more would ever be read here.
    // Past a bound the connection is closed, not the stanza skipped: a rejoin would meet it again,
    // so only then does the rejoin ask for less history.
    const QString condition = QString::fromUtf8(m_reader->refusal());
    const QString why = QString::fromStdString(m_reader->refusalText());
    if (condition == QLatin1String("policy-violation") || !isStreamErrorCondition(condition))
        endStream(QStringLiteral("policy-violation"), why.isEmpty() ? condition : why, m_unfinishedBytes);
    else
        endStream(condition, why, 0);
}

bool Stream::pump(int maxCalls)
{
    if (!m_conn)
        return false;
    m_inStrophe = true;
    // xmpp_run_once writes queued data first, then reads at most 4 KiB. What it queues while
    // reading (stream header, SASL steps) waits for the next call, and the queue length libstrophe
    // reports counts only our stanzas; on loopback the answer to a write often arrives within
    // the same call. So call again after every call that received an element (seen through the
    // log before login and through the stanza handler after) or completed the TCP connection,
    // and while input or our own queued data remains.
    int waiting = -1; // bytes readable before the next call; -1 when not known
    bool atLimit = false;
    for (int calls = 0;; ++calls) {
        if (calls == maxCalls) {
            atLimit = true;
            break;
        }
        const bool wasConnected = xmpp_conn_is_connected(m_conn);
        const quint64 received = m_received;
        if (waiting < 0 && (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &waiting) != 0))
            waiting = 0;
        callStrophe();
        // What was read since the last complete element is the one being parsed.
        if (m_received != received)
            m_unfinishedBytes = 0;
        else
            m_unfinishedBytes += qMin<qint64>(waiting, kReadChunk);
        if (m_conn && !m_ended && m_unfinishedBytes > kMaxStanzaBytes)
            endStream(QStringLiteral("policy-violation"), QStringLiteral("incoming stanza too large"), m_unfinishedBytes);
        else
            checkInput();
        if (!m_conn || m_fd < 0 || xmpp_conn_is_disconnected(m_conn))
            break;
        const bool justConnected = !wasConnected && xmpp_conn_is_connected(m_conn);
        const bool queued = xmpp_conn_send_queue_len(m_conn) > 0;
        // Input still waiting is the common case under load: one ioctl tells it and its size.
        if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
            waiting = -1;
        if (waiting > 0 || m_received != received || justConnected)
            continue;
        // Nothing readable by the ioctl's count and nothing to write: a poll() could only tell an
        // end of stream, which the read notifier reports on the next turn anyway.
        if (waiting < 0 || queued) {
            const short now = pollFd(m_fd, short(POLLIN | (queued ? POLLOUT : 0)));
            waiting = -1;
            if (now != 0)
                continue;
        }
        // TLS may hold decrypted bytes that poll() cannot see; a 16 KiB record takes 4 calls.
        if (m_secured && xmpp_conn_is_secured(m_conn)) {
            for (int i = 0; i < 4 && m_conn; ++i)
                runOnce();
        }
        break;
    }
    m_inStrophe = false;
    return atLimit;
}

void Stream::afterPump()
{
    if (m_conn && m_state == State::Connecting && xmpp_conn_is_connected(m_conn)) {
        m_state = State::Connected;
        post([this] { notify([this](StreamDelegate *d) { d->streamDidConnect(this); }); });
    }
    if (!m_pendingSent.empty() && m_conn && m_state != State::Disconnected) {
        const size_t queued = size_t(qMax(0, xmpp_conn_send_queue_len(m_conn)));
        size_t sent = m_pendingSent.size() > queued ? m_pendingSent.size() - queued : 0;
        while (sent-- > 0) {
            Element e = std::move(m_pendingSent.front());
            m_pendingSent.pop_front();
            post([this, e = std::move(e)] { notify([&](StreamDelegate *d) { d->streamDidSendMessage(this, e); }); });
        }
    }
    updateNotifiers();
}

void Stream::updateNotifiers()
{
    if (!m_conn || m_fd < 0 || m_state == State::Disconnected) {
        dropNotifiers();
        return;
    }
    if (m_notifierFd != m_fd) {
        dropNotifiers();
        m_notifierFd = m_fd;
        m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
        QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { drive(); });
        QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { drive(); });
    }
    // Writable matters while the TCP connection is being made and while data waits to go out.
    const bool wantWrite = m_state == State::Connecting || xmpp_conn_send_queue_len(m_conn) > 0;
    m_writeNotifier->setEnabled(wantWrite);
}

void Stream::dropNotifiers()
{
    // The notifier may be the one whose signal is running: delete it later.
    for (auto *n : {m_readNotifier.release(), m_writeNotifier.release()}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    m_notifierFd = -1;
}

void Stream::dispatch(const std::shared_ptr<bool> &alive)
{
    // One at a time from the front, so a nested turn (a delegate that sends) keeps the order.
    while (!m_events.empty()) {
        Event event = std::move(m_events.front());
        m_events.pop_front();
        if (event.call)
            event.call();
        else
            notify([&](StreamDelegate *d) { d->streamDidReceiveMessageStanza(this, event.message); });
        if (!*alive)
            return;
    }
}

void Stream::onConnEvent(int event, int error, int streamErrorType, const QString &streamErrorText)
{
    if (event == XMPP_CONN_CONNECT) {
        core::Scheduler::shared().cancel(this, kTimeoutKey);
        if (const char *bound = xmpp_conn_get_bound_jid(m_conn))
            m_boundJid = Jid::parse(QString::fromUtf8(bound));
        m_state = State::Authenticated;
        // Stanza dumps are not needed once logged in; formatting them would cost every message.
        m_context->log.handler = nullptr;
        post([this] { notify([this](StreamDelegate *d) { d->streamDidAuthenticate(this); }); });
        return;
    }
    if (event != XMPP_CONN_DISCONNECT && event != XMPP_CONN_FAIL)
        return;

    const State was = m_state;
    StreamError err;
    if (m_disconnectRequested) {
        err.kind = StreamError::Kind::None;
    } else if (m_ended) {
        err.kind = StreamError::Kind::Stream;
        err.condition = m_endCondition;
        err.text = m_endText;
        err.endedByUs = true;
        err.refusedStanzaBytes = m_refusedBytes;
    } else if (m_timedOut) {
        err.kind = StreamError::Kind::Timeout;
    } else if (streamErrorType >= 0) {
        err.kind = StreamError::Kind::Stream;
        err.condition = streamErrorCondition(streamErrorType);
        err.text = streamErrorText;
    } else if (m_requireTls && !m_wasSecured && m_reachedServer && was != State::Authenticated) {
        // Connected, then closed before TLS was made: libstrophe refused the server's offer
        // (none) or its certificate.
        err.kind = StreamError::Kind::Insecure;
    } else if (m_authFailed && was != State::Authenticated) {
        err.kind = StreamError::Kind::Auth;
        err.text = m_authFailure;
    } else if (was == State::Connecting) {
        err.kind = StreamError::Kind::Refused;
        err.code = error;
        if (m_fdTooHigh)
            err.text = QStringLiteral("too many open files");
        else if (!m_connectFailure.isEmpty())
            err.text = m_connectFailure;
    } else {
        err.kind = StreamError::Kind::Socket;
        err.code = error;
    }
    m_state = State::Disconnected;
    m_disconnectRequested = false;
    m_timedOut = false;
    core::Scheduler::shared().cancel(this, kTimeoutKey);
    core::Scheduler::shared().cancel(this, kCloseKey);
    m_fd = -1;
    dropNotifiers();

    if (err.kind == StreamError::Kind::Auth) {
        post([this, err] { notify([&](StreamDelegate *d) { d->streamDidNotAuthenticate(this, err); }); });
    }
    StreamError sendErr = err.isNull() ? StreamError::of(StreamError::Kind::NotConnected) : err;
    while (!m_pendingSent.empty()) {
        Element e = std::move(m_pendingSent.front());
        m_pendingSent.pop_front();
        post([this, e = std::move(e), sendErr] {
            notify([&](StreamDelegate *d) { d->streamDidFailToSendMessage(this, e, sendErr); });
        });
    }
    post([this, err] { notify([&](StreamDelegate *d) { d->streamDidDisconnect(this, err); }); });
    // The handler may run outside a turn (xmpp_disconnect while connecting): make sure it is told.
    postDrive();
}

void Stream::onElementComplete()
{
    ++m_received;
}

void Stream::endStream(const QString &condition, const QString &why, qint64 refusedBytes)
{
    qWarning().noquote() << "xmpp: ended the stream with" << m_host << "(" << condition << ")" << why << "("
                         << m_unfinishedBytes << "bytes of the last stanza read)";
    m_ended = true;
    m_endCondition = condition;
    m_endText = why;
    m_refusedBytes = refusedBytes;
    if (m_conn && xmpp_conn_is_connected(m_conn)) {
        // The server is told why, then the stream is closed without waiting for its answer.
        const QByteArray bye = "<stream:error><" + condition.toLatin1() +
                               " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>";
        xmpp_send_raw(m_conn, bye.constData(), size_t(bye.size()));
        // xmpp_run_once writes what is queued before it reads (what it reads is not delivered):
        // one call, and a few more while stanzas of ours still wait before it.
        callStrophe();
        for (int i = 0; i < 3 && m_conn && xmpp_conn_send_queue_len(m_conn) > 0; ++i)
            callStrophe();
    }
    forceClose();
}

void Stream::onStanza()
{
    onElementComplete();
    if (m_ended)
        return; // read while the stream's end was being written

    // Our reader's tree of the stanza, never libstrophe's copy (which holds only the bare element
    // of a large stanza).
    const Stanza read = StanzaReader::delivering();
    if (read.isNull()) {
        // libstrophe read it past our reader: the stream ends rather than read stanzas unbounded.
        if (m_reader)
            m_reader->refuse("undefined-condition", "a stanza was read past the chat stream's reader");
        return;
    }
    if (read.hasName("message")) {
        // Kept as read (shared, no copy) until the delegates read it.
        m_events.push_back({read, {}});
        return;
    }
    if (read.hasName("presence")) {
        post([this, read] { notify([&](StreamDelegate *d) { d->streamDidReceivePresence(this, read); }); });
        return;
    }
    if (!read.hasName("iq"))
        return;
    post([this, read] {
        bool handled = false;
        const auto alive = m_alive;
        notify([&](StreamDelegate *d) { handled = d->streamDidReceiveIq(this, read) || handled; });
        if (!*alive)
            return;
        const QString type = read.attribute("type");
        if (!handled && (type == QLatin1String("get") || type == QLatin1String("set"))) {
            Element reply(QStringLiteral("iq"));
            reply.setAttribute(QStringLiteral("type"), QStringLiteral("error"));
            reply.setAttribute(QStringLiteral("id"), read.attribute("id"));
            if (read.hasAttribute("from"))
                reply.setAttribute(QStringLiteral("to"), read.attribute("from"));
            Element err(QStringLiteral("error"));
            err.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
            err.addChild(Element(QStringLiteral("service-unavailable"), kStanzasNs));
            reply.addChild(std::move(err));
            send(reply);
        }
    });
}

void Stream::onTimeout()
{
    if (m_state != State::Connecting && m_state != State::Connected)
        return;
    m_timedOut = true;
    m_state = State::Disconnecting;
    if (m_lookupId >= 0) {
        // The name never resolved: nothing to close politely.
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
        forceClose();
        return;
    }
    if (m_conn)
        xmpp_disconnect(m_conn);
    core::Scheduler::shared().after(kCloseGrace, [this] { forceClose(); }, this, kCloseKey);
    drive();
}

void Stream::forceClose()
{
    if (!m_conn || m_state == State::Disconnected)
        return;
    // The server did not answer the closing tag: drop the socket (libstrophe reports it).
    xmpp_conn_t *conn = m_conn;
    m_conn = nullptr;
    dropNotifiers();
    StropheCallbacks::owners().remove(conn);
    xmpp_conn_release(conn);
    if (m_state != State::Disconnected)
        onConnEvent(XMPP_CONN_DISCONNECT, 0, -1, {});
    drive();
}

void Stream::releaseConn()
{
    if (!m_conn)
        return;
    xmpp_conn_t *conn = m_conn;
    m_conn = nullptr;
    const bool destroying = m_destroying;
    m_destroying = true; // no notices from a connection we drop on purpose
    StropheCallbacks::owners().remove(conn);
    xmpp_conn_release(conn);
    m_reader.reset();
    m_destroying = destroying;
}

} // namespace xmpp
