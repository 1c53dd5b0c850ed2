/*
 * Checks CommonCryptor's AES, DES and password-based ciphers against the openssl command line, run
 * as a child process. `openssl` runs one command, feeds it stdin and returns stdout. `opensslEnc`
 * builds an `enc` call from a raw hex key and vector, and `opensslPbkdf1` chains 100 MD5 digests
 * to get a DES key and vector. Each test first builds the expected ciphertext with the key bytes
 * the cryptor is expected to use, padded or cut. It then compares the cryptor's output in both
 * directions. The last test checks the error status reported for a wrong key, misaligned input and
 * empty input.
 */
#include "kit/CommonCryptor.h"

#include "platform/core/Bundle.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs the openssl command line; answers its standard output, or nullopt when it failed.
std::optional<QByteArray> openssl(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(testsupport::programPath(QStringLiteral("openssl")), args);
    // The child gets 10 seconds to start and 30 to finish, so a missing or hanging tool ends in
    // nullopt instead of blocking the test run.
    if (!p.waitForStarted(10000))
        return std::nullopt;
    p.write(input);
    // Closing stdin gives openssl end of input; without it, openssl would wait for more and the
    // finish wait would time out.
    p.closeWriteChannel();
    // A crash, a timeout and a nonzero exit all give nullopt, so the callers' ASSERT_TRUE stops
    // before comparing against empty or partial output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

std::optional<QByteArray> opensslEnc(const QString &cipher, const QByteArray &key, const QByteArray &iv,
                                     const QByteArray &input)
{
    // With -nosalt and -K, openssl uses the hex bytes as the key itself and derives nothing from a
    // passphrase; the cipher name gets a leading dash, so "aes-128-cbc" becomes "-aes-128-cbc".
    QStringList args{QStringLiteral("enc"), QStringLiteral("-") + cipher, QStringLiteral("-nosalt"), QStringLiteral("-K"),
                     QString::fromLatin1(key.toHex())};
    // ECB takes no vector, so an empty iv leaves -iv off the command.
    if (!iv.isEmpty())
        args << QStringLiteral("-iv") << QString::fromLatin1(iv.toHex());
    // Cipher names starting with "des" load the legacy provider alongside the default one.
    if (cipher.startsWith(QLatin1String("des")))
        args << QStringLiteral("-provider") << QStringLiteral("legacy") << QStringLiteral("-provider")
             << QStringLiteral("default");
    return openssl(args, input);
}

// PBKDF1 with MD5 and 100 rounds, by the command line alone: key and vector of PBEWithMD5AndDES.
std::optional<QByteArray> opensslPbkdf1(const QByteArray &password, const QByteArray &salt)
{
    // Round one digests password then salt. Each later round digests the previous 16-byte digest,
    // so d ends as 16 bytes, split 8 and 8 into key and vector.
    QByteArray d = password + salt;
    for (int i = 0; i < 100; ++i) {
        // Each round starts a new process, so one derivation runs openssl 100 times.
        auto next = openssl({QStringLiteral("dgst"), QStringLiteral("-md5"), QStringLiteral("-binary")}, d);
        if (!next)
            return std::nullopt;
        d = *next;
    }
    return d;
}

// The leading characters are multi-byte in UTF-8, and the length spans several 16-byte blocks, so
// chaining and the padding of a partial final block are both exercised.
const QByteArray kPlain = QByteArray("直播间 chat line, long enough to span several cipher blocks.\n");

TEST(Cipher, AesMatchesOpensslForEveryKeySize)
{
    // Each case pairs the key as passed with the bytes the cipher is expected to use: 16 bytes
    // kept, "secret" zero-padded to 16, 20 bytes padded to 24 for AES-192, and 40 bytes cut to 32
    // for AES-256. The key length picks the AES size despite the method's name.
    const struct {
        QByteArray key;      // as given
        QByteArray fitted;   // as the cipher uses it
        const char *cipher;
    } cases[] = {
        {"0123456789abcdef", "0123456789abcdef", "aes-128-cbc"},
        {"secret", QByteArray("secret") + QByteArray(10, '\0'), "aes-128-cbc"},
        {"0123456789abcdefXYZW", QByteArray("0123456789abcdefXYZW") + QByteArray(4, '\0'), "aes-192-cbc"},
        {QByteArray(40, 'k'), QByteArray(32, 'k'), "aes-256-cbc"},
    };
    for (const auto &c : cases) {
        // The vector is the first 16 bytes of the fitted key; for "secret" that is the six letters
        // plus ten zero bytes.
        const auto expected = opensslEnc(QString::fromLatin1(c.cipher), c.fitted, c.fitted.left(16), kPlain);
        ASSERT_TRUE(expected.has_value()) << c.cipher;
        EXPECT_EQ(CommonCryptor::AES128EncryptedDataUsingKey(kPlain, c.key), *expected) << c.key.toStdString();
        EXPECT_EQ(CommonCryptor::decryptedAES128DataUsingKey(*expected, c.key), kPlain) << c.key.toStdString();
    }
    // Text keys are their UTF-8 bytes.
    EXPECT_EQ(CommonCryptor::AES128EncryptedDataUsingKey(kPlain, QStringLiteral("密钥")),
              CommonCryptor::AES128EncryptedDataUsingKey(kPlain, QStringLiteral("密钥").toUtf8()));
}

TEST(Cipher, DesEcbMatchesOpenssl)
{
    const QByteArray key = "k3y!";
    // "k3y!" is 4 bytes, so four zero bytes bring the DES key to its 8 bytes.
    const QByteArray fitted = key + QByteArray(4, '\0');
    const auto expected = opensslEnc(QStringLiteral("des-ecb"), fitted, {}, kPlain);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(CommonCryptor::DESEncryptedDataUsingKey(kPlain, key), *expected);
    EXPECT_EQ(CommonCryptor::decryptedDESDataUsingKey(*expected, key), kPlain);
    // Bytes past the eighth do not count.
    EXPECT_EQ(CommonCryptor::DESEncryptedDataUsingKey(kPlain, QByteArray("12345678ignored")),
              CommonCryptor::DESEncryptedDataUsingKey(kPlain, QByteArray("12345678")));
}

TEST(Cipher, PbeWithMd5AndDesMatchesOpenssl)
{
    // The ä makes the password non-ASCII; decryption passes it as a QString, so a text key has to
    // become the same UTF-8 bytes for the round trip to match.
    const QByteArray password = "pässword";
    // PBEEncryptedDataUsingKey takes no salt, so this eight-byte salt must equal the one the
    // cryptor uses before pbeSalt is configured.
    const auto derived = opensslPbkdf1(password, "Tq7wZp3e");
    ASSERT_TRUE(derived.has_value());
    // The 16 derived bytes split into the DES key (first 8) and the CBC vector (next 8).
    const auto expected = opensslEnc(QStringLiteral("des-cbc"), derived->left(8), derived->mid(8, 8), kPlain);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(CommonCryptor::PBEEncryptedDataUsingKey(kPlain, password), *expected);
    EXPECT_EQ(CommonCryptor::decryptedPBEDataUsingKey(*expected, QString::fromUtf8(password)), kPlain);

    // The salt is configuration: another salt gives another text.
    core::Bundle::set(QStringLiteral("pbeSalt"), QStringLiteral("8bytes!!"));
    // The output changes after the bundle is set, so the salt is looked up when encrypting rather
    // than fixed earlier.
    EXPECT_NE(CommonCryptor::PBEEncryptedDataUsingKey(kPlain, password), *expected);
}

TEST(Cipher, WrongKeyAndBadInputAreRefused)
{
    const auto aes = CommonCryptor::AES128EncryptedDataUsingKey(kPlain, "right key");
    const auto des = CommonCryptor::DESEncryptedDataUsingKey(kPlain, "right");
    const auto pbe = CommonCryptor::PBEEncryptedDataUsingKey(kPlain, "right");
    ASSERT_TRUE(aes && des && pbe);

    CommonCryptorError error;
    EXPECT_FALSE(CommonCryptor::decryptedAES128DataUsingKey(*aes, "wrong key", &error).has_value());
    EXPECT_EQ(error.status, CommonCryptorError::DecodeError);
    // The status is cleared between cases, so a value left by the previous call cannot satisfy the
    // next check.
    error = {};
    EXPECT_FALSE(CommonCryptor::decryptedDESDataUsingKey(*des, "wrong", &error).has_value());
    EXPECT_EQ(error.status, CommonCryptorError::DecodeError);
    error = {};
    EXPECT_FALSE(CommonCryptor::decryptedPBEDataUsingKey(*pbe, "wrong", &error).has_value());
    EXPECT_EQ(error.status, CommonCryptorError::DecodeError);

    error = {};
    // A 20-byte prefix is not a whole number of 16-byte blocks; it must give AlignmentError, a
    // status distinct from the DecodeError of a wrong key.
    EXPECT_FALSE(CommonCryptor::decryptedAES128DataUsingKey(aes->left(20), "right key", &error).has_value());
    EXPECT_EQ(error.status, CommonCryptorError::AlignmentError);
    EXPECT_FALSE(CommonCryptor::decryptedDESDataUsingKey(QByteArray(), "right").has_value());
    // Nothing in: one block of padding out, and back to nothing.
    const auto empty = CommonCryptor::AES128EncryptedDataUsingKey(QByteArray(), "k");
    ASSERT_TRUE(empty.has_value());
    // Padding is always added, so 0 bytes of input encrypt to one full 16-byte block, and
    // decrypting that block gives back empty data.
    EXPECT_EQ(empty->size(), 16);
    EXPECT_EQ(CommonCryptor::decryptedAES128DataUsingKey(*empty, "k"), QByteArray());
}

} // namespace
