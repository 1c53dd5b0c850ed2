/*
 * Runs a minimal XMPP-style chat server on a raw socket, with one background thread serving one
 * connection at a time. startOn binds and listens, then run polls the listening socket and a wake
 * pipe and passes each accepted client to serve. serve alternates between flushing the outbox,
 * which write() fills from other threads, and reading requests, which handle parses and answers. A
 * mutex guards the outbox, received bytes, last join and prolog; the wake pipe lets write() and
 * the destructor cut a poll short. handle answers stream openings, anonymous auth, resource
 * binding, iq get/set and room joins.
 */
#include "tests/support/FakeChatServer.h"

#include <QRegularExpression>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The stream count fills the id and the domain fills the from attribute.
const char *const kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='fake%1' from='%2' version='1.0'>";

} // namespace

FakeChatServer::FakeChatServer(const QString &domain) : m_domain(domain) {}

FakeChatServer::~FakeChatServer()
{
    // Set before the wake byte, so the woken thread sees it and leaves both serve and run.
    m_stop = true;
    // Only writes a wake byte when the pipe was made.
    if (m_wake[1] >= 0) {
        const char c = 0;
        (void)::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, so the thread never polls a closed descriptor.
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool FakeChatServer::start() { return startOn(QStringLiteral("127.0.0.1")); }

bool FakeChatServer::startOn(const QString &address)
{
    sockaddr_storage a{};
    socklen_t len = 0;
    const QByteArray text = address.toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
    // The address text decides the family, trying IPv4 first and then IPv6; anything else fails
    // before any socket is made.
    if (::inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        len = sizeof *v4;
    } else if (::inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        len = sizeof *v6;
    } else {
        return false;
    }
    m_listen = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The pipe is non-blocking so drainWake can read until it is empty; on failure here, the
    // destructor closes whatever was opened.
    if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // The port in the zeroed address is 0, so the kernel chooses one, and getsockname reads the
    // chosen port back into the same storage.
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return false;
    m_port = ntohs(a.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    // Started last, so run always sees a listening socket and a pipe.
    m_thread = std::thread([this] { run(); });
    return true;
}

QString FakeChatServer::nonLoopbackAddress()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QString v4, v6;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // Skips entries with no address, interfaces that are down, and loopback interfaces.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET && v4.isEmpty()) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
            // A top byte of 127 also rules out loopback-range addresses on interfaces not flagged
            // as loopback.
            if ((ntohl(in->sin_addr.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                v4 = QString::fromLatin1(text);
        } else if (i->ifa_addr->sa_family == AF_INET6 && v6.isEmpty()) {
            const auto *in = reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr);
            // A link-local address needs its interface named: not one a host name gives.
            if (!IN6_IS_ADDR_LOOPBACK(&in->sin6_addr) && !IN6_IS_ADDR_LINKLOCAL(&in->sin6_addr) &&
                ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text))
                v6 = QString::fromLatin1(text);
        }
    }
    ::freeifaddrs(list);
    // The first usable address of each family wins, and IPv4 is preferred; an empty result means
    // none was found.
    return v4.isEmpty() ? v6 : v4;
}

QString FakeChatServer::lastJoin() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastJoin;
}

void FakeChatServer::write(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Queued under the lock; the wake byte cuts the serving thread's poll short. If the full
        // non-blocking pipe refuses the byte, a byte is already waiting there.
        m_outbox += bytes;
    }
    const char c = 1;
    (void)::write(m_wake[1], &c, 1);
}

qint64 FakeChatServer::unwritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts only bytes still in the outbox, not those already handed to the socket.
    return m_outbox.size();
}

void FakeChatServer::dropUnwritten()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outbox.clear();
}

QByteArray FakeChatServer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void FakeChatServer::drainWake()
{
    char drain[64];
    // Reads until the non-blocking pipe is empty, so queued wake bytes do not cause repeated
    // wakeups.
    while (::read(m_wake[0], drain, sizeof drain) > 0) {
    }
}

void FakeChatServer::run()
{
    while (!m_stop) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The 200 ms timeout lets the loop check m_stop even when no wake byte comes.
        if (::poll(p, 2, 200) <= 0)
            continue;
        // Between connections, wake bytes are only drained; the outbox stays queued for the next
        // client.
        if (p[1].revents)
            drainWake();
        if (p[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++m_connections;
                // Each client is served to the end before the next accept, so a second client
                // waits in the backlog of 4.
                serve(fd);
                ::close(fd);
                ++m_closed;
            }
        }
    }
}

void FakeChatServer::setPrologAfterLogin(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prologAfterLogin = bytes;
}

void FakeChatServer::sendAll(int fd, const QByteArray &bytes)
{
    qsizetype off = 0;
    while (off < bytes.size() && !m_stop) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; other errors, or a stop, end the
        // attempt with bytes unsent.
        const ssize_t n = ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n > 0) {
            off += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

void FakeChatServer::keepLastWords(int fd)
{
    // A client that closes with our bytes unread resets the connection: what it said before is
    // still in our queue.
    char chunk[16384];
    // Reads until the peer's close or an error ends the stream.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(chunk, n);
    }
}

void FakeChatServer::serve(int fd)
{
    // The stream count restarts for each connection, so each client's first stream gets the auth
    // features; the socket is made non-blocking so no send or recv stalls checks of m_stop and the
    // outbox.
    m_streams = 0;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    QByteArray buf;
    while (!m_stop) {
        QByteArray out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Taking the whole outbox lets write() keep queuing during this flush.
            out.swap(m_outbox);
        }
        // Queued bytes go out in pieces, so the client's input stays readable meanwhile.
        qsizetype off = 0;
        while (off < out.size() && !m_stop) {
            pollfd p[2] = {{fd, POLLOUT | POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(p, 2, 100);
            if (p[0].revents & (POLLHUP | POLLERR))
                return keepLastWords(fd);
            if (p[0].revents & POLLOUT) {
                // Sends at most 64 KiB at a time, so client input is checked between pieces.
                const ssize_t n = ::send(fd, out.constData() + off, size_t(qMin<qsizetype>(out.size() - off, 65536)),
                                         MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return keepLastWords(fd);
                if (n > 0) {
                    off += n;
                    m_written += n;
                }
            }
            if (p[0].revents & POLLIN)
                break; // answer the client first; the rest waits in the outbox
        }
        // Unsent bytes go back in front of anything queued meanwhile, which keeps the order.
        if (off < out.size()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outbox.prepend(out.mid(off));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0)
            continue;
        if (p[1].revents)
            drainWake();
        // Only a wake or nothing happened, so loop round and flush the outbox.
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // A zero read means the client closed; errors other than EAGAIN and EINTR also end the
        // connection.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
        if (n < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(chunk, n);
        }
        // buf keeps partial requests across reads, and handle removes only what it has fully
        // consumed.
        buf.append(chunk, n);
        handle(fd, buf);
    }
}

void FakeChatServer::handle(int fd, QByteArray &buf)
{
    // Requests are read whole, one after the other, by their opening and closing text.
    for (;;) {
        // Text before the first '<' is dropped; with no '<' at all, the whole buffer is dropped.
        const qsizetype start = buf.indexOf('<');
        if (start < 0) {
            buf.clear();
            return;
        }
        buf.remove(0, start);
        if (buf.startsWith("<?xml")) {
            const qsizetype end = buf.indexOf("?>");
            // An unfinished declaration waits for more bytes.
            if (end < 0)
                return;
            buf.remove(0, end + 2);
            continue;
        }
        if (buf.startsWith("</stream:stream>")) {
            buf.remove(0, 16);
            // Echoes the closing tag and keeps reading on the same connection.
            sendAll(fd, "</stream:stream>");
            continue;
        }
        const qsizetype tagEnd = buf.indexOf('>');
        if (tagEnd < 0)
            return;
        const QByteArray open = buf.left(tagEnd + 1);
        // A stream opening has no closing tag to wait for, so only the opening tag is consumed.
        if (open.startsWith("<stream:stream")) {
            buf.remove(0, tagEnd + 1);
            ++m_streams;
            QByteArray reply = QString::fromLatin1(kStreamHeader).arg(m_streams).arg(m_domain).toUtf8();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // From the second stream on, a prolog that has been set replaces the XML
                // declaration.
                if (m_streams > 1 && !m_prologAfterLogin.isEmpty())
                    reply.replace("<?xml version='1.0'?>", m_prologAfterLogin);
            }
            // The first stream offers only ANONYMOUS auth; later streams offer resource binding.
            reply += m_streams == 1
                         ? "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                           "<mechanism>ANONYMOUS</mechanism></mechanisms></stream:features>"
                         : "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";
            sendAll(fd, reply);
            continue;
        }
        // A whole element: self-closed, or up to its closing tag.
        qsizetype nameEnd = 1;
        // The name ends at the first whitespace, '/' or '>', so "<iq type='get'>" gives iq.
        while (nameEnd < open.size() && !QByteArrayView(" \t\r\n/>").contains(open.at(nameEnd)))
            ++nameEnd;
        const QByteArray name = open.mid(1, nameEnd - 1);
        qsizetype end = tagEnd + 1;
        if (!open.endsWith("/>")) {
            const QByteArray close = "</" + name + ">";
            // An element still missing its closing tag waits in buf for more bytes.
            const qsizetype c = buf.indexOf(close, tagEnd);
            if (c < 0)
                return;
            end = c + close.size();
        }
        const QByteArray element = buf.left(end);
        buf.remove(0, end);
        // Attributes are read from the opening tag only, in either quote style; a missing
        // attribute gives an empty string.
        const auto attr = [&](const char *a) {
            const QRegularExpression re(QStringLiteral("\\s%1=['\"]([^'\"]*)['\"]").arg(QLatin1String(a)));
            return re.match(QString::fromUtf8(open)).captured(1);
        };
        // Elements with any other name are consumed without a reply.
        if (name == "auth") {
            sendAll(fd, "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        } else if (name == "iq" && element.contains("urn:ietf:params:xml:ns:xmpp-bind")) {
            sendAll(fd, QStringLiteral("<iq type='result' id='%1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                                       "<jid>%2</jid></bind></iq>")
                            .arg(attr("id"), boundJid())
                            .toUtf8());
        } else if (name == "iq" && (attr("type") == QLatin1String("get") || attr("type") == QLatin1String("set"))) {
            sendAll(fd, QStringLiteral("<iq type='result' id='%1'/>").arg(attr("id")).toUtf8());
        } else if (name == "presence") {
            const QString to = attr("to");
            // Only a presence addressed to a JID with a resource and with no type counts as a
            // join; typed presences are ignored.
            if (to.contains(QLatin1Char('/')) && attr("type").isEmpty()) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_lastJoin = to;
                }
                // Status code 110 marks the presence as the client's own; the room JID is escaped
                // before it goes into the attribute.
                sendAll(fd, QStringLiteral("<presence from='%1' to='%2'><x xmlns='http://jabber.org/protocol/muc#user'>"
                                           "<item affiliation='none' role='participant'/><status code='110'/></x>"
                                           "</presence>")
                                .arg(to.toHtmlEscaped(), boundJid())
                                .toUtf8());
                ++m_joins;
            }
        }
    }
}

} // namespace testsupport
