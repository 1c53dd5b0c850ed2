#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

// Files the app keeps beside the image loader's cache: an image folder inside the loader's disk
// cache, a sound folder and a temporary folder in the caches folder. Every file is named by the
// lowercase MD5 of its key, so no key can name a file outside its folder. Main thread only.
class CacheHelper : public QObject {
    Q_OBJECT
public:
    static CacheHelper &shared();

    QString imageDirectory() const { return m_imageDir; }
    QString soundDirectory() const { return m_soundDir; }
    QString tempDirectory() const { return m_tempDir; }
    QString imagePathForKey(const QString &key) const;
    QString soundPathForKey(const QString &key) const;
    QString tempPathForKey(const QString &key) const;

    // Moves the file at `path` in (replacing what the key had); false when it could not.
    bool moveFileToImageCache(const QString &path, const QString &key);
    bool moveFileToSoundCache(const QString &path, const QString &key);
    bool imageExists(const QString &key) const;
    bool soundExists(const QString &key) const;
    bool tempExists(const QString &key) const;
    // Forgets the key's image in the loader and here.
    void removeImage(const QString &key);
    // The loader's memory and disk caches; `done` runs on the main thread afterwards.
    void clearImageCaches(std::function<void()> done = {});
    // Removes the key's image when its file is older than `seconds` (by creation time); answers
    // whether it did.
    bool removeImageIfOlderThan(const QString &key, double seconds);
    // "http://..." as it is, "/..." as a file, anything else the key's file in the temporary folder.
    QUrl imageNSURLWithStrUrl(const QString &text) const;

private:
    CacheHelper();
    void ensureFolders() const;
    QString m_imageDir, m_soundDir, m_tempDir;
};
