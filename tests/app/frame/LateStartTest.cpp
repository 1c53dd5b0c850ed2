// The start beside a service that is still starting: the options that come late on a pipe, and
// the session bus that is not looked for while the window first shows.
#include "app/frame/LateOptions.h"
#include "app/frame/NoBusAutolaunch.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

// A pipe whose write end the test feeds and closes.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        closeWriter();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
            ASSERT_GT(n, 0);
            done += n;
        }
    }
    void closeWriter()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

TEST(LateOptions, ReadsTheLinesUntilTheWriterCloses)
{
    struct Case {
        const char *input;
        QStringList expected; // empty: refused
    };
    const Case cases[] = {
        {"--api-host\n127.0.0.1:5\n--config\nwechatApiHost=http://127.0.0.1:5\n",
         {"--api-host", "127.0.0.1:5", "--config", "wechatApiHost=http://127.0.0.1:5"}},
        {"--api-host\n127.0.0.1:5", {"--api-host", "127.0.0.1:5"}}, // the last line without its newline
        {"\n--api-host\n\n127.0.0.1:5\n\n", {"--api-host", "127.0.0.1:5"}},
        {"", {}},      // the service did not start: closed with nothing
        {"\n\n", {}},  // nothing but empty lines
    };
    for (const Case &c : cases) {
        Pipe pipe;
        pipe.write(c.input);
        pipe.closeWriter();
        QStringList options{"stale"};
        QString error;
        const bool ok = LateOptions::read(pipe.fds[0], 5000, &options, &error);
        EXPECT_EQ(ok, !c.expected.isEmpty()) << c.input;
        EXPECT_EQ(options, c.expected) << c.input;
        EXPECT_EQ(error.isEmpty(), ok) << c.input;
    }
}

TEST(LateOptions, ArrivingInPiecesFromAWriterStillStarting)
{
    Pipe pipe;
    std::thread writer([&pipe] {
        pipe.write("--api-");
        pipe.write("host\n127.0.0.1:");
        pipe.write("7\n");
        pipe.closeWriter();
    });
    QStringList options;
    QString error;
    EXPECT_TRUE(LateOptions::read(pipe.fds[0], 5000, &options, &error)) << qPrintable(error);
    writer.join();
    EXPECT_EQ(options, QStringList({"--api-host", "127.0.0.1:7"}));
}

TEST(LateOptions, GivesUpOnAWriterThatNeverClosesOrSendsTooMuch)
{
    {
        // The writer keeps the pipe open and says nothing: the wait ends at its bound.
        Pipe pipe;
        pipe.write("--api-host\n");
        QStringList options;
        QString error;
        EXPECT_FALSE(LateOptions::read(pipe.fds[0], 30, &options, &error));
        EXPECT_TRUE(options.isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    {
        Pipe pipe;
        std::thread writer([&pipe] {
            pipe.write(QByteArray(LateOptions::kMaxBytes, 'a') + "\nb\n");
            pipe.closeWriter();
        });
        QStringList options;
        QString error;
        EXPECT_FALSE(LateOptions::read(pipe.fds[0], 5000, &options, &error));
        // The reader stopped reading: the writer may be blocked until the read end closes.
        ::close(pipe.fds[0]);
        pipe.fds[0] = -1;
        writer.join();
        EXPECT_TRUE(options.isEmpty());
        EXPECT_TRUE(error.contains(QString::number(LateOptions::kMaxBytes))) << qPrintable(error);
    }
}

TEST(LateOptions, TakesItsDescriptorFromTheCommandLine)
{
    struct Case {
        QStringList arguments;
        int fd;
        QStringList rest;
    };
    const Case cases[] = {
        {{"--late-options", "3", "--", "velmora://h/live/x"}, 3, {"--", "velmora://h/live/x"}},
        {{"--api-host", "h:1", "--late-options", "12"}, 12, {"--api-host", "h:1"}},
        {{"--late-options", "x", "a"}, -1, {"a"}},
        {{"--late-options", "-4"}, -1, {}},
        {{"--late-options"}, -1, {}},
        {{"a", "--", "--late-options", "3"}, -1, {"a", "--", "--late-options", "3"}}, // a URL's own words
        {{}, -1, {}},
    };
    for (const Case &c : cases) {
        QStringList arguments = c.arguments;
        EXPECT_EQ(LateOptions::takeDescriptor(arguments), c.fd) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(arguments, c.rest) << qPrintable(c.arguments.join(' '));
    }
}

// Sets or clears an environment variable for one test, putting the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(NoBusAutolaunch, StandsInOnlyForABusNobodyCouldFind)
{
    QTemporaryDir runtimeWithBus;
    QTemporaryDir runtimeWithout;
    ASSERT_TRUE(runtimeWithBus.isValid() && runtimeWithout.isValid());
    QFile bus(runtimeWithBus.filePath("bus"));
    ASSERT_TRUE(bus.open(QIODevice::WriteOnly));
    bus.close();

    struct Case {
        QByteArray address; // null: unset
        QString runtime;
        bool active;
    };
    const Case cases[] = {
        {QByteArray(), runtimeWithout.path(), true},
        {QByteArray(), QString(), true},
        {"", runtimeWithout.path(), true},
        {QByteArray(), runtimeWithBus.path(), false},          // the user's bus at its usual place
        {"unix:path=/run/user/1/bus", runtimeWithout.path(), false}, // named in the environment
    };
    for (const Case &c : cases) {
        const EnvironmentValue address("DBUS_SESSION_BUS_ADDRESS", c.address);
        const EnvironmentValue runtime("XDG_RUNTIME_DIR", c.runtime.isNull() ? QByteArray() : c.runtime.toUtf8());
        {
            const NoBusAutolaunch guard;
            EXPECT_EQ(guard.active(), c.active) << c.address.constData() << " " << qPrintable(c.runtime);
            if (c.active)
                EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
            else
                EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.address);
        }
        // Afterwards the environment is as it was (a stand-in is never handed to programs opened later).
        if (c.active)
            EXPECT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        else
            EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.address);
    }
}

} // namespace
