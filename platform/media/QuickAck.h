#pragma once
#include <QtGlobal>
#include <array>
#include <atomic>
#include <sys/types.h>

namespace media {

// Acknowledges at once what a stream's server sends while the stream opens.
//
// A server that writes its small messages with Nagle's algorithm on (nginx-rtmp does) holds each
// one until the last is acknowledged, and the receiving kernel delays that acknowledgement by up to
// 40 ms: an RTMP opening met the stall twice (in connect, and before the first packet), about 80 ms
// of a 220 ms start. FFmpeg keeps its socket to itself. The kernel gives a new socket the lowest
// free descriptor, so the opening's socket is looked for among the kWindow numbers from the lowest
// one free when the opening began: each descriptor that appears there is examined once (a TCP
// connection to the stream's port), whatever else the process has open. Only an opening that is
// the process's one opening to that port looks at all, so another connection is never taken.
// poke() is called before each of the opening's reads (FFmpeg's interrupt check), where the
// acknowledgement of what came is due.
class QuickAck {
public:
    static constexpr int kWindow = 16;
    explicit QuickAck(quint16 peerPort);
    ~QuickAck();
    QuickAck(const QuickAck &) = delete;
    QuickAck &operator=(const QuickAck &) = delete;
    void poke();
    int socket() const { return m_fd; } // -1 until found
    // Another opening to the same port began while this one looked: neither looks any more.
    void setShared() { m_shared = true; }

private:
    bool matches(int fd) const;
    const quint16 m_port;
    int m_first = -1;                 // the lowest free descriptor when the opening began
    std::array<ino_t, kWindow> m_seen{}; // what each number of the window held when last examined
    std::atomic<bool> m_shared{false};
    int m_fd = -1;
    ino_t m_inode = 0;
    int m_scans = 0;
};

} // namespace media
