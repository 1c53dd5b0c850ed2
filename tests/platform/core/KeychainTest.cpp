#include "platform/core/Keychain.h"
#include "platform/core/Scheduler.h"
#include "tests/support/KeyringDaemon.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using core::Keychain;
using Attributes = Keychain::Attributes;

namespace {

// Every keychain test starts from an empty store and leaves the keychain in memory.
class KeychainTestBase : public testing::Test {
protected:
    void SetUp() override
    {
        Keychain::useInMemoryStore(true);
        Keychain::resetForTests();
    }
    void TearDown() override
    {
        Keychain::resetForTests();
        Keychain::useInMemoryStore(true);
    }
};

// Sets or unsets DBUS_SESSION_BUS_ADDRESS for one test, restoring it afterwards.
class BusAddress {
public:
    explicit BusAddress(const char *address)
        : m_had(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")), m_saved(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        if (address)
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~BusAddress()
    {
        if (m_had)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    bool m_had;
    QByteArray m_saved;
};

} // namespace

using KeychainMemory = KeychainTestBase;

TEST_F(KeychainMemory, FindsTheOldestMatchUpdatesAndRemovesEveryMatch)
{
    const Attributes a{{Keychain::Service, "svc"}, {Keychain::Account, "alice"}};
    const Attributes b{{Keychain::Service, "svc"}, {Keychain::Account, "bob"}};
    ASSERT_TRUE(Keychain::add(a, "pa"));
    ASSERT_TRUE(Keychain::add(b, "pb"));

    // A query matches every item holding all of its attributes; the oldest comes first.
    auto found = Keychain::find({{Keychain::Service, "svc"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->attributes, a);
    EXPECT_EQ(found->secret, "pa");
    EXPECT_EQ(Keychain::find(b)->secret, "pb");
    EXPECT_FALSE(Keychain::find({{Keychain::Service, "svc"}, {Keychain::Account, "carol"}}));

    // Adding the same attributes again replaces the item instead of duplicating it.
    ASSERT_TRUE(Keychain::add(a, "pa2"));
    EXPECT_EQ(Keychain::memoryItems().size(), 2);
    EXPECT_EQ(Keychain::find(a)->secret, "pa2");

    // Update merges attributes and keeps the secret unless one is given.
    EXPECT_TRUE(Keychain::update(b, {{Keychain::Label, "Bob"}}));
    found = Keychain::find(b);
    EXPECT_EQ(found->attributes.value(Keychain::Label), "Bob");
    EXPECT_EQ(found->attributes.value(Keychain::Account), "bob");
    EXPECT_EQ(found->secret, "pb");
    EXPECT_TRUE(Keychain::update(b, {}, QByteArray("pb2")));
    EXPECT_EQ(Keychain::find(b)->secret, "pb2");
    EXPECT_FALSE(Keychain::update({{Keychain::Account, "nobody"}}, {{Keychain::Label, "x"}}, QByteArray("x")));

    EXPECT_TRUE(Keychain::remove({{Keychain::Service, "svc"}}));
    EXPECT_TRUE(Keychain::memoryItems().isEmpty());
    EXPECT_FALSE(Keychain::remove({{Keychain::Service, "svc"}}));

    const auto counts = Keychain::counts();
    EXPECT_EQ(counts.adds, 3);
    EXPECT_EQ(counts.updates, 3);
    EXPECT_EQ(counts.removes, 2);
}

TEST_F(KeychainMemory, EmptyQueriesNeverReachEveryItem)
{
    ASSERT_TRUE(Keychain::add({{Keychain::Generic, "g"}}, "s"));
    EXPECT_FALSE(Keychain::find({}));
    EXPECT_FALSE(Keychain::update({}, {{Keychain::Account, "x"}}, QByteArray("x")));
    EXPECT_FALSE(Keychain::remove({}));
    EXPECT_FALSE(Keychain::add({}, "s"));
    ASSERT_EQ(Keychain::memoryItems().size(), 1);
    EXPECT_EQ(Keychain::memoryItems().first().secret, "s");
    EXPECT_FALSE(Keychain::memoryItems().first().attributes.contains(Keychain::Account));
}

using KeychainWithoutService = KeychainTestBase;

// No session bus, or an address nobody listens on: the calls fail quietly, what the run stores is
// kept in memory from then on, and each write says it did not reach the keychain.
TEST_F(KeychainWithoutService, FallsBackToMemoryAndSaysWritesAreNotKept)
{
    QTemporaryDir dir;
    const QByteArray deadAddress = "unix:path=" + dir.filePath("no-bus-here").toUtf8();
    for (const char *address : {static_cast<const char *>(nullptr), deadAddress.constData()}) {
        SCOPED_TRACE(address ? address : "(unset)");
        BusAddress bus(address);
        Keychain::useInMemoryStore(false);
        Keychain::resetForTests();
        EXPECT_FALSE(Keychain::isUsingInMemoryStore());

        EXPECT_FALSE(Keychain::find({{Keychain::Generic, "com.example.token"}}));
        EXPECT_TRUE(Keychain::isUsingInMemoryStore());

        EXPECT_FALSE(Keychain::add({{Keychain::Generic, "com.example.token"}}, "kept"));
        EXPECT_TRUE(Keychain::hasPendingWrites());
        auto found = Keychain::find({{Keychain::Generic, "com.example.token"}});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->secret, "kept");
        EXPECT_EQ(Keychain::memoryItems().size(), 1);
        EXPECT_FALSE(Keychain::update({{Keychain::Generic, "com.example.token"}}, {}, QByteArray("again")));

        // The tries go on without a bus to find; the writes wait.
        ASSERT_TRUE(testsupport::waitUntil([] { return core::Scheduler::shared().pendingCount() > 0; }));
        core::Scheduler::shared().advance(5);
        EXPECT_TRUE(Keychain::hasPendingWrites());
    }
}

// Against a real gnome-keyring on a private session bus.
class PeerKeychain : public KeychainTestBase {
protected:
    void SetUp() override
    {
        KeychainTestBase::SetUp();
        ASSERT_TRUE(m_keyring.start()) << m_keyring.error().toStdString();
        Keychain::useInMemoryStore(false);
        Keychain::resetForTests();
    }
    void TearDown() override
    {
        KeychainTestBase::TearDown(); // drops the connection before the bus goes
        QCoreApplication::processEvents();
        m_keyring.stop();
    }

    // What secret-tool, a separate client, sees for the items holding `generic`.
    QString secretToolSearch(const QString &generic)
    {
        QProcess tool;
        tool.setProcessEnvironment(m_keyring.environment());
        tool.start(testsupport::programPath(QStringLiteral("secret-tool")), {"search", "--all", "generic", generic});
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    }

    testsupport::KeyringDaemon m_keyring;
};

TEST_F(PeerKeychain, AddFindUpdateDeleteWithTheSecretOutsideTheAttributes)
{
    const Attributes attrs{{Keychain::Generic, "com.example.token"}, {Keychain::Account, "alice"}, {Keychain::Label, ""}};
    ASSERT_TRUE(Keychain::add(attrs, "s3cr3t-value"));
    EXPECT_FALSE(Keychain::isUsingInMemoryStore());
    EXPECT_TRUE(Keychain::memoryItems().isEmpty());

    auto found = Keychain::find({{Keychain::Generic, "com.example.token"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->attributes, attrs);
    EXPECT_EQ(found->secret, "s3cr3t-value");

    QString seen = secretToolSearch("com.example.token");
    EXPECT_TRUE(seen.contains("secret = s3cr3t-value")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("attribute.account = alice")) << seen.toStdString();
    for (const QString &line : seen.split('\n')) {
        if (line.startsWith("attribute.")) {
            EXPECT_FALSE(line.contains("s3cr3t")) << line.toStdString();
        }
    }

    // Another program's item with the same attributes is not ours.
    QProcess store;
    store.setProcessEnvironment(m_keyring.environment());
    store.start(testsupport::programPath(QStringLiteral("secret-tool")),
                {"store", "--label=foreign", "generic", "com.example.token", "account", "mallory"});
    store.write("foreign-secret");
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(10000));
    EXPECT_FALSE(Keychain::find({{Keychain::Account, "mallory"}}));

    EXPECT_TRUE(Keychain::update({{Keychain::Generic, "com.example.token"}, {Keychain::Account, "alice"}},
                                 {{Keychain::Account, "bob"}}, QByteArray("n3w-value")));
    found = Keychain::find({{Keychain::Generic, "com.example.token"}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->attributes.value(Keychain::Account), "bob");
    EXPECT_EQ(found->secret, "n3w-value");
    EXPECT_FALSE(Keychain::find({{Keychain::Account, "alice"}}));

    EXPECT_TRUE(Keychain::remove({{Keychain::Generic, "com.example.token"}}));
    EXPECT_FALSE(Keychain::find({{Keychain::Generic, "com.example.token"}}));
    seen = secretToolSearch("com.example.token");
    EXPECT_FALSE(seen.contains("n3w-value")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("foreign-secret")) << seen.toStdString();
    EXPECT_FALSE(Keychain::isUsingInMemoryStore());
}

// The keyring and its bus going away mid-run: calls fail quietly, the process lives on, and the
// run continues on the in-memory store.
TEST_F(PeerKeychain, ServiceGoingAwayFallsBackToMemory)
{
    ASSERT_TRUE(Keychain::add({{Keychain::Generic, "g"}}, "before"));
    ASSERT_TRUE(Keychain::find({{Keychain::Generic, "g"}}));
    m_keyring.stop();

    EXPECT_FALSE(Keychain::find({{Keychain::Generic, "g"}}));
    EXPECT_TRUE(Keychain::isUsingInMemoryStore());
    EXPECT_FALSE(Keychain::add({{Keychain::Generic, "g"}}, "after"));
    EXPECT_EQ(Keychain::find({{Keychain::Generic, "g"}})->secret, "after");
}

// A keyring that stops answering (stopped, as a hung one) takes nothing; once it answers again
// the writes the run kept in memory reach it, in order, and the keychain uses it again.
TEST_F(PeerKeychain, WritesKeptWhileTheServiceHungReachItWhenItAnswersAgain)
{
    ASSERT_TRUE(Keychain::add({{Keychain::Generic, "g"}}, "before"));
    m_keyring.pause();
    EXPECT_FALSE(Keychain::add({{Keychain::Generic, "g"}}, "during"));
    EXPECT_FALSE(Keychain::add({{Keychain::Generic, "other"}}, "second"));
    EXPECT_TRUE(Keychain::isUsingInMemoryStore());
    EXPECT_TRUE(Keychain::hasPendingWrites());
    EXPECT_TRUE(secretToolSearch("g").isEmpty() || !secretToolSearch("g").contains("during"));

    // A try while it still hangs changes nothing.
    ASSERT_TRUE(testsupport::waitUntil([] { return core::Scheduler::shared().pendingCount() > 0; }));
    core::Scheduler::shared().advance(5);
    EXPECT_TRUE(Keychain::hasPendingWrites());

    m_keyring.resume();
    // The try that hung is answered now, or the next one is: either way the writes land.
    ASSERT_TRUE(testsupport::waitUntil(
        [] {
            core::Scheduler::shared().advance(5);
            return !Keychain::hasPendingWrites();
        },
        60000));
    EXPECT_FALSE(Keychain::isUsingInMemoryStore());
    EXPECT_TRUE(secretToolSearch("g").contains("secret = during"));
    EXPECT_TRUE(secretToolSearch("other").contains("secret = second"));
    EXPECT_EQ(Keychain::find({{Keychain::Generic, "g"}})->secret, "during");
}
