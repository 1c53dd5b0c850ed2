/*
 * Test peers that never finish: a loopback HTTP proxy that refuses with 407 and keeps sending body
 * bytes, a name server that swallows every query, and a runner that puts a program in its own
 * user, network and mount namespaces. The proxy's accept thread starts one thread per client and
 * joins them all once the stop flag is set. Each server's destructor sets its stop flag before
 * joining its thread, and the 100 ms poll in readable() is what lets every loop see that flag. The
 * namespace runner depends on enterOwnNamespaces and childSetUpFailed for the set-up inside the
 * child.
 */
#include "tests/support/StuckPeers.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

// Waits up to 100 ms for `fd` to be readable, so a loop sees its stop flag.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 100) > 0;
}

} // namespace

EndlessRefusingProxy::EndlessRefusingProxy(qint64 bodyLength) : m_bodyLength(bodyLength)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left as zero, so the kernel picks a free one and getsockname reads it back; on
    // any failure m_port stays 0, isListening() answers false and no thread starts.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    m_port = ntohs(a.sin_port);
    // Each client thread is joined only after the stop flag ends the accept loop, so the
    // destructor's join waits for every connection.
    m_thread = std::thread([this] {
        std::vector<std::thread> clients;
        while (!m_stop) {
            if (!readable(m_listener))
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client >= 0)
                clients.emplace_back([this, client] { serve(client); });
        }
        for (std::thread &t : clients)
            t.join();
    });
}

EndlessRefusingProxy::~EndlessRefusingProxy()
{
    // The listener is closed only after the join, so the accept loop never polls a closed
    // descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QString EndlessRefusingProxy::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void EndlessRefusingProxy::serve(int client)
{
    QByteArray request;
    char buf[4096];
    // Reads until the blank line that ends the headers; if the peer closes or fails first, the
    // loop ends and the refusal is attempted anyway.
    while (!m_stop && !request.contains("\r\n\r\n")) {
        if (!readable(client))
            continue;
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, n);
    }
    QByteArray out = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "Proxy-Authenticate: Basic realm=\"velmora\"\r\n"
                     "Content-Length: " +
                     (m_bodyLength < 0 ? QByteArray("1000000000000000") : QByteArray::number(m_bodyLength)) +
                     "\r\n\r\n";
    // For an endless body the first chunk is padded to exactly 256 KiB including the headers,
    // while Content-Length announces 1000000000000000 bytes.
    out += QByteArray(m_bodyLength < 0 ? 256 * 1024 - out.size() : m_bodyLength, 'x');
    // Past a body of the given length nothing more is sent.
    const QByteArray filler(m_bodyLength < 0 ? 256 * 1024 : 0, 'x');
    // Counted from here until the send loop ends, so refusing() covers only clients whose request
    // was read.
    ++m_refusing;
    while (!m_stop) {
        if (out.isEmpty()) {
            // A body of the given length sent whole: the connection stays until the peer goes.
            if (readable(client) && ::recv(client, buf, sizeof buf, 0) <= 0)
                break;
            continue;
        }
        pollfd p{client, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::send(client, out.constData(), size_t(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN only means the socket buffer is full (MSG_DONTWAIT), so the loop waits again; any
        // other error, such as a closed peer (MSG_NOSIGNAL keeps it from raising SIGPIPE), ends
        // the connection.
        if (n < 0 && errno != EAGAIN)
            break;
        if (n > 0) {
            m_sent += n;
            // A partial send keeps the unsent rest; a whole send starts the next 256 KiB of
            // filler, or leaves out empty when a length was given, because the filler is then
            // empty.
            out = n == out.size() ? filler : out.mid(n);
        }
    }
    --m_refusing;
    ::close(client);
}

SilentNameServer::SilentNameServer()
{
    // Binding port 53 needs the privileges the namespace runner grants; if it fails the socket is
    // closed and m_socket stays -1.
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return;
    }
    m_socket = s;
    m_thread = std::thread([this] {
        char buf[2048];
        while (!m_stop) {
            // Datagrams are only received and counted; nothing is ever sent back.
            if (readable(m_socket) && ::recv(m_socket, buf, sizeof buf, 0) > 0)
                ++m_queries;
        }
    });
}

SilentNameServer::~SilentNameServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

SilentNamespace::SilentNamespace()
{
    QFile conf(m_dir.filePath(QStringLiteral("resolv.conf")));
    if (!m_dir.isValid() || !conf.open(QIODevice::WriteOnly) ||
        conf.write("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n") < 0 || !conf.flush()) {
        m_error = QStringLiteral("cannot write ") + conf.fileName();
        return;
    }
    m_resolvConf = QFile::encodeName(conf.fileName());
}

int SilentNamespace::run(const QString &program, const QStringList &args, const QString &marker, int timeoutMs,
                         QByteArray *output)
{
    QProcess child;
    // With `output`, stdout and stderr are merged into the one buffer; without it, both go
    // straight to this process's own channels.
    if (output)
        child.setProcessChannelMode(QProcess::MergedChannels);
    else
        child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(marker, QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // In the child, before it runs `program`: system calls only.
    child.setChildProcessModifier([resolvConf = m_resolvConf] {
        auto fail = [](const char *step) { childSetUpFailed("silent namespace", step); };
        if (const char *failed = enterOwnNamespaces(CLONE_NEWNET | CLONE_NEWNS))
            fail(failed);
        // The bind mount lies in the child's private mount namespace, so the real /etc/resolv.conf
        // stays as it is outside.
        if (::mount(resolvConf.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            fail("binding resolv.conf");
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &lo) != 0)
            fail("reading the loopback's flags");
        lo.ifr_flags = short(lo.ifr_flags | IFF_UP);
        if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0)
            fail("bringing the loopback up");
        ::close(s);
    });
    child.start(program, args);
    // Blocks without running the event loop, for at most `timeoutMs`.
    const bool ended = child.waitForFinished(timeoutMs);
    if (output)
        *output = child.readAll();
    if (!ended) {
        child.kill();
        // A killed child is reaped for up to five seconds, so it is not left behind.
        child.waitForFinished(5000);
        return -1;
    }
    // A crash counts as -1, the same as a timeout.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace testsupport
