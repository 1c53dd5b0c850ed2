/*
 * Loads pictures from local files or http(s) URLs, decodes them on worker threads at the size they
 * are shown, and keeps them in a memory cache costed in KiB and in a QNetworkDiskCache under the
 * caches folder. Requests become Waiters grouped into one Fetch per URL key in m_fetches. setImage
 * binds a waiter to a (target, slot) pair whose latest token in m_current decides whether it is
 * still wanted, while load answers a receiver. A fetch starts on a later loop turn, tries the disk
 * cache, then downloads within a per-host limit using the m_running and m_waiting queues, and ends
 * in finish(), which caches the image and calls each waiter that is still current. Every queued
 * callback checks fetchOf(key, serial), so work left over from a dropped or replaced fetch is
 * ignored.
 */
#include "platform/net/ImageCache.h"

#include "platform/core/Clock.h"
#include "platform/core/Digest.h"
#include "platform/core/Paths.h"
#include "platform/core/StoredFile.h"
#include "platform/net/AccessManager.h"
#include "platform/net/BoundedBody.h"
#include "platform/net/HttpClient.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace net {

namespace {

// The cost unit of the memory cache. Each image costs its byte size in KiB (at least 1), so the
// cap is about 64 MiB of decoded pixels.
constexpr qint64 kMemoryLimitKiB = 64 * 1024;
constexpr qint64 kDiskLimitBytes = 200LL * 1024 * 1024;

// Converts to one of the two 32-bit formats, premultiplied when the image has alpha. Images
// already in one of them, and null images, pass through unchanged.
QImage normalized(QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied &&
        image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return image;
}

// The size to decode `source` at: large enough to cover `shown` (pixels; empty when not known),
// never larger than the source, and never above kMaxDecodedPixels.
QSize decodeSize(QSize source, QSize shown)
{
    QSize target = source;
    // Scales down only when the source is larger than the shown size in both dimensions, expanding
    // so the result still covers it. A 4000x3000 source shown at 400x400 becomes 533x400.
    if (!shown.isEmpty() && (source.width() > shown.width() && source.height() > shown.height()))
        target = source.scaled(shown, Qt::KeepAspectRatioByExpanding);
    const qint64 pixels = qint64(target.width()) * target.height();
    if (pixels > ImageCache::kMaxDecodedPixels) {
        // Both sides shrink by sqrt(cap / pixels), so the area lands at or just under
        // kMaxDecodedPixels. Neither side drops below 1.
        const double f = std::sqrt(double(ImageCache::kMaxDecodedPixels) / double(pixels));
        target = QSize(qMax(1, int(target.width() * f)), qMax(1, int(target.height() * f)));
    }
    return target.boundedTo(source);
}

// Decodes at the size it is shown at (the reader scales while decoding where the format allows,
// JPEG in particular), and refuses a picture whose header promises more than kMaxSourcePixels.
ImageCache::Decoded decode(const QByteArray &bytes, QSize shown)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // photos taken sideways come out upright
    bool reduced = false;
    const QSize source = reader.size();
    if (source.isValid()) {
        // This check uses only the size in the header, before any pixel is decoded. The result is
        // a null image marked tooLarge.
        if (qint64(source.width()) * source.height() > ImageCache::kMaxSourcePixels)
            return {QImage(), false, true};
        // The scaled size applies before the turn of a sideways photo.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        // The shown size is transposed for a quarter turn so it matches the unturned source: a
        // 300x400 view of a sideways source gives a target within 400x300.
        const QSize target = decodeSize(source, turned ? shown.transposed() : shown);
        if (target != source)
            reader.setScaledSize(target);
        reduced = target != source;
    }
    QImage image = reader.read();
    // A format that cannot tell its size first is brought down after decoding.
    const QSize target = decodeSize(image.size(), shown);
    // Scales smoothly to the exact target. Setting reduced lets Cached::serves know that a larger
    // view may need a fresh decode.
    if (!image.isNull() && target != image.size()) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        reduced = true;
    }
    return {normalized(image), reduced, false};
}

Error imageError(int code, const QString &message) { return Error{ImageCache::kDomain, code, message}; }

// Walks the regular and hidden files below root without following symbolic links and adds up their
// sizes. The file count goes to count when it is given.
qint64 folderBytes(const QString &root, int *count)
{
    qint64 bytes = 0;
    int files = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    if (count)
        *count = files;
    return bytes;
}

// The pixel size `target` is shown at: a widget's size in points times the display's pixel ratio;
// empty when the target is no view or not laid out yet.
QSize shownSizeOf(const QObject *target)
{
    // Reads the target's "size" property, so any QObject that exposes a size works. Points are
    // multiplied by the application's device pixel ratio, at least 1: 200x100 at ratio 2 gives
    // 400x200.
    const QSize points = target ? target->property("size").toSize() : QSize();
    if (points.isEmpty())
        return {};
    const qreal ratio = qGuiApp ? qMax<qreal>(1, qGuiApp->devicePixelRatio()) : 1;
    return (QSizeF(points) * ratio).toSize();
}

// True when any query item's name contains "token" in any case, as in "access_token". keepsOnDisk
// keeps such URLs off the disk.
bool carriesToken(const QUrl &url)
{
    const auto items = QUrlQuery(url).queryItems();
    return std::any_of(items.begin(), items.end(), [](const auto &item) {
        return item.first.contains(QLatin1String("token"), Qt::CaseInsensitive);
    });
}

Error decodeError(const ImageCache::Decoded &d)
{
    return d.tooLarge ? imageError(ImageCache::TooLarge, QStringLiteral("图片过大"))
                      : imageError(ImageCache::DecodeFailed, QStringLiteral("图片格式无效"));
}

} // namespace

// A cached image serves a view when it was decoded at full size, when it is already within a tenth
// of the decoded-pixel cap, or when it covers the shown size. With no shown size known, only the
// first two cases serve.
bool ImageCache::Cached::serves(QSize shown) const
{
    if (!reduced)
        return true;
    // Decoding again could not give more than the cap allows.
    if (qint64(image.width()) * image.height() * 10 >= kMaxDecodedPixels * 9)
        return true;
    // One pixel of slack for rounding in the scale.
    return !shown.isEmpty() && image.width() + 1 >= shown.width() && image.height() + 1 >= shown.height();
}

ImageCache &ImageCache::shared()
{
    // Created on first use and never deleted.
    static ImageCache *instance = new ImageCache;
    return *instance;
}

// The http folder backs the QNetworkDiskCache, and files holds entries named by
// defaultCachePathForKey. The network manager is created lazily in manager().
ImageCache::ImageCache() : m_root(core::Paths::caches() + QStringLiteral("/images"))
{
    m_memory.setMaxCost(kMemoryLimitKiB);
    QDir().mkpath(m_root + QStringLiteral("/http"));
    QDir().mkpath(m_root + QStringLiteral("/files"));
    m_disk = new QNetworkDiskCache(this);
    m_disk->setCacheDirectory(m_root + QStringLiteral("/http"));
    m_disk->setMaximumCacheSize(kDiskLimitBytes);
}

ImageCache::~ImageCache() = default;

QNetworkAccessManager &ImageCache::manager()
{
    if (!m_manager)
        m_manager = new AccessManager(this);
    return *m_manager;
}

// The encoded URL text is the key for m_memory, m_fetches and m_offDisk, so URLs that differ in
// any encoded byte are separate entries.
QString ImageCache::keyFor(const QUrl &url) { return QString::fromLatin1(url.toEncoded()); }

QString ImageCache::defaultCachePathForKey(const QString &key) const
{
    return m_root + QStringLiteral("/files/") + core::Digest::md5Lower(key.toUtf8());
}

// Connects to each object's destroyed signal only once; m_watched records the connection so a
// repeated call does nothing. The fetch keys are copied before dropping, because dropUnawaited
// erases entries from m_fetches. The gone object is passed so its waiters never count as wanting a
// fetch.
void ImageCache::watch(const QObject *target)
{
    if (m_watched.contains(target))
        return;
    m_watched.insert(target, connect(target, &QObject::destroyed, this, [this, target] {
        m_watched.remove(target);
        for (auto it = m_current.begin(); it != m_current.end();) {
            if (it->first.first == target)
                it = m_current.erase(it);
            else
                ++it;
        }
        // A view that goes away takes its loads with it, unless another view waits for them too.
        QStringList keys;
        for (const auto &[key, fetch] : m_fetches)
            keys << key;
        for (const QString &key : keys)
            dropUnawaited(key, target);
    }));
}

// A waiter with no owner is always current, and an owned one stops being current once its owner is
// destroyed. A setImage waiter also needs the token in m_current to still be its own: a later
// setImage on the same slot takes a new token and so outdates it.
bool ImageCache::isCurrent(const Waiter &w) const
{
    if (!w.hasOwner)
        return true;
    if (w.owner.isNull())
        return false;
    if (!w.bySlot)
        return true; // a plain load with a receiver
    auto it = m_current.find(SlotKey(w.owner.data(), w.slot));
    return it != m_current.end() && it->second.token == w.token;
}

// Forgets the slot's pending request and drops its fetch when no other current waiter needs it. A
// null target or an unknown slot does nothing.
void ImageCache::cancel(const QObject *target, const QString &slot)
{
    auto it = target ? m_current.find(SlotKey(target, slot)) : m_current.end();
    if (it == m_current.end())
        return;
    const QString fetch = it->second.fetch;
    m_current.erase(it);
    if (!fetch.isEmpty())
        dropUnawaited(fetch);
}

void ImageCache::setImage(const QObject *target, const QString &slot, const QUrl &url, const QImage &placeholder,
                          Apply apply, Completion completed)
{
    // The maps here are used only from the cache's own thread; a call from any other thread ends
    // the process.
    if (QThread::currentThread() != thread())
        qFatal("ImageCache::setImage called off the thread the cache lives on");
    if (!target)
        return;
    watch(target);
    // Each call takes a new token, so an earlier waiter on this slot stays in its fetch but fails
    // isCurrent from now on.
    const quint64 token = m_nextToken++;
    Current &current = m_current[SlotKey(target, slot)];
    // The load the slot waited on until now; dropped below when nobody else waits for it.
    const QString superseded = std::exchange(current.fetch, keyFor(url));
    current.token = token;
    // The guard runs at every return below, after the slot has been updated. When the same URL is
    // asked for again, superseded equals the new key, and the new waiter that enqueue has already
    // added keeps that fetch alive.
    const auto dropSuperseded = qScopeGuard([this, superseded] {
        if (!superseded.isEmpty())
            dropUnawaited(superseded);
    });

    const QSize shown = shownSizeOf(target);
    const Cached *entry = m_memory.object(keyFor(url));
    // A hit in memory must also suit the shown size; a reduced image too small for this view falls
    // through to a new fetch.
    const QImage cached = entry && entry->serves(shown) ? entry->image : QImage();
    if (!cached.isNull()) {
        // Answered synchronously inside setImage, so the slot no longer waits for anything.
        m_current.erase(SlotKey(target, slot));
        if (apply)
            apply(cached);
        if (completed)
            completed(cached, std::nullopt, ImageCacheType::Memory, url);
        return;
    }
    if (!placeholder.isNull() && apply)
        apply(placeholder);

    Waiter w;
    w.token = token;
    w.owner = target;
    w.hasOwner = true;
    w.bySlot = true;
    w.slot = slot;
    w.shown = shown;
    w.apply = std::move(apply);
    w.completion = std::move(completed);
    enqueue(url, std::move(w));
}

// A load has no slot, so nothing outdates it; it stops being current only when its receiver is
// destroyed. With no shown size, a memory hit must be unreduced or close to the cap.
void ImageCache::load(const QUrl &url, const QObject *receiver, Completion completed)
{
    const Cached *entry = m_memory.object(keyFor(url));
    const QImage cached = entry && entry->serves({}) ? entry->image : QImage();
    Waiter w;
    w.owner = receiver;
    w.hasOwner = receiver != nullptr;
    w.completion = std::move(completed);
    if (receiver)
        watch(receiver);
    if (!cached.isNull()) {
        // A plain load always answers later, like a network reply.
        QMetaObject::invokeMethod(
            this,
            [w, cached, url] {
                // The waiter's copy checks its receiver again when the queued call runs.
                if ((!w.hasOwner || w.owner) && w.completion)
                    w.completion(cached, std::nullopt, ImageCacheType::Memory, url);
            },
            Qt::QueuedConnection);
        return;
    }
    enqueue(url, std::move(w));
}

void ImageCache::enqueue(const QUrl &url, Waiter waiter)
{
    // One fetch per key: a second request for a URL already in flight only joins its waiters.
    const QString key = keyFor(url);
    auto it = m_fetches.find(key);
    if (it != m_fetches.end()) {
        it->second.waiters.push_back(std::move(waiter));
        return;
    }
    Fetch f;
    f.url = url;
    // The serial tells this fetch apart from a later one under the same key, so queued calls meant
    // for a dropped fetch find fetchOf null.
    f.serial = m_nextSerial++;
    f.waiters.push_back(std::move(waiter));
    const quint64 serial = f.serial;
    m_fetches.emplace(key, std::move(f));
    // Started on the next turn of the loop, in the order asked: a list flung past many covers
    // within one turn has dropped those its cells no longer show before any of them touched the
    // disk cache or the network.
    QMetaObject::invokeMethod(
        this,
        [this, key, serial] {
            if (fetchOf(key, serial))
                startFetch(key);
        },
        Qt::QueuedConnection);
}

ImageCache::Fetch *ImageCache::fetchOf(const QString &key, quint64 serial)
{
    auto it = m_fetches.find(key);
    return it != m_fetches.end() && it->second.serial == serial ? &it->second : nullptr;
}

// Keeps the fetch while any waiter is current, not counting those owned by gone. Otherwise it goes
// at once. The shared dropped flag stops worker decodes that have not started, and the timer is
// cancelled. The reply is aborted without reaching this object's slots, and the key leaves its
// host's queue. No waiter callback runs for a dropped fetch.
void ImageCache::dropUnawaited(const QString &key, const QObject *gone)
{
    auto it = m_fetches.find(key);
    if (it == m_fetches.end())
        return;
    for (const Waiter &w : it->second.waiters) {
        if (isCurrent(w) && !(gone && w.hasOwner && w.owner.data() == gone))
            return;
    }
    Fetch f = std::move(it->second);
    m_fetches.erase(it);
    f.dropped->store(true);
    if (f.timer)
        core::Scheduler::shared().cancel(f.timer);
    if (QNetworkReply *r = f.reply) {
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    if (auto waiting = m_waiting.find(hostKey(f.url)); waiting != m_waiting.end()) {
        std::deque<QString> &line = waiting->second;
        line.erase(std::remove(line.begin(), line.end(), key), line.end());
        if (line.empty())
            m_waiting.erase(waiting);
    }
    releaseHostSlot(f);
}

// Three paths. A local file is read and decoded on a worker. An invalid or non-http(s) URL fails
// on a later turn, never inside this call. Anything else tries the disk cache, then downloads,
// queued behind others when the host is busy.
void ImageCache::startFetch(const QString &key)
{
    Fetch &f = m_fetches.at(key);
    const QUrl url = f.url;
    const QString scheme = url.scheme().toLower();

    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        const QSize shown = shownSize(f);
        QThreadPool::globalInstance()->start([this, key, serial = f.serial, dropped = f.dropped, path, shown] {
            if (*dropped)
                return;
            QFile file(path);
            std::optional<QByteArray> bytes;
            // A file that cannot be opened or is larger than kMaxImageBytes is reported as
            // unreadable without being read.
            if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxImageBytes)
                bytes = file.readAll();
            const Decoded decoded = bytes ? decode(*bytes, shown) : Decoded();
            QMetaObject::invokeMethod(
                this,
                [this, key, serial, decoded, readable = bytes.has_value()] {
                    if (!fetchOf(key, serial))
                        return;
                    // A local file that decodes reports Disk as its source; failures report None.
                    if (!readable)
                        finish(key, Decoded(), imageError(FileUnreadable, QStringLiteral("无法读取图片文件")),
                               ImageCacheType::None);
                    else if (decoded.image.isNull())
                        finish(key, Decoded(), decodeError(decoded), ImageCacheType::None);
                    else
                        finish(key, decoded, std::nullopt, ImageCacheType::Disk);
                },
                Qt::QueuedConnection);
        });
        return;
    }

    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        const Error e = Error::http(Error::BadUrl, QStringLiteral("无效的地址：") + url.toString());
        QMetaObject::invokeMethod(
            this,
            [this, key, serial = f.serial, e] {
                if (fetchOf(key, serial))
                    finish(key, Decoded(), e, ImageCacheType::None);
            },
            Qt::QueuedConnection);
        return;
    }

    std::optional<QByteArray> stored;
    // URLs kept off the disk are not read from it either.
    if (keepsOnDisk(url))
        stored = readFromDisk(url);
    if (stored) {
        // store is false, so bytes that came from the disk are not written back.
        decodeAsync(key, *stored, ImageCacheType::Disk, false);
        return;
    }

    const QString host = hostKey(url);
    // Behind those already waiting, even when a slot has just come free.
    if (m_running[host] >= kMaxPerHost || m_waiting.count(host)) {
        m_waiting[host].push_back(key);
        return;
    }
    startDownload(key);
}

QString ImageCache::hostKey(const QUrl &url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

void ImageCache::startDownload(const QString &key)
{
    Fetch &f = m_fetches.at(key);
    const QUrl url = f.url;
    // The host slot is counted before the request goes out; holdsHostSlot makes sure
    // releaseHostSlot gives it back exactly once.
    ++m_running[hostKey(url)];
    f.holdsHostSlot = true;
    QNetworkRequest req(url);
    req.setRawHeader("User-Agent", HttpClient::userAgent().toLatin1());
    req.setRawHeader("Accept", "image/*;q=0.8");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The bytes are stored by storeOnDisk, whatever the reply's cache headers say.
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = manager().get(req);
    f.reply = reply;
    const quint64 serial = f.serial;
    connect(reply, &QNetworkReply::finished, this, [this, key, serial] {
        if (fetchOf(key, serial))
            onReplyFinished(key);
    });
    // A reply larger than any picture we show (or one that never ends) is cut off, not buffered.
    BoundedBody::attach(reply, kMaxImageBytes, [this, key, serial] {
        if (fetchOf(key, serial))
            abortFetch(key, imageError(TooLarge, QStringLiteral("图片过大")), true);
    });
    // The timeout runs on core::Scheduler for m_timeout. Like the other callbacks, it does nothing
    // once fetchOf no longer finds this fetch.
    f.timer = core::Scheduler::shared().after(
        m_timeout,
        [this, key, serial] {
            if (fetchOf(key, serial))
                abortFetch(key, Error::http(Error::TimedOut, QStringLiteral("请求超时。")), false);
        },
        this);
}

// Calling it again does nothing, and the counter entry is erased once it reaches zero.
void ImageCache::releaseHostSlot(Fetch &f)
{
    if (!f.holdsHostSlot)
        return;
    f.holdsHostSlot = false;
    const QString host = hostKey(f.url);
    auto running = m_running.find(host);
    if (running != m_running.end() && --running->second <= 0)
        m_running.erase(running);
    // The next one waiting starts on the next turn of the loop: this runs inside a reply's
    // finished signal and inside finish(), which may be walking the fetches.
    QMetaObject::invokeMethod(this, [this, host] { startWaiting(host); }, Qt::QueuedConnection);
}

void ImageCache::startWaiting(const QString &host)
{
    auto waiting = m_waiting.find(host);
    // Starts queued keys in order while the host has a free slot. A key whose fetch is gone, or is
    // already downloading, is only popped.
    while (waiting != m_waiting.end() && !waiting->second.empty() && m_running[host] < kMaxPerHost) {
        const QString key = waiting->second.front();
        waiting->second.pop_front();
        // A fetch that ended while waiting is gone; one asked again since may have started.
        auto f = m_fetches.find(key);
        if (f != m_fetches.end() && !f->second.holdsHostSlot && !f->second.reply)
            startDownload(key);
    }
    if (waiting != m_waiting.end() && waiting->second.empty())
        m_waiting.erase(waiting);
    if (auto running = m_running.find(host); running != m_running.end() && running->second == 0)
        m_running.erase(running);
}

// Used for a timeout or an oversized reply. The reply is disconnected before the abort, so its
// finished signal never reaches onReplyFinished.
void ImageCache::abortFetch(const QString &key, const Error &error, bool tooLarge)
{
    auto it = m_fetches.find(key);
    if (it == m_fetches.end())
        return;
    if (QNetworkReply *r = it->second.reply) {
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    releaseHostSlot(it->second);
    finish(key, Decoded{QImage(), false, tooLarge}, error, ImageCacheType::None);
}

void ImageCache::onReplyFinished(const QString &key)
{
    auto it = m_fetches.find(key);
    if (it == m_fetches.end())
        return;
    Fetch &f = it->second;
    // The timer is cancelled first so a timeout cannot fire for a reply that has already finished.
    if (f.timer)
        core::Scheduler::shared().cancel(f.timer);
    f.timer = 0;
    QNetworkReply *reply = f.reply;
    if (!reply)
        return;
    // Deleted later because this runs inside the reply's own finished signal. The host slot is
    // freed before decoding so the next download can start.
    reply->deleteLater();
    f.reply = nullptr;
    releaseHostSlot(f);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.toInt();
    // A non-2xx status is reported with its code before the transport error is checked. A reply
    // with no status attribute goes on to the error check.
    if (statusAttr.isValid() && (status < 200 || status > 299)) {
        finish(key, Decoded(), Error::http(Error::BadServerResponse, QStringLiteral("请求失败：HTTP %1").arg(status)),
               ImageCacheType::None);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(key, Decoded(), transportError(*reply), ImageCacheType::None);
        return;
    }
    const std::optional<QByteArray> bytes = BoundedBody::of(reply)->take();
    // A body that BoundedBody does not hand over is treated as too large.
    if (!bytes) {
        finish(key, Decoded{QImage(), false, true}, imageError(TooLarge, QStringLiteral("图片过大")),
               ImageCacheType::None);
        return;
    }
    // store is true: downloaded bytes go to the disk only after they decode.
    decodeAsync(key, *bytes, ImageCacheType::None, true);
}

void ImageCache::decodeAsync(const QString &key, const QByteArray &bytes, ImageCacheType type, bool store)
{
    const Fetch &f = m_fetches.at(key);
    QThreadPool::globalInstance()->start(
        [this, key, serial = f.serial, dropped = f.dropped, bytes, type, store, shown = shownSize(f)] {
            if (*dropped)
                return;
            const Decoded decoded = decode(bytes, shown);
            QMetaObject::invokeMethod(
                this,
                [this, key, serial, decoded, bytes, type, store] {
                    const Fetch *f = fetchOf(key, serial);
                    if (!f)
                        return;
                    if (decoded.image.isNull()) {
                        if (type == ImageCacheType::Disk)
                            m_disk->remove(f->url); // a damaged file is fetched again next time
                        finish(key, Decoded(), decodeError(decoded), type);
                        return;
                    }
                    // Only bytes that decoded are written, and keepsOnDisk is asked again because
                    // keepOffDisk may have been called since the download started.
                    if (store && keepsOnDisk(f->url))
                        storeOnDisk(f->url, bytes);
                    finish(key, decoded, std::nullopt, type);
                },
                Qt::QueuedConnection);
        });
}

QSize ImageCache::shownSize(const Fetch &f)
{
    // Large enough for every view waiting; no size at all when one of them has none.
    QSize shown(0, 0);
    for (const Waiter &w : f.waiters) {
        if (w.shown.isEmpty())
            return {};
        // Waiters shown at 100x100 and 200x50 give 200x100.
        shown = shown.expandedTo(w.shown);
    }
    return shown;
}

bool ImageCache::keepsOnDisk(const QUrl &url) const
{
    // A link that carries the login token (and anything named private) never reaches the disk.
    return !carriesToken(url) && !m_offDisk.contains(keyFor(url));
}

void ImageCache::keepOffDisk(const QUrl &url)
{
    // The whole set is cleared once it holds 1000 entries, and any stored copy of this URL is
    // removed at once.
    if (m_offDisk.size() >= 1000)
        m_offDisk.clear(); // each entry serves one load; the set must not grow for ever
    m_offDisk.insert(keyFor(url));
    m_disk->remove(url);
}

void ImageCache::finish(const QString &key, const Decoded &decoded, const std::optional<Error> &error,
                        ImageCacheType type)
{
    auto it = m_fetches.find(key);
    if (it == m_fetches.end())
        return;
    // The fetch is removed before any callback runs, so a callback that asks for the same URL
    // starts a new fetch instead of joining this one.
    Fetch f = std::move(it->second);
    m_fetches.erase(it);
    releaseHostSlot(f);
    m_offDisk.remove(key);
    if (f.timer)
        core::Scheduler::shared().cancel(f.timer);
    const QImage &image = decoded.image;
    if (!image.isNull())
        m_memory.insert(key, new Cached{image, decoded.reduced}, qMax<qint64>(1, image.sizeInBytes() / 1024));

    for (Waiter &w : f.waiters) {
        if (!isCurrent(w))
            continue;
        // A slot waiter leaves m_current before its apply runs; outdated or orphaned waiters were
        // skipped above.
        if (w.bySlot && w.owner)
            m_current.erase(SlotKey(w.owner.data(), w.slot));
        if (!image.isNull() && w.apply)
            w.apply(image);
        if (w.completion)
            w.completion(image, error, type, f.url);
    }
}

void ImageCache::storeOnDisk(const QUrl &url, const QByteArray &bytes)
{
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    // Dates come from core::Clock, not from the reply: last modified now, expiring m_maxAge
    // seconds later, which readFromDisk checks against the same clock.
    const qint64 now = qint64(core::Clock::now() * 1000);
    meta.setLastModified(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
    meta.setExpirationDate(QDateTime::fromMSecsSinceEpoch(now + qint64(m_maxAge * 1000), Qt::UTC));
    if (QIODevice *device = m_disk->prepare(meta)) {
        // A short write (a full disk) is dropped, never stored as a cut-off picture.
        if (device->write(bytes) == bytes.size())
            m_disk->insert(device);
        else
            m_disk->remove(url);
    }
}

// Builds a path from the SHA-1 of the URL with its password and fragment removed. The first 8 hash
// bytes, read as a qint64 in base 36, are cut to 8 characters and placed under data8/, in a
// subfolder chosen by the last character's byte value mod 16.
QString ImageCache::diskEntryPath(const QUrl &url) const
{
    QUrl clean = url;
    clean.setPassword(QString());
    clean.setFragment(QString());
    const QByteArray hash = QCryptographicHash::hash(clean.toEncoded(), QCryptographicHash::Sha1);
    qint64 head = 0;
    std::memcpy(&head, hash.constData(), sizeof head);
    const QByteArray id = QByteArray::number(head, 36).left(8);
    const uint subfolder = uint(uchar(id.at(id.size() - 1))) % 16;
    return m_disk->cacheDirectory() + QStringLiteral("data8/") + QString::number(subfolder, 16) + QLatin1Char('/') +
           QString::fromLatin1(id) + QStringLiteral(".d");
}

// An entry holds the picture and its headers.
constexpr qint64 kMaxEntryBytes = ImageCache::kMaxImageBytes + 64 * 1024;

bool ImageCache::diskEntryIsSafe(const QUrl &url) const
{
    const core::StoredFile::Status status = core::StoredFile::check(diskEntryPath(url), kMaxEntryBytes);
    // A missing file just means nothing is cached. Any status from StoredFile::check other than
    // Read or Missing makes the entry unusable.
    return status == core::StoredFile::Status::Read || status == core::StoredFile::Status::Missing;
}

std::optional<QByteArray> ImageCache::readFromDisk(const QUrl &url)
{
    if (!diskEntryIsSafe(url)) {
        // Nothing reads what stands there; it goes (a folder is moved aside), so the next
        // download is stored under the name.
        core::StoredFile::clearUnusable(diskEntryPath(url), kMaxEntryBytes);
        return std::nullopt;
    }
    const QNetworkCacheMetaData meta = m_disk->metaData(url);
    if (!meta.isValid())
        return std::nullopt;
    // An expired entry is removed and reported as absent, so the picture is downloaded again.
    if (meta.expirationDate().isValid() && meta.expirationDate().toMSecsSinceEpoch() < qint64(core::Clock::now() * 1000)) {
        m_disk->remove(url);
        return std::nullopt;
    }
    std::unique_ptr<QIODevice> device(m_disk->data(url));
    if (!device)
        return std::nullopt;
    return device->readAll();
}

QImage ImageCache::imageFromMemoryCache(const QUrl &url) const
{
    // Returns whatever is cached, reduced or not, without the size check that setImage applies.
    const Cached *entry = m_memory.object(keyFor(url));
    return entry ? entry->image : QImage();
}

bool ImageCache::isInDiskCache(const QUrl &url) const
{
    return diskEntryIsSafe(url) && m_disk->metaData(url).isValid();
}

// The key may be a URL or any string. Its URL-normalized form and its raw form both leave memory,
// the disk cache entry goes when it parses as a URL, and the file under files/ named for the raw
// key is deleted.
void ImageCache::removeImage(const QString &key)
{
    const QUrl url(key);
    m_memory.remove(keyFor(url));
    m_memory.remove(key);
    if (url.isValid())
        m_disk->remove(url);
    QFile::remove(defaultCachePathForKey(key));
}

void ImageCache::clearMemory() { m_memory.clear(); }

void ImageCache::clearDisk(std::function<void()> completion)
{
    // Deleting thousands of files would hold the window: the folders are renamed aside at once
    // (the cache is empty from here on) and deleted on a worker, after which the completion runs
    // on the main thread.
    const QString trash = m_root + QStringLiteral(".cleared-") + QUuid::createUuid().toString(QUuid::Id128);
    bool movedAll = QDir().mkpath(trash);
    for (const QString &sub : {QStringLiteral("http"), QStringLiteral("files")}) {
        const QString from = m_root + QLatin1Char('/') + sub;
        // Renaming stops after the first failure, and then m_disk->clear() empties in place
        // whatever remains.
        if (movedAll && QFileInfo::exists(from))
            movedAll = QFile::rename(from, trash + QLatin1Char('/') + sub);
    }
    if (!movedAll)
        m_disk->clear(); // what could not move is deleted here
    QDir().mkpath(m_root + QStringLiteral("/files"));
    // A new cache over the empty folder: the old one remembers what it last read.
    delete m_disk;
    m_disk = new QNetworkDiskCache(this);
    m_disk->setCacheDirectory(m_root + QStringLiteral("/http"));
    m_disk->setMaximumCacheSize(kDiskLimitBytes);
    // The completion is posted to the application object and skipped when the cache is gone by the
    // time deletion ends.
    QPointer<ImageCache> self(this);
    QThreadPool::globalInstance()->start([trash, self, completion = std::move(completion)]() mutable {
        QDir(trash).removeRecursively();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [self, completion = std::move(completion)] {
                if (self && completion)
                    completion();
            }, Qt::QueuedConnection);
        }
    });
}

qint64 ImageCache::diskSize() const { return folderBytes(m_root, nullptr); }

int ImageCache::diskFileCount() const
{
    int count = 0;
    folderBytes(m_root, &count);
    return count;
}

// Counts on a worker and answers on this object's thread. With a receiver it answers only while
// the receiver lives; without one it always answers.
void ImageCache::calculateSize(const QObject *receiver, std::function<void(int, qint64)> done)
{
    QPointer<const QObject> guard(receiver);
    const bool hasReceiver = receiver != nullptr;
    const QString root = m_root;
    QThreadPool::globalInstance()->start([this, root, guard, hasReceiver, done = std::move(done)] {
        int count = 0;
        const qint64 bytes = folderBytes(root, &count);
        QMetaObject::invokeMethod(
            this,
            [guard, hasReceiver, done, count, bytes] {
                if ((!hasReceiver || guard) && done)
                    done(count, bytes);
            },
            Qt::QueuedConnection);
    });
}

} // namespace net
