#include "app/models/BaseModel.h"
#include "app/user/CurrentUserActionHelper.h"
#include "app/user/CurrentUserHelper.h"
#include "app/user/GuidTool.h"
#include "kit/QRVKeychainItemWrapper.h"
#include "platform/core/Keychain.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Scheduler.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/FullDisk.h"
#include "tests/support/KeyringDaemon.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QSharedPointer<CurrentUserInfo> makeUser(const QString &token = "tok-123")
{
    auto u = QSharedPointer<CurrentUserInfo>::create();
    u->nickName = QStringLiteral("潮汐小鹿");
    u->bi = QStringLiteral("88");
    u->icon = QStringLiteral("http://127.0.0.1/a.png");
    u->uid = QStringLiteral("1001");
    u->token = token;
    return u;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A fresh start every test: empty keychain and Documents folder, new singletons.
class CurrentUser : public testing::Test {
protected:
    void SetUp() override
    {
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
        GuidTool::resetForTests();
        CurrentUserHelper::resetForTests();
        QFile::remove(helper().filename());
    }
    void TearDown() override { QFile::remove(helper().filename()); }
    static CurrentUserHelper &helper() { return CurrentUserHelper::shared(); }
    // As at a new start of the app: a new store restored from disk and keychain.
    static CurrentUserHelper &restart()
    {
        CurrentUserHelper::resetForTests();
        return CurrentUserHelper::shared();
    }
};

class Listener : public QObject,
                 public CurrentUserLoginListener,
                 public CurrentUserLogoutListener,
                 public CurrentUserMoneyListener {
public:
    Listener(QString name, QStringList *log) : m_name(std::move(name)), m_log(log) {}
    void senderDidLogin(QObject *, const QSharedPointer<CurrentUserInfo> &u) override
    {
        *m_log << m_name + ":login:" + u->uid;
    }
    void didLogoutSender(QObject *) override { *m_log << m_name + ":logout"; }
    void senderDidChangeMoney(QObject *, qint64 money) override
    {
        *m_log << m_name + ":money:" + QString::number(money);
    }

private:
    QString m_name;
    QStringList *m_log;
};

// Declares the broadcast but answers only the logout.
class LogoutOnly : public QObject, public CurrentUserLogoutListener {
public:
    explicit LogoutOnly(QStringList *log) : m_log(log) {}
    void didLogoutSender(QObject *) override { *m_log << "logoutOnly"; }
    QStringList *m_log;
};

} // namespace

TEST_F(CurrentUser, FirstStartIsSignedOutWithEmptyPushTokenAndNoKeychainItem)
{
    EXPECT_FALSE(helper().isLogin());
    EXPECT_TRUE(helper().token().isNull());
    EXPECT_EQ(helper().pushToken(), "");
    EXPECT_TRUE(core::Keychain::memoryItems().isEmpty());
    EXPECT_TRUE(helper().filename().endsWith("/.currentuser.plist"));
}

TEST_F(CurrentUser, SignInSavesAndARestartRestoresTheUser)
{
    bool hideBoxValue = true;
    QObject observer;
    core::NotificationCenter::shared().addObserver(&observer, "HideBoxAlertView",
                                                   [&](const core::Notification &n) { hideBoxValue = n.object.toBool(); });
    helper().login(nullptr, makeUser());
    EXPECT_TRUE(helper().isLogin());
    EXPECT_FALSE(hideBoxValue);

    // The profile file holds every field but the token; the token is the keychain item's secret.
    const auto dict = core::PropertyList::readDictionary(helper().filename());
    ASSERT_TRUE(dict.has_value());
    EXPECT_FALSE(dict->contains("token"));
    EXPECT_EQ(dict->value("nickName").toString(), QStringLiteral("潮汐小鹿"));
    const auto items = core::Keychain::memoryItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().secret, QByteArray("tok-123"));
    EXPECT_FALSE(items.first().attributes.values().contains("tok-123"));

    auto &again = restart();
    ASSERT_TRUE(again.isLogin());
    EXPECT_EQ(again.token(), "tok-123");
    EXPECT_EQ(again.uid(), "1001");
    EXPECT_EQ(again.nickName(), QStringLiteral("潮汐小鹿"));
    EXPECT_EQ(again.currentUserInfo()->bi, "88");
}

TEST_F(CurrentUser, UpdateCopiesThreeFieldsAndIsIgnoredWhenSignedOut)
{
    auto info = QSharedPointer<BaseUserInfoModel>::create();
    info->nickName = "new";
    info->bi = "5";
    info->icon = "i";
    helper().update(info);
    EXPECT_FALSE(QFile::exists(helper().filename()));

    helper().login(nullptr, makeUser());
    helper().update(info);
    EXPECT_EQ(restart().nickName(), "new");
    EXPECT_EQ(helper().currentUserInfo()->bi, "5");
    EXPECT_EQ(helper().uid(), "1001");
}

TEST_F(CurrentUser, SignOutDeletesTheFileKeepsTheTokenAndAlwaysBroadcasts)
{
    QStringList log;
    Listener l("L", &log);
    CurrentUserActionHelper::shared().registerDelegate(&l);
    helper().logout(); // signed out already: still broadcast
    helper().login(nullptr, makeUser());
    helper().logout();
    CurrentUserActionHelper::shared().removeDelegate(&l);

    EXPECT_EQ(log, (QStringList{"L:logout", "L:login:1001", "L:logout"}));
    EXPECT_FALSE(helper().isLogin());
    EXPECT_FALSE(QFile::exists(helper().filename()));
    ASSERT_EQ(core::Keychain::memoryItems().size(), 1);
    EXPECT_EQ(core::Keychain::memoryItems().first().secret, QByteArray("tok-123"));
    EXPECT_FALSE(restart().isLogin());
}

TEST_F(CurrentUser, NullOrTokenlessSignInChangesNothing)
{
    QStringList log;
    Listener l("L", &log);
    CurrentUserActionHelper::shared().registerDelegate(&l);
    EXPECT_FALSE(helper().login(nullptr, {}));
    EXPECT_FALSE(helper().login(nullptr, makeUser(QString())));
    EXPECT_FALSE(helper().login(nullptr, makeUser(QStringLiteral("  "))));
    CurrentUserActionHelper::shared().removeDelegate(&l);
    EXPECT_FALSE(helper().isLogin());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(QFile::exists(helper().filename()));
}

// A sign-in reply without a token must not put the new profile beside the old account's token.
TEST_F(CurrentUser, TokenlessSignInNeverRunsTheNewProfileWithTheOldSession)
{
    ASSERT_TRUE(helper().login(nullptr, makeUser(QStringLiteral("tok-old"))));
    helper().logout();
    auto other = makeUser(QString());
    other->uid = QStringLiteral("2002");
    EXPECT_FALSE(helper().login(nullptr, other));
    EXPECT_FALSE(helper().isLogin());

    auto &again = restart();
    EXPECT_FALSE(again.isLogin() && again.uid() == QStringLiteral("2002"))
        << "user 2002 restored with the token " << again.token().toStdString();
}

TEST_F(CurrentUser, BadStoredStateStartsSignedOutAndUnreadableFilesMoveAside)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString token;
        bool movedAside; // a file that cannot be read moves aside so the next start begins clean
    };
    const QByteArray goodProfile =
        core::PropertyList::toXml(QVariantMap{{"nickName", "n"}, {"uid", "7"}, {"bi", "1"}, {"icon", ""}});
    const Case cases[] = {
        {"corrupt file", "<plist><dict><key>uid", "tok", true},
        {"not a dictionary", core::PropertyList::toXml(QVariantList{"a"}), "tok", true},
        {"number where text is expected", core::PropertyList::toXml(QVariantMap{{"uid", qint64(7)}}), "tok", false},
        {"blank token", goodProfile, "", false},
        {"token of spaces", goodProfile, "   \n", false},
    };
    for (const Case &c : cases) {
        core::Keychain::resetForTests();
        if (!c.token.isNull()) {
            QRVKeychainItemWrapper item("com.corvane.tiedmarktv.token");
            item.setObject(c.token, kSecValueData);
        }
        writeFile(helper().filename(), c.file);
        EXPECT_FALSE(restart().isLogin()) << c.name;
        EXPECT_EQ(QFile::exists(helper().filename()), !c.movedAside) << c.name;
        EXPECT_EQ(QFile::exists(helper().filename() + ".unreadable"), c.movedAside) << c.name;
        QFile::remove(helper().filename() + ".unreadable");
    }
    // The same profile with a real token restores.
    QRVKeychainItemWrapper item("com.corvane.tiedmarktv.token");
    item.setObject(QStringLiteral("tok"), kSecValueData);
    writeFile(helper().filename(), goodProfile);
    EXPECT_TRUE(restart().isLogin());
}

TEST_F(CurrentUser, BroadcastGoesNewestFirstAndSkipsDestroyedAndNonAnsweringListeners)
{
    QStringList log;
    auto &b = CurrentUserActionHelper::shared();
    Listener a("A", &log), c("C", &log);
    auto *gone = new Listener("B", &log);
    LogoutOnly only(&log);
    QObject plain; // declares nothing
    b.registerDelegate(&a);
    b.registerDelegate(gone);
    b.registerDelegate(&c);
    b.registerDelegate(&c); // once only
    b.registerDelegate(&only);
    b.registerDelegate(&plain);
    delete gone;

    b.senderDidChangeMoney(nullptr, 42);
    EXPECT_EQ(log, (QStringList{"C:money:42", "A:money:42"}));
    log.clear();
    b.didLogoutSender(nullptr);
    EXPECT_EQ(log, (QStringList{"logoutOnly", "C:logout", "A:logout"}));

    for (QObject *o : {static_cast<QObject *>(&a), static_cast<QObject *>(&c), static_cast<QObject *>(&only), &plain})
        b.removeDelegate(o);
}

TEST_F(CurrentUser, AnchorTipIsKeptPerTokenWithoutTheTokenInTheDefaults)
{
    helper().login(nullptr, makeUser("first-token"));
    EXPECT_FALSE(helper().readNSUserDefaultsWithIsAnchorTip());
    helper().saveNSUserDefaultsWithIsAnchorTip(true);
    EXPECT_TRUE(helper().readNSUserDefaultsWithIsAnchorTip());
    helper().login(nullptr, makeUser("second-token"));
    EXPECT_FALSE(helper().readNSUserDefaultsWithIsAnchorTip());

    QFile f(core::UserDefaults::standard().fileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("first-token"));
}

TEST_F(CurrentUser, DeviceIdentifierIsStableAcrossCallsAndRestarts)
{
    const QString id = GuidTool::Guid();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(GuidTool::Guid(), id);
    GuidTool::resetForTests(); // a new run reads it back from the keychain
    EXPECT_EQ(GuidTool::Guid(), id);
}

TEST_F(CurrentUser, ShortStoredIdentifierIsReplacedAndLongerOneKept)
{
    GuidTool::saveGuid("123456789");
    const QString fresh = GuidTool::Guid();
    EXPECT_EQ(fresh.size(), 36);
    GuidTool::resetForTests();
    EXPECT_EQ(GuidTool::Guid(), fresh);

    GuidTool::resetForTests();
    GuidTool::saveGuid("1234567890");
    EXPECT_EQ(GuidTool::Guid(), "1234567890");
}

TEST_F(CurrentUser, UnreadableIdentifierArchiveMakesANewOne)
{
    core::Keychain::add({{core::Keychain::Service, "com.tidemark.app.allinfo"},
                         {core::Keychain::Account, "com.tidemark.app.allinfo"},
                         {core::Keychain::Accessible, "kSecAttrAccessibleAfterFirstUnlock"}},
                        "not an archive");
    EXPECT_EQ(GuidTool::Guid().size(), 36);
}

TEST_F(CurrentUser, IdentifierStaysTheSameForTheRunWhenTheKeychainLosesIt)
{
    const QString id = GuidTool::Guid();
    core::Keychain::resetForTests();
    EXPECT_EQ(GuidTool::Guid(), id);
}

// A full disk: the sign-in is refused with the reason, the previous user and file stay whole.
TEST_F(CurrentUser, AFullDiskKeepsTheStoredUserAndRefusesTheSignIn)
{
    testsupport::FullDisk disk;
    if (!disk.available())
        return testsupport::rerunWithOwnMounts();
    helper().setFilename(disk.filePath(".currentuser.plist"));
    ASSERT_TRUE(helper().login(nullptr, makeUser("tok-a")));
    const QByteArray stored = [&] {
        QFile f(helper().filename());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(stored.isEmpty());
    disk.fill();

    QStringList log;
    Listener listener("L", &log);
    CurrentUserActionHelper::shared().registerDelegate(&listener);
    auto other = makeUser("tok-b");
    other->uid = QStringLiteral("2002");
    QString why;
    EXPECT_FALSE(helper().login(nullptr, other, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(helper().uid(), QStringLiteral("1001"));
    EXPECT_EQ(helper().token(), QStringLiteral("tok-a"));
    EXPECT_TRUE(log.isEmpty()) << log.join(',').toStdString();
    // A refresh of the profile that cannot be stored says so and leaves the file whole.
    auto info = QSharedPointer<BaseUserInfoModel>::create();
    info->nickName = QStringLiteral("新名字");
    EXPECT_FALSE(helper().update(info));
    QFile f(helper().filename());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), stored);
    f.close();
    CurrentUserActionHelper::shared().removeDelegate(&listener);

    // What the next start reads is still the first user.
    const auto restored = core::PropertyList::readDictionary(helper().filename());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->value("uid").toString(), QStringLiteral("1001"));
}

namespace {

// Whether the event loop ran inside the calls made through run(): a timer ticking every 5 ms only
// fires there when something inside runs the loop. A thread that stands still through a call
// (a blocking wait) fires none of it, however fast or slow the machine.
class LoopInside {
public:
    LoopInside()
    {
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_ticks += m_inside ? 1 : 0; });
        m_tick.start();
    }
    template <typename F>
    auto run(F &&calls)
    {
        m_inside = true;
        struct Out {
            bool *inside;
            ~Out() { *inside = false; }
        } out{&m_inside};
        return calls();
    }
    int ticks() const { return m_ticks; }

private:
    QTimer m_tick;
    bool m_inside = false;
    int m_ticks = 0;
};

} // namespace

// A keyring on the bus that takes calls and never answers (its process stopped): the start and a
// sign-in complete on the in-memory store, and the window's thread keeps running all along.
TEST(PeerHungKeyring, StartAndSignInNeverHoldTheWindowsThread)
{
    testsupport::KeyringDaemon keyring;
    ASSERT_TRUE(keyring.start()) << keyring.error().toStdString();
    core::Keychain::useInMemoryStore(false);
    core::Keychain::resetForTests();
    GuidTool::resetForTests();
    keyring.pause();

    LoopInside loop;
    QString guid;
    const bool signedIn = loop.run([&] {
        CurrentUserHelper::resetForTests(); // the start: opens the token item
        guid = GuidTool::Guid();
        return CurrentUserHelper::shared().login(nullptr, makeUser("tok-hung"));
    });
    auto &helper = CurrentUserHelper::shared();

    EXPECT_GT(loop.ticks(), 0) << "the window's thread stood still while the keyring did not answer";
    EXPECT_TRUE(signedIn);
    EXPECT_EQ(helper.token(), QStringLiteral("tok-hung"));
    EXPECT_EQ(guid.size(), 36);
    EXPECT_TRUE(core::Keychain::isUsingInMemoryStore());
    QFile::remove(helper.filename());

    keyring.resume();
    keyring.stop();
    core::Keychain::useInMemoryStore(true);
    core::Keychain::resetForTests();
    GuidTool::resetForTests();
    CurrentUserHelper::resetForTests();
}

// A sign-in whose token no keychain takes: no session bus, a locked collection, a keyring that
// hangs and comes back. The user is signed in for the run and told once that it will not be kept;
// a keyring that answers again gets the token, and the next start is signed in.
TEST(PeerKeyringUnavailable, TheUserIsToldAndTheTokenLandsWhenTheKeyringAnswersAgain)
{
    enum class Fault { NoBus, Locked, Hung };
    for (Fault fault : {Fault::NoBus, Fault::Locked, Fault::Hung}) {
        SCOPED_TRACE(int(fault));
        testsupport::KeyringDaemon keyring;
        if (fault != Fault::NoBus) {
            ASSERT_TRUE(keyring.start()) << keyring.error().toStdString();
        }
        const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (fault == Fault::NoBus)
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (fault == Fault::Locked) {
            ASSERT_TRUE(keyring.lockDefaultCollection()) << keyring.error().toStdString();
        }
        core::Keychain::useInMemoryStore(false);
        core::Keychain::resetForTests();
        GuidTool::resetForTests();
        CurrentUserHelper::resetForTests();
        if (fault == Fault::Hung)
            keyring.pause();

        auto &helper = CurrentUserHelper::shared();
        int told = 0;
        QObject::connect(&helper, &CurrentUserHelper::signInNotKept, [&] { ++told; });
        EXPECT_TRUE(helper.login(nullptr, makeUser("tok-1")));
        EXPECT_TRUE(helper.isLogin());
        EXPECT_TRUE(helper.login(nullptr, makeUser("tok-2")));
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(core::Keychain::hasPendingWrites());

        if (fault == Fault::Hung) {
            keyring.resume();
            ASSERT_TRUE(testsupport::waitUntil(
                [] {
                    core::Scheduler::shared().advance(5);
                    return !core::Keychain::hasPendingWrites();
                },
                60000));
            // The next start finds the token in the keyring.
            core::Keychain::resetForTests();
            CurrentUserHelper::resetForTests();
            auto &restarted = CurrentUserHelper::shared();
            EXPECT_TRUE(restarted.isLogin());
            EXPECT_EQ(restarted.token(), QStringLiteral("tok-2"));
        }
        QFile::remove(CurrentUserHelper::shared().filename());
        if (fault == Fault::NoBus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        keyring.stop();
        core::Keychain::useInMemoryStore(true);
        core::Keychain::resetForTests();
        GuidTool::resetForTests();
        CurrentUserHelper::resetForTests();
    }
}

TEST_F(CurrentUser, OverLongFieldsAreCutOrRefusedBeforeTheyAreStored)
{
    auto user = makeUser();
    user->nickName = QString(1000000, QLatin1Char('&'));
    user->icon = QStringLiteral("http://127.0.0.1/") + QString(5000, QLatin1Char('a'));
    ASSERT_TRUE(helper().login(nullptr, user));
    EXPECT_EQ(helper().nickName().size(), kMaxNickNameLength);
    auto &restarted = restart();
    ASSERT_TRUE(restarted.isLogin());
    EXPECT_EQ(restarted.nickName(), QString(kMaxNickNameLength, QLatin1Char('&')));
    EXPECT_TRUE(restarted.currentUserInfo()->icon.isEmpty());

    // A token or uid no service sends is no sign-in: the stored user stays.
    for (auto field : {&CurrentUserInfo::token, &CurrentUserInfo::uid}) {
        auto bad = makeUser("tok-new");
        (*bad).*field = QString(100000, QLatin1Char('1'));
        QString error;
        EXPECT_FALSE(restarted.login(nullptr, bad, &error));
        EXPECT_EQ(restarted.token(), QStringLiteral("tok-123"));
    }
}

TEST_F(CurrentUser, AProfileTheUserMayNotReadForNowKeepsTheSignInForTheNextStart)
{
    ASSERT_TRUE(helper().login(nullptr, makeUser()));
    const QString file = helper().filename();
    const QByteArray name = QFile::encodeName(file);
    ASSERT_EQ(::chmod(name.constData(), 0), 0);
    // The user's own folders, open to the plain user: only the file's mode refuses the read.
    const QByteArray documents = QFile::encodeName(QFileInfo(file).path());
    const QByteArray dataHome = QFile::encodeName(QFileInfo(QFileInfo(file).path()).path());
    ASSERT_EQ(::chmod(documents.constData(), 0777), 0);
    ASSERT_EQ(::chmod(dataHome.constData(), 0777), 0);
    // A start that may not read it (as a plain user: root reads any mode) is signed out, and the
    // file stays where it is, said once in the log.
    const int code = testsupport::inChild(
        [&] {
            if (restart().isLogin())
                return 1;
            // The start knows why it is signed out, so the user can be told.
            if (!helper().profileUnreadableForNow())
                return 3;
            restart();
            int told = 0;
            for (const QString &line : testsupport::logged())
                told += line.contains(file);
            return told == 1 ? 0 : 2;
        },
        true);
    ::chmod(dataHome.constData(), 0700);
    ::chmod(documents.constData(), 0700);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(QFile::exists(file + ".unreadable"));
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    // The next start that may read it signs the user in again.
    EXPECT_TRUE(restart().isLogin());
    EXPECT_FALSE(helper().profileUnreadableForNow());
    EXPECT_EQ(helper().uid(), "1001");
}
