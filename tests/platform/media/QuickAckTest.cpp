#include "platform/media/QuickAck.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A loopback listener and the port it got.
quint16 listenOn(Fd &server)
{
    server.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(server.fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(server.fd, 8) != 0 ||
        ::getsockname(server.fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool connectTo(Fd &client, quint16 port)
{
    client.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return ::connect(client.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

} // namespace

// The opening's socket is the new TCP connection to the stream's port: one to the same port that
// was open before (another player's), one to another port and the listener are never taken.
TEST(QuickAck, FindsTheOpeningsSocketOnly)
{
    Fd server, other, before, elsewhere, opening;
    const quint16 port = listenOn(server), otherPort = listenOn(other);
    ASSERT_NE(port, 0);
    ASSERT_NE(otherPort, 0);
    ASSERT_TRUE(connectTo(before, port));

    media::QuickAck quickAck(port);
    quickAck.poke();
    EXPECT_EQ(quickAck.socket(), -1);

    ASSERT_TRUE(connectTo(elsewhere, otherPort));
    quickAck.poke();
    EXPECT_EQ(quickAck.socket(), -1);

    ASSERT_TRUE(connectTo(opening, port));
    quickAck.poke();
    EXPECT_EQ(quickAck.socket(), opening.fd);

    // Closed (a connect that failed goes on to the next address), its number taken by a file:
    // the next connection is found.
    ::close(opening.fd);
    Fd file;
    file.fd = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(file.fd, opening.fd);
    opening.fd = -1;
    Fd next;
    ASSERT_TRUE(connectTo(next, port));
    quickAck.poke();
    EXPECT_EQ(quickAck.socket(), next.fd);
}

// Two openings to the same port at once: neither can tell its socket from the other's, so neither
// takes one.
TEST(QuickAck, TwoOpeningsToOnePortTakeNothing)
{
    Fd server;
    const quint16 port = listenOn(server);
    ASSERT_NE(port, 0);
    media::QuickAck first(port);
    Fd a;
    ASSERT_TRUE(connectTo(a, port));
    media::QuickAck second(port);
    Fd b;
    ASSERT_TRUE(connectTo(b, port));
    first.poke();
    second.poke();
    EXPECT_EQ(first.socket(), -1);
    EXPECT_EQ(second.socket(), -1);
}

// Many descriptors open before the opening do not lie in its way: its socket is found among the
// numbers free when it began.
TEST(QuickAck, FindsTheSocketPastManyOpenDescriptors)
{
    Fd server;
    const quint16 port = listenOn(server);
    ASSERT_NE(port, 0);
    std::vector<Fd> files(1000);
    for (Fd &f : files)
        ASSERT_GE(f.fd = ::open("/dev/null", O_RDONLY), 0);
    media::QuickAck quickAck(port);
    Fd opening;
    ASSERT_TRUE(connectTo(opening, port));
    quickAck.poke();
    EXPECT_EQ(quickAck.socket(), opening.fd);
}

