#pragma once
#include <QtGlobal>
#include <sys/types.h>
#include <unordered_set>

namespace media {

// Acknowledges at once what a stream's server sends while the stream opens.
//
// A server that writes its small messages with Nagle's algorithm on (nginx-rtmp does) holds each
// one until the last is acknowledged, and the receiving kernel delays that acknowledgement by up to
// 40 ms: an RTMP opening met the stall twice (in connect, and before the first packet), about 80 ms
// of a 220 ms start. FFmpeg keeps its socket to itself, so it is found as the TCP socket to the
// stream's port that was not open before the opening began; poke() is called before each of the
// opening's reads (FFmpeg's interrupt check), where the acknowledgement of what came is due.
class QuickAck {
public:
    explicit QuickAck(quint16 peerPort);
    void poke();
    int socket() const { return m_fd; } // -1 until found

private:
    bool matches(int fd, ino_t &inode) const;
    const quint16 m_port;
    std::unordered_set<ino_t> m_before; // sockets to the port open before the opening
    int m_fd = -1;
    ino_t m_inode = 0;
    int m_scans = 0;
};

} // namespace media
