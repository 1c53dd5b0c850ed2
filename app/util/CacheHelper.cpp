/*
 * Manages three cache folders through one instance made on first use. Each file path is its folder
 * plus the lowercase MD5 of the key's UTF-8 bytes. The folders are created in the constructor,
 * again before each move, and after the image loader's disk cache is cleared. Removing an image
 * goes through both the loader and the helper's own file.
 */
#include "app/util/CacheHelper.h"

#include "app/util/UtilTexts.h"
#include "platform/core/Bundle.h"
#include "platform/core/Clock.h"
#include "platform/core/Digest.h"
#include "platform/core/Paths.h"
#include "platform/net/ImageCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString hashed(const QString &folder, const QString &key)
{
    return folder + QLatin1Char('/') + core::Digest::md5Lower(key.toUtf8());
}
} // namespace

CacheHelper &CacheHelper::shared()
{
    // Made with new on the first call and never deleted, so the returned reference stays valid for
    // the rest of the run.
    static CacheHelper *instance = new CacheHelper;
    return *instance;
}

CacheHelper::CacheHelper()
{
    m_imageDir = net::ImageCache::shared().defaultCachePathForKey(UtilTexts::kCacheHelperKey);
    const QString base = core::Paths::caches() + QLatin1Char('/') + core::Bundle::bundleIdentifier();
    m_soundDir = base + UtilTexts::kSoundSuffix;
    m_tempDir = base + UtilTexts::kTempSuffix;
    ensureFolders();
}

// Clearing the image cache takes the image folder with it: made again when needed.
void CacheHelper::ensureFolders() const
{
    for (const QString &d : {m_imageDir, m_soundDir, m_tempDir})
        QDir().mkpath(d);
}

QString CacheHelper::imagePathForKey(const QString &key) const { return hashed(m_imageDir, key); }
QString CacheHelper::soundPathForKey(const QString &key) const { return hashed(m_soundDir, key); }
QString CacheHelper::tempPathForKey(const QString &key) const { return hashed(m_tempDir, key); }

namespace {
bool moveInto(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isFile())
        return false;
    // The target is removed first, so a rename onto an existing file cannot fail for that reason.
    // When renaming still fails, the file is copied and the source deleted; the answer is false if
    // either step fails.
    QFile::remove(to);
    return QFile::rename(from, to) || (QFile::copy(from, to) && QFile::remove(from));
}
} // namespace

bool CacheHelper::moveFileToImageCache(const QString &path, const QString &key)
{
    ensureFolders();
    return moveInto(path, imagePathForKey(key));
}

bool CacheHelper::moveFileToSoundCache(const QString &path, const QString &key)
{
    ensureFolders();
    return moveInto(path, soundPathForKey(key));
}

bool CacheHelper::imageExists(const QString &key) const { return QFileInfo(imagePathForKey(key)).isFile(); }
bool CacheHelper::soundExists(const QString &key) const { return QFileInfo(soundPathForKey(key)).isFile(); }
bool CacheHelper::tempExists(const QString &key) const { return QFileInfo(tempPathForKey(key)).isFile(); }

void CacheHelper::removeImage(const QString &key)
{
    net::ImageCache::shared().removeImage(key);
    QFile::remove(imagePathForKey(key));
}

void CacheHelper::clearImageCaches(std::function<void()> done)
{
    net::ImageCache::shared().clearMemory();
    net::ImageCache::shared().clearDisk([this, done = std::move(done)] {
        // The folders exist again before done runs.
        ensureFolders();
        if (done)
            done();
    });
}

bool CacheHelper::removeImageIfOlderThan(const QString &key, double seconds)
{
    const QFileInfo info(imagePathForKey(key));
    if (!info.isFile())
        return false;
    QDateTime born = info.birthTime();
    // Some file systems give no creation time; the metadata change time stands in then.
    if (!born.isValid())
        born = info.metadataChangeTime();
    // Both sides are seconds since the epoch. For a file made 100 s ago with seconds = 60, the age
    // 100 exceeds 60 and the image goes; an age equal to seconds keeps it.
    const double age = core::Clock::now() - double(born.toMSecsSinceEpoch()) / 1000.0;
    if (age <= seconds)
        return false;
    removeImage(key);
    return true;
}

QUrl CacheHelper::imageNSURLWithStrUrl(const QString &text) const
{
    if (text.startsWith(QLatin1String("http://")))
        return QUrl(text);
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    // A bare text is hashed like any other key, so the URL points at the same file tempPathForKey
    // gives.
    return QUrl::fromLocalFile(tempPathForKey(text));
}
