#include "platform/media/QuickAck.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace media {

namespace {

constexpr int kMaxScans = 64; // a socket not found by then is not looked for again

template <typename F> void forEachFd(F &&f)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent *e = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && fd != dirfd(dir))
            f(int(fd));
    }
    closedir(dir);
}

} // namespace

QuickAck::QuickAck(quint16 peerPort) : m_port(peerPort)
{
    forEachFd([this](int fd) {
        ino_t inode = 0;
        if (matches(fd, inode))
            m_before.insert(inode);
    });
}

bool QuickAck::matches(int fd, ino_t &inode) const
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
    struct stat st {};
    if (port != m_port || fstat(fd, &st) != 0)
        return false;
    inode = st.st_ino;
    return true;
}

void QuickAck::poke()
{
    if (m_fd >= 0) {
        struct stat st {};
        if (fstat(m_fd, &st) != 0 || st.st_ino != m_inode)
            m_fd = -1; // closed (a failed connect tries the next address)
    }
    if (m_fd < 0) {
        if (m_scans >= kMaxScans)
            return;
        ++m_scans;
        forEachFd([this](int fd) {
            ino_t inode = 0;
            if (m_fd < 0 && matches(fd, inode) && !m_before.count(inode)) {
                m_fd = fd;
                m_inode = inode;
            }
        });
        if (m_fd < 0)
            return;
    }
    // Not a lasting mode: it sends the acknowledgement that is due now and leaves the delayed mode
    // until the next exchange, so it is asked for again before every read.
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

} // namespace media
