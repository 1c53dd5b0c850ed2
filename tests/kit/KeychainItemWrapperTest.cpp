/*
 * Checks QRVKeychainItemWrapper against core::Keychain, mostly on its in-memory store: default
 * values for an item that is missing, when a change becomes an add or an update, keeping the
 * secret apart from the attributes, reset, separation by access group, conversion to and from the
 * item format, and the fallback when no session bus is present. The fixture clears the store and
 * its counters before and after each test, so every test starts with no items and zero writes. The
 * tests read the store directly through find, memoryItems and counts, and compare that with what
 * the wrapper reports.
 */
#include "kit/QRVKeychainItemWrapper.h"
#include "platform/core/Keychain.h"

#include <gtest/gtest.h>

using core::Keychain;

namespace {

// The identifier goes into the generic attribute, which is the key stored() uses to look items up.
const QString kIdentifier = QStringLiteral("com.corvane.tiedmarktv.token");

class KeychainItemWrapper : public testing::Test {
protected:
    void SetUp() override
    {
        // Selects the in-memory store first, then clears its items and counters.
        Keychain::useInMemoryStore(true);
        Keychain::resetForTests();
    }
    void TearDown() override
    {
        // Puts back the in-memory mode, because one test switches it off.
        Keychain::resetForTests();
        Keychain::useInMemoryStore(true);
    }
    static std::optional<Keychain::Item> stored(const QString &identifier = kIdentifier)
    {
        // Looks up by generic attribute alone, so it finds an item whatever its access group.
        return Keychain::find({{Keychain::Generic, identifier}});
    }
};

} // namespace

TEST_F(KeychainItemWrapper, MissingItemReadsDefaultsAndWritesNothing)
{
    QRVKeychainItemWrapper wrapper(kIdentifier);
    // These four keys read as an empty string when no item exists, while the generic key reads as
    // the identifier and service and access group read as invalid.
    for (const QString &key : {kSecAttrAccount, kSecAttrLabel, kSecAttrDescription, kSecValueData}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(wrapper.objectForKey(key), QVariant(QString()));
    }
    EXPECT_EQ(wrapper.objectForKey(kSecAttrGeneric), QVariant(kIdentifier));
    EXPECT_FALSE(wrapper.objectForKey(kSecAttrService).isValid());
    EXPECT_FALSE(wrapper.objectForKey(kSecAttrAccessGroup).isValid());
    // Reading defaults causes no store write.
    EXPECT_EQ(Keychain::counts().writes(), 0);

    // Nil values and values already held change nothing.
    wrapper.setObject(QVariant(), kSecAttrAccount);
    wrapper.setObject(QString(), kSecAttrAccount);
    EXPECT_EQ(Keychain::counts().writes(), 0);
    EXPECT_TRUE(Keychain::memoryItems().isEmpty());
}

TEST_F(KeychainItemWrapper, FirstChangeAddsLaterChangesUpdateAndTheSecretStaysOutOfTheAttributes)
{
    QRVKeychainItemWrapper wrapper(kIdentifier);
    // The first real change creates the item with an add.
    wrapper.setObject(QStringLiteral("token-1"), kSecAttrAccount);
    EXPECT_EQ(Keychain::counts().adds, 1);
    EXPECT_EQ(Keychain::counts().updates, 0);

    // A change to the secret counts as an update of the same item, and it keeps non-ASCII text.
    wrapper.setObject(QStringLiteral("口令-secret"), kSecValueData);
    wrapper.setObject(QStringLiteral("token-2"), kSecAttrAccount);
    wrapper.setObject(QStringLiteral("token-2"), kSecAttrAccount); // unchanged: no call
    EXPECT_EQ(Keychain::counts().adds, 1);
    EXPECT_EQ(Keychain::counts().updates, 2);
    EXPECT_EQ(wrapper.objectForKey(kSecAttrAccount), QVariant(QStringLiteral("token-2")));

    // The secret, account changes and the repeated value all went into one stored item.
    ASSERT_EQ(Keychain::memoryItems().size(), 1);
    const auto item = stored();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->attributes.value(Keychain::Account), "token-2");
    EXPECT_EQ(item->secret, QStringLiteral("口令-secret").toUtf8());
    // The secret text must appear in none of the attribute values, only in the secret bytes.
    for (const QString &value : item->attributes)
        EXPECT_FALSE(value.contains("secret")) << value.toStdString();

    // A wrapper opened later reads the item back, the secret as text.
    QRVKeychainItemWrapper reopened(kIdentifier);
    EXPECT_EQ(reopened.objectForKey(kSecAttrAccount), QVariant(QStringLiteral("token-2")));
    EXPECT_EQ(reopened.objectForKey(kSecValueData), QVariant(QStringLiteral("口令-secret")));
    EXPECT_EQ(reopened.objectForKey(kSecAttrGeneric), QVariant(kIdentifier));

    // Reads come from memory: a change made elsewhere is not seen by the open wrapper.
    reopened.setObject(QStringLiteral("token-3"), kSecAttrAccount);
    EXPECT_EQ(wrapper.objectForKey(kSecAttrAccount), QVariant(QStringLiteral("token-2")));
    EXPECT_EQ(stored()->attributes.value(Keychain::Account), "token-3");
}

TEST_F(KeychainItemWrapper, ResetDeletesTheItemAndTheNextChangeAddsItAgain)
{
    QRVKeychainItemWrapper wrapper(kIdentifier);
    wrapper.setObject(QStringLiteral("token"), kSecAttrAccount);
    wrapper.setObject(QStringLiteral("Login"), kSecAttrLabel);
    // Service is set so the test can check that reset keeps it.
    wrapper.setObject(QStringLiteral("svc"), kSecAttrService);
    ASSERT_TRUE(stored());

    // Reset deletes the stored item and empties the four data keys, while the generic and service
    // values stay.
    wrapper.resetKeychainItem();
    EXPECT_FALSE(stored());
    for (const QString &key : {kSecAttrAccount, kSecAttrLabel, kSecAttrDescription, kSecValueData})
        EXPECT_EQ(wrapper.objectForKey(key), QVariant(QString())) << key.toStdString();
    EXPECT_EQ(wrapper.objectForKey(kSecAttrGeneric), QVariant(kIdentifier));
    EXPECT_EQ(wrapper.objectForKey(kSecAttrService), QVariant(QStringLiteral("svc")));

    // After a reset, the next change costs exactly one write, which creates the item again.
    const int writes = Keychain::counts().writes();
    wrapper.setObject(QStringLiteral("again"), kSecAttrAccount);
    EXPECT_EQ(Keychain::counts().writes(), writes + 1);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->attributes.value(Keychain::Account), "again");
}

TEST_F(KeychainItemWrapper, AccessGroupsKeepItemsApart)
{
    QRVKeychainItemWrapper plain(kIdentifier);
    // Each access group names its own item under the same identifier.
    QRVKeychainItemWrapper grouped(kIdentifier, QStringLiteral("group.a"));
    QRVKeychainItemWrapper other(kIdentifier, QStringLiteral("group.b"));
    grouped.setObject(QStringLiteral("in-a"), kSecAttrAccount);
    other.setObject(QStringLiteral("in-b"), kSecAttrAccount);
    // Only two items exist, because the wrapper without a group never wrote.
    EXPECT_EQ(Keychain::memoryItems().size(), 2);
    EXPECT_EQ(QRVKeychainItemWrapper(kIdentifier, QStringLiteral("group.a")).objectForKey(kSecAttrAccount),
              QVariant(QStringLiteral("in-a")));
    EXPECT_EQ(QRVKeychainItemWrapper(kIdentifier, QStringLiteral("group.b")).objectForKey(kSecAttrAccessGroup),
              QVariant(QStringLiteral("group.b")));
    // A wrapper without a group does not see items stored under a group.
    EXPECT_EQ(plain.objectForKey(kSecAttrAccount), QVariant(QString()));
}

// Attributes whose secret cannot be read give a dictionary without a value and without the search
// flag; such a dictionary converts without a value, so a write leaves the stored secret alone.
TEST_F(KeychainItemWrapper, UnreadableSecretIsNeverOverwritten)
{
    // Stores an item directly, with an account and a secret, so the wrapper opens an existing
    // item.
    ASSERT_TRUE(Keychain::add({{Keychain::Generic, kIdentifier}, {Keychain::Account, "tok"}}, "stored-secret"));
    QRVKeychainItemWrapper wrapper(kIdentifier);

    // A query for an item that does not exist.
    const QVariantMap missing = wrapper.secItemFormatToDictionary({{kSecAttrGeneric, "no.such.item"}});
    EXPECT_FALSE(missing.contains(kSecReturnData));
    EXPECT_FALSE(missing.contains(kSecValueData));
    // The conversion adds the generic-password class even when the input has no value.
    const QVariantMap secItem = wrapper.dictionaryToSecItemFormat(missing);
    EXPECT_EQ(secItem.value(kSecClass), QVariant(kSecClassGenericPassword));
    EXPECT_FALSE(secItem.contains(kSecValueData));
    // A text value becomes its UTF-8 bytes in the item format.
    EXPECT_EQ(wrapper.dictionaryToSecItemFormat({{kSecValueData, QStringLiteral("é")}}).value(kSecValueData),
              QVariant(QByteArray("\xc3\xa9")));

    // The opened wrapper read the secret, and a write of another attribute keeps it.
    EXPECT_EQ(wrapper.objectForKey(kSecValueData), QVariant(QStringLiteral("stored-secret")));
    // Changes only the account, so the update must leave the stored secret as it is.
    wrapper.setObject(QStringLiteral("tok2"), kSecAttrAccount);
    EXPECT_EQ(stored()->secret, "stored-secret");
    EXPECT_EQ(stored()->attributes.value(Keychain::Account), "tok2");
}

// Without a Secret Service the wrapper still holds its values, and the rest of the run sees them.
TEST_F(KeychainItemWrapper, WithoutSessionBusValuesLastForTheRun)
{
    // Keeps whether the variable existed and its value, so that it can be put back afterwards.
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Asks for the real store, then clears the state, so the wrapper has to find out for itself
    // that no bus is available.
    Keychain::useInMemoryStore(false);
    Keychain::resetForTests();

    QRVKeychainItemWrapper wrapper(kIdentifier);
    EXPECT_EQ(wrapper.objectForKey(kSecAttrAccount), QVariant(QString()));
    wrapper.setObject(QStringLiteral("token"), kSecAttrAccount);
    EXPECT_EQ(wrapper.objectForKey(kSecAttrAccount), QVariant(QStringLiteral("token")));
    // A second wrapper reads the same value, so the values are kept beyond one wrapper.
    EXPECT_EQ(QRVKeychainItemWrapper(kIdentifier).objectForKey(kSecAttrAccount), QVariant(QStringLiteral("token")));
    // With no session bus, the keychain has switched to its in-memory store.
    EXPECT_TRUE(Keychain::isUsingInMemoryStore());

    // Restores the variable only if it was set before, so the test does not create it.
    if (hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
}
