#include "platform/media/QuickAck.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace media {

namespace {

constexpr int kMaxScans = 64; // a socket not found by then is not looked for again

std::mutex s_lookingMutex;
std::map<quint16, std::vector<QuickAck *>> s_looking; // openings by port, under s_lookingMutex

} // namespace

QuickAck::QuickAck(quint16 peerPort) : m_port(peerPort)
{
    // The lowest free number now; what the window holds already is not the opening's.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        m_shared = true;
        return;
    }
    m_first = probe;
    ::close(probe);
    for (int i = 0; i < kWindow; ++i) {
        struct stat st {};
        m_seen[size_t(i)] = fstat(m_first + i, &st) == 0 ? st.st_ino : 0;
    }
    std::lock_guard lock(s_lookingMutex);
    std::vector<QuickAck *> &others = s_looking[m_port];
    if (!others.empty()) {
        for (QuickAck *q : others)
            q->setShared();
        m_shared = true;
    }
    others.push_back(this);
}

QuickAck::~QuickAck()
{
    std::lock_guard lock(s_lookingMutex);
    auto it = s_looking.find(m_port);
    if (it == s_looking.end())
        return;
    std::erase(it->second, this);
    if (it->second.empty())
        s_looking.erase(it);
}

bool QuickAck::matches(int fd) const
{
    int protocol = 0;
    socklen_t len = sizeof protocol;
    if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0 || protocol != IPPROTO_TCP)
        return false;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
        return false; // not connected yet
    quint16 port = 0;
    if (peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
    return port == m_port;
}

void QuickAck::poke()
{
    if (m_fd >= 0) {
        struct stat st {};
        if (fstat(m_fd, &st) != 0 || st.st_ino != m_inode)
            m_fd = -1; // closed (a failed connect tries the next address)
    }
    if (m_fd < 0) {
        if (m_shared || m_scans >= kMaxScans)
            return;
        ++m_scans;
        for (int i = 0; i < kWindow && m_fd < 0; ++i) {
            const int fd = m_first + i;
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                m_seen[size_t(i)] = 0;
                continue;
            }
            if (st.st_ino == m_seen[size_t(i)] || !S_ISSOCK(st.st_mode))
                continue;
            // A socket is examined once it is connected: until then it is looked at again.
            if (!matches(fd)) {
                sockaddr_storage peer{};
                socklen_t len = sizeof peer;
                if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0)
                    m_seen[size_t(i)] = st.st_ino;
                continue;
            }
            m_seen[size_t(i)] = st.st_ino;
            m_fd = fd;
            m_inode = st.st_ino;
        }
        if (m_fd < 0 || m_shared)
            return;
    }
    // Not a lasting mode: it sends the acknowledgement that is due now and leaves the delayed mode
    // until the next exchange, so it is asked for again before every read.
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

} // namespace media
