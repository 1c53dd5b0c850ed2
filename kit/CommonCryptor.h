#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Why a cipher convenience failed: a status in the style of the platform's cryptor statuses.
struct CommonCryptorError {
    enum Status {
        Success = 0,
        ParamError = -4300,
        BufferTooSmall = -4301,
        MemoryFailure = -4302,
        AlignmentError = -4303,
        DecodeError = -4304,
        Unimplemented = -4305,
    };
    int status = Success;
    QString message;
};

// A cipher key given as bytes or as text (taken as its UTF-8 bytes).
class CommonCryptorKey {
public:
    CommonCryptorKey(const QByteArray &bytes) : m_bytes(bytes) {}
    CommonCryptorKey(const QString &text) : m_bytes(text.toUtf8()) {}
    CommonCryptorKey(const char *text) : m_bytes(text) {}
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Cipher conveniences over byte arrays (OpenSSL EVP). Each answers the result, or nullopt and,
// when `error` is given, the failure's status.
namespace CommonCryptor {

// AES-CBC with PKCS #7 padding; the key is zero-padded or cut to 16, 24 or 32 bytes by its length
// and its first 16 bytes are the initialisation vector.
std::optional<QByteArray> AES128EncryptedDataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                      CommonCryptorError *error = nullptr);
std::optional<QByteArray> decryptedAES128DataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                      CommonCryptorError *error = nullptr);
// DES-ECB with PKCS #7 padding and an 8-byte key (zero-padded or cut).
std::optional<QByteArray> DESEncryptedDataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                   CommonCryptorError *error = nullptr);
std::optional<QByteArray> decryptedDESDataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                   CommonCryptorError *error = nullptr);
// PBEWithMD5AndDES (PKCS #5 PBES1): MD5 over password and salt, 100 iterations, DES-CBC with
// PKCS #7 padding. The salt is the configuration value "pbeSalt".
std::optional<QByteArray> PBEEncryptedDataUsingKey(const QByteArray &data, const CommonCryptorKey &password,
                                                   CommonCryptorError *error = nullptr);
std::optional<QByteArray> decryptedPBEDataUsingKey(const QByteArray &data, const CommonCryptorKey &password,
                                                   CommonCryptorError *error = nullptr);

} // namespace CommonCryptor
