// The single-instance socket as outside input: where it lives, what a message may be, and how
// much a start reads from whatever answers there.
#include "platform/ui/AppEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link reports its own mode rather than its target's. A path that cannot
// be read gives 0, which never equals 0700.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(AppEntrySocket, OnlyAFolderOfTheUsersOwnHoldsTheSocket)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString fresh = tmp.filePath(QStringLiteral("fresh"));
    // The folder does not exist yet, so passing here means privateFolder creates it, with
    // owner-only permissions.
    EXPECT_TRUE(ui::AppEntry::privateFolder(fresh));
    EXPECT_EQ(modeOf(fresh), mode_t(0700));

    const QString open = tmp.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    EXPECT_FALSE(ui::AppEntry::privateFolder(open)) << "others may enter it";

    const QString link = tmp.filePath(QStringLiteral("link"));
    // The link points at a folder that was just accepted, so the refusal comes from the link
    // itself.
    ASSERT_TRUE(QFile::link(fresh, link));
    EXPECT_FALSE(ui::AppEntry::privateFolder(link)) << "a link is not followed";

    const QString file = tmp.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(ui::AppEntry::privateFolder(file));
    EXPECT_FALSE(ui::AppEntry::privateFolder(QString()));
}

TEST(AppEntrySocket, WithoutARuntimeFolderTheSocketStaysOutOfTheSharedTemporaryFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The variable is restored at the end, so later tests see the environment as it was before.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // A runtime folder others may enter, as a misconfigured session gives.
    const QString shared = tmp.filePath(QStringLiteral("shared"));
    QDir().mkdir(shared);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    // Two rounds: first with no runtime folder at all, then with one that anyone may write to.
    // Both must give a socket path in a private folder outside the temporary folder.
    for (const QByteArray &runtime : {QByteArray(), QFile::encodeName(shared)}) {
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
        const QString name = ui::AppEntry::defaultServerName();
        ASSERT_FALSE(name.isEmpty());
        const QString folder = QFileInfo(name).path();
        // Comparing as QDir lets two spellings of the same path count as equal.
        EXPECT_NE(QDir(folder), QDir(QDir::tempPath())) << name.toStdString();
        EXPECT_TRUE(ui::AppEntry::privateFolder(folder)) << name.toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(AppEntrySocket, AMessageIsOneBoundedLineHoldingARequest)
{
    using M = ui::AppEntry::Message;
    const QByteArray good = R"({"url":"velmora://h/live/x"})";
    // One byte over the limit: it must be refused whether or not a newline ends it.
    const QByteArray huge(ui::AppEntry::kMaxMessage + 1, 'x');
    const struct {
        QByteArray bytes;
        M expected;
    } table[] = {
        {good, M::Incomplete},
        {good + '\n', M::Taken},
        {"{}\n", M::Taken}, // only the window
        {good + "\n" + good + "\n", M::Refused},
        {"{\"url\":1}\n", M::Refused},
        {"not json\n", M::Refused},
        {huge, M::Refused},
        {huge + '\n', M::Refused},
        {QByteArray(ui::AppEntry::kMaxMessage - 1, ' '), M::Incomplete},
    };
    for (const auto &row : table) {
        ui::LaunchRequest r;
        // Only the first 60 bytes go into the failure note, which keeps the huge rows readable.
        EXPECT_EQ(ui::AppEntry::parseMessage(row.bytes, &r), row.expected) << row.bytes.left(60).toStdString();
    }
    ui::LaunchRequest r;
    ASSERT_EQ(ui::AppEntry::parseMessage(good + '\n', &r), M::Taken);
    EXPECT_EQ(r.url, QUrl(QStringLiteral("velmora://h/live/x")));
}

// Whatever listens at the name and answers without end is cut off after a few bytes.
TEST(AppEntrySocket, ASecondStartReadsABoundedAnswer)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray path = QFile::encodeName(tmp.filePath(QStringLiteral("s.sock")));
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The address is zero-filled, so copying the path without its terminator still leaves a zero
    // after it, as long as it is shorter than sun_path.
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);

    constexpr qint64 kFlood = 64 * 1024 * 1024;
    std::atomic<qint64> written{0};
    std::thread talker([&] {
        const int c = ::accept(server, nullptr, nullptr);
        if (c < 0)
            return;
        const QByteArray chunk(64 * 1024, 'x');
        while (written < kFlood) {
            // MSG_NOSIGNAL makes a hang-up by the peer end the loop with an error, instead of
            // raising SIGPIPE in the test process.
            const ssize_t n = ::send(c, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            written += n;
        }
        ::close(c);
    });
    ui::LaunchRequest request;
    request.url = QUrl(QStringLiteral("velmora://h/live/x"));
    EXPECT_FALSE(ui::AppEntry::sendToRunning(request, QString::fromLocal8Bit(path), 3000));
    talker.join();
    ::close(server);
    // The talker stops when the start hangs up; what it got out is bounded by the socket's buffers.
    EXPECT_LT(written.load(), kFlood / 8);
}

} // namespace
