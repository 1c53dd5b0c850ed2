/*
 * Wraps OpenSSL's EVP ciphers in three conveniences: AES-CBC and DES-ECB keyed straight from the
 * caller's bytes, and a PBE form that derives a DES-CBC key and vector from a password and a
 * configured salt. Each public function goes through aes, des or pbe. These shape the key and
 * vector and hand them to run, the one place that sets up a context, encrypts or decrypts in one
 * pass, and maps each OpenSSL failure to a CommonCryptorError status. The DES forms first make
 * sure the legacy and default providers are loaded for the process, because DES is fetched from
 * the legacy one.
 */
#include "kit/CommonCryptor.h"

#include "platform/core/Bundle.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

namespace CommonCryptor {
namespace {

// Digest rounds in the PBE derivation: the first MD5 over password and salt counts as one, so the
// loop in pbe runs 99 more.
constexpr int kPbeIterations = 100;

// DES lives in OpenSSL's legacy provider; loading any provider explicitly stops the default one
// from loading by itself, so both are loaded once for the process.
// They are unloaded at exit. Loading inside the constructor lets OpenSSL register its own clean-up
// first, so the unload runs before it and never touches freed providers.
struct Providers {
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER *deflt = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers()
    {
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
        if (deflt)
            OSSL_PROVIDER_unload(deflt);
    }
};

bool loadLegacyProvider()
{
    // A function-local static, so the providers are loaded on the first DES or PBE call only, once
    // even when threads race, and unloaded at exit.
    static const Providers providers;
    // True only when both loads succeeded; when the legacy one is missing, the DES fetch later
    // comes back null and run reports Unimplemented.
    return providers.legacy && providers.deflt;
}

// Leaves `error` untouched when the caller passed none.
void fail(CommonCryptorError *error, int status, const QString &message)
{
    if (error) {
        error->status = status;
        error->message = message;
    }
}

// Zero-pads or cuts to exactly `size` bytes: "abc" fitted to 8 is abc followed by five zero bytes,
// and a 40-byte key fitted to 32 loses its last 8.
QByteArray fitted(const QByteArray &bytes, qsizetype size)
{
    QByteArray out = bytes.left(size);
    if (out.size() < size)
        out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<QByteArray> run(const EVP_CIPHER *cipher, bool encrypt, const QByteArray &key, const QByteArray &iv,
                              const QByteArray &data, CommonCryptorError *error)
{
    if (!cipher) {
        fail(error, CommonCryptorError::Unimplemented, QStringLiteral("cipher not available"));
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        fail(error, CommonCryptorError::MemoryFailure, QStringLiteral("out of memory"));
        return std::nullopt;
    }
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    // An empty vector is passed as null, which is what ECB, having none, takes.
    const auto *v = iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1) {
        fail(error, CommonCryptorError::ParamError, QStringLiteral("cipher set-up failed"));
        return std::nullopt;
    }
    // 16 for AES, 8 for DES. Padding adds at most one block, so data plus a block is room enough
    // for update and final together: 20 bytes under AES come out as 16 from the update and 16 from
    // the final, 32 in all.
    const int block = EVP_CIPHER_CTX_get_block_size(ctx.get());
    QByteArray out(data.size() + block, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                         int(data.size()))
        != 1) {
        fail(error, CommonCryptorError::ParamError, QStringLiteral("cipher update failed"));
        return std::nullopt;
    }
    int last = 0;
    // Final writes the padded last block when encrypting, or checks and strips the padding when
    // decrypting.
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1) {
        // Decrypting with the wrong key ends here: the padding does not check out.
        if (encrypt || data.size() % block == 0)
            fail(error, CommonCryptorError::DecodeError, QStringLiteral("bad padding or wrong key"));
        else
            fail(error, CommonCryptorError::AlignmentError, QStringLiteral("data is not a whole number of blocks"));
        return std::nullopt;
    }
    // Drops the unused part of the block of slack.
    out.truncate(written + last);
    return out;
}

std::optional<QByteArray> aes(bool encrypt, const QByteArray &data, const CommonCryptorKey &key,
                              CommonCryptorError *error)
{
    const qsizetype raw = key.bytes().size();
    // Rounds the key length up to an AES size: 0 to 16 bytes gives 16, 20 gives 24, and anything
    // over 24 gives 32, cut by fitted.
    const qsizetype size = raw <= 16 ? 16 : raw <= 24 ? 24 : 32;
    const QByteArray k = fitted(key.bytes(), size);
    const EVP_CIPHER *cipher = size == 16 ? EVP_aes_128_cbc() : size == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    // The vector is the first 16 bytes of the fitted key, so the same key always gives the same
    // vector.
    return run(cipher, encrypt, k, k.left(16), data, error);
}

std::optional<QByteArray> des(bool encrypt, const QByteArray &data, const CommonCryptorKey &key,
                              CommonCryptorError *error)
{
    loadLegacyProvider();
    // An explicit fetch, which finds DES only once the legacy provider is loaded. The unique_ptr
    // frees it when run returns, and a null result reaches run as an unavailable cipher.
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr),
                                                                   &EVP_CIPHER_free);
    return run(cipher.get(), encrypt, fitted(key.bytes(), 8), {}, data, error);
}

std::optional<QByteArray> pbe(bool encrypt, const QByteArray &data, const CommonCryptorKey &password,
                              CommonCryptorError *error)
{
    loadLegacyProvider();
    // Read on every call. The salt is the value's UTF-8 and must be exactly 8 bytes, so a
    // multi-byte character counts by its bytes.
    const QByteArray salt = core::Bundle::value(QStringLiteral("pbeSalt")).toUtf8();
    if (salt.size() != 8) {
        fail(error, CommonCryptorError::ParamError, QStringLiteral("the salt must be 8 bytes"));
        return std::nullopt;
    }
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const QByteArray first = password.bytes() + salt;
    if (EVP_Digest(first.constData(), size_t(first.size()), d, &len, EVP_md5(), nullptr) != 1) {
        fail(error, CommonCryptorError::ParamError, QStringLiteral("digest failed"));
        return std::nullopt;
    }
    // Each round digests the previous 16-byte digest in place, `len` staying 16 for MD5.
    for (int i = 1; i < kPbeIterations; ++i) {
        if (EVP_Digest(d, len, d, &len, EVP_md5(), nullptr) != 1) {
            fail(error, CommonCryptorError::ParamError, QStringLiteral("digest failed"));
            return std::nullopt;
        }
    }
    // The 16 digest bytes split into the DES key (the first 8) and the CBC vector (the last 8).
    const QByteArray derived(reinterpret_cast<const char *>(d), 16);
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr),
                                                                   &EVP_CIPHER_free);
    return run(cipher.get(), encrypt, derived.left(8), derived.mid(8, 8), data, error);
}

} // namespace

std::optional<QByteArray> AES128EncryptedDataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                      CommonCryptorError *error)
{
    return aes(true, data, key, error);
}

std::optional<QByteArray> decryptedAES128DataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                      CommonCryptorError *error)
{
    return aes(false, data, key, error);
}

std::optional<QByteArray> DESEncryptedDataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                   CommonCryptorError *error)
{
    return des(true, data, key, error);
}

std::optional<QByteArray> decryptedDESDataUsingKey(const QByteArray &data, const CommonCryptorKey &key,
                                                   CommonCryptorError *error)
{
    return des(false, data, key, error);
}

std::optional<QByteArray> PBEEncryptedDataUsingKey(const QByteArray &data, const CommonCryptorKey &password,
                                                   CommonCryptorError *error)
{
    return pbe(true, data, password, error);
}

std::optional<QByteArray> decryptedPBEDataUsingKey(const QByteArray &data, const CommonCryptorKey &password,
                                                   CommonCryptorError *error)
{
    return pbe(false, data, password, error);
}

} // namespace CommonCryptor
