#pragma once
#include "platform/core/Scheduler.h"
#include "platform/net/Error.h"

#include <QCache>
#include <deque>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace net {

// Where an image came from.
enum class ImageCacheType { None, Disk, Memory };

// The remote image loader: loads http, https and file URLs, decodes off the main thread and keeps
// the images in a memory cache and the downloaded bytes in a disk cache (QNetworkDiskCache in
// core::Paths::caches()/images). Views are not known here: a caller names a target object and a
// slot ("image", "background:0"), and only the latest load of a slot may set it. A load nobody
// waits for any more (its view given another URL, cancelled or destroyed, its receiver gone)
// leaves the queue at once and its transfer is aborted, so a list flung past many covers fetches
// and decodes only those its cells show. Main thread only, except diskSize(), which only reads
// file sizes.
class ImageCache : public QObject {
    Q_OBJECT
public:
    static inline const QString kDomain = QStringLiteral("velmora.net.image");
    enum Code : int { DecodeFailed = -1, FileUnreadable = -2, TooLarge = -3 };
    // A picture is decoded at the size its view shows it (pixels), and never above this many
    // pixels; one whose header promises more than kMaxSourcePixels is refused ("图片过大").
    static constexpr qint64 kMaxDecodedPixels = 2048LL * 2048;
    static constexpr qint64 kMaxSourcePixels = 8192LL * 8192;
    // Largest download or file read as one image.
    static constexpr qint64 kMaxImageBytes = 20LL * 1024 * 1024;

    struct Decoded {
        QImage image;
        bool reduced = false; // smaller than the picture itself
        bool tooLarge = false;
    };

    using Apply = std::function<void(const QImage &)>;
    // (image or null, error when it failed, where it came from, the URL asked for)
    using Completion =
        std::function<void(const QImage &image, const std::optional<Error> &error, ImageCacheType type, const QUrl &url)>;

    static ImageCache &shared();

    // Shows `placeholder` (when not null) through `apply` at once, then loads `url` and hands the
    // image to `apply`, decoded to cover the target's size when the target is a view with one.
    // Any earlier load of the same target and slot is superseded. A memory hit is applied and
    // completed before this returns; every other outcome arrives later. Nothing runs once the
    // target is destroyed. A failure leaves the placeholder.
    void setImage(const QObject *target, const QString &slot, const QUrl &url, const QImage &placeholder, Apply apply,
                  Completion completed = {});
    // Drops the pending load of the slot: a late image will not be applied.
    void cancel(const QObject *target, const QString &slot);
    // A load with no view: `completed` runs when it ends (not after `receiver` is gone; a null
    // receiver waits to the end).
    void load(const QUrl &url, const QObject *receiver, Completion completed);

    // The decoded image when it is in memory, else null.
    QImage imageFromMemoryCache(const QUrl &url) const;
    bool isInDiskCache(const QUrl &url) const;
    // The file the disk cache keeps `url` in (QNetworkDiskCache's naming in Qt 6).
    QString diskEntryPath(const QUrl &url) const;
    // The next load of `url` is neither read from nor written to the disk cache (ID photos).
    // Links that carry a login token ("token" in a query key) are always kept off the disk.
    void keepOffDisk(const QUrl &url);
    // Forgets the image of `key` (a URL or any text) in memory, in the download cache and its file.
    void removeImage(const QString &key);

    void clearMemory();
    // Empties the disk cache at once; the files are deleted on a worker thread, and `completion`
    // runs on the main thread once they are gone (never when the cache is destroyed before).
    void clearDisk(std::function<void()> completion = {});
    // Bytes in the disk cache folder. Walks the folder; safe off the main thread.
    qint64 diskSize() const;
    int diskFileCount() const;
    // Measures on a worker thread and reports (file count, bytes) on the main thread, unless
    // `receiver` is gone by then.
    void calculateSize(const QObject *receiver, std::function<void(int fileCount, qint64 bytes)> done);

    // The folder of the disk cache, and the file a key's image is kept in when a caller stores it
    // itself: the lowercase MD5 of the key, so no key can leave the folder.
    QString diskCachePath() const { return m_root; }
    QString defaultCachePathForKey(const QString &key) const;

    // Seconds a download may take (core::Scheduler), and how long a stored download is used.
    void setTimeout(double seconds) { m_timeout = seconds; }
    void setMaxAge(double seconds) { m_maxAge = seconds; }
    // Loads now running or waiting (tests).
    int pendingCount() const { return int(m_fetches.size()); }
    // Downloads asked of one host at a time (a browser's limit a host); the rest wait their turn in
    // the order asked, so a grid of images neither opens a connection each nor starts the time-out
    // of a download still waiting.
    static constexpr int kMaxPerHost = 6;

private:
    struct Waiter {
        quint64 token = 0;
        QPointer<const QObject> owner;
        bool hasOwner = false;
        bool bySlot = false; // set by setImage: only the slot's latest load counts
        QString slot;
        QSize shown; // pixels; empty when not known
        Apply apply;
        Completion completion;
    };
    struct Fetch {
        QUrl url;
        quint64 serial = 0; // tells a fetch from a later one of the same URL
        QPointer<QNetworkReply> reply;
        bool holdsHostSlot = false; // counted in m_running of its host
        core::TimerHandle timer = 0;
        std::vector<Waiter> waiters;
        // Set when nobody waits any more: a decode not yet begun is skipped.
        std::shared_ptr<std::atomic_bool> dropped = std::make_shared<std::atomic_bool>(false);
    };
    using SlotKey = std::pair<const QObject *, QString>;
    struct Current {
        quint64 token = 0;
        QString fetch; // the key of the fetch the slot waits on; empty when none
    };
    struct Cached {
        QImage image;
        bool reduced = false;
        // Whether this decode is enough for a view of `shown` pixels (empty: no view).
        bool serves(QSize shown) const;
    };

    ImageCache();
    ~ImageCache() override;
    QNetworkAccessManager &manager();
    static QString keyFor(const QUrl &url);
    void enqueue(const QUrl &url, Waiter waiter);
    void startFetch(const QString &key);
    void startDownload(const QString &key);
    // Gives back the host's download slot of `f`, when it holds one, and starts the next waiting.
    void releaseHostSlot(Fetch &f);
    void startWaiting(const QString &host);
    static QString hostKey(const QUrl &url);
    void onReplyFinished(const QString &key);
    // Stops a running download and answers its waiters with `error`.
    void abortFetch(const QString &key, const Error &error, bool tooLarge);
    void decodeAsync(const QString &key, const QByteArray &bytes, ImageCacheType type, bool store);
    void finish(const QString &key, const Decoded &decoded, const std::optional<Error> &error, ImageCacheType type);
    // The fetch of `key` when it is still the one numbered `serial`.
    Fetch *fetchOf(const QString &key, quint64 serial);
    // Ends the fetch of `key` when none of its waiters is current (`gone` is being destroyed):
    // out of the queue, its transfer aborted, its decode skipped.
    void dropUnawaited(const QString &key, const QObject *gone = nullptr);
    static QSize shownSize(const Fetch &f);
    bool keepsOnDisk(const QUrl &url) const;
    bool isCurrent(const Waiter &w) const;
    void watch(const QObject *target);
    void storeOnDisk(const QUrl &url, const QByteArray &bytes);
    std::optional<QByteArray> readFromDisk(const QUrl &url);
    // Whether the disk cache may open the entry of `url`: not a FIFO or a device (its open would
    // wait or read for ever) and under the image cap; none is fine too.
    bool diskEntryIsSafe(const QUrl &url) const;

    QString m_root;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkDiskCache *m_disk = nullptr;
    QCache<QString, Cached> m_memory;
    QSet<QString> m_offDisk;
    std::map<QString, Fetch> m_fetches;
    std::map<QString, int> m_running;               // downloads running, by host
    std::map<QString, std::deque<QString>> m_waiting; // fetch keys waiting for a slot, by host
    std::map<SlotKey, Current> m_current;
    QHash<const QObject *, QMetaObject::Connection> m_watched;
    quint64 m_nextToken = 1;
    quint64 m_nextSerial = 1;
    double m_timeout = 30;
    double m_maxAge = 7 * 24 * 3600;
};

} // namespace net
