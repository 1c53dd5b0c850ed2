// The disk cache's entry files are stored files: one that is not a regular file is never opened.
#include "platform/core/StoredFile.h"
#include "platform/net/ImageCache.h"
#include "tests/support/ServiceSuite.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using net::ImageCache;
using net::ImageCacheType;

class PeerImageCacheEntry : public testsupport::ServiceSuite<> {
protected:
    void SetUp() override
    {
        ServiceSuite::SetUp();
        clearAll();
    }
    // Waits for the files to go, so no deletion runs on into the next test.
    void TearDown() override { clearAll(); }
    static void clearAll()
    {
        cache().clearMemory();
        bool cleared = false;
        cache().clearDisk([&] { cleared = true; });
        testsupport::waitUntil([&] { return cleared; });
    }
    static ImageCache &cache() { return ImageCache::shared(); }

    // Loads `url` into a view and answers where the picture came from.
    static std::optional<ImageCacheType> load(QObject &view, const QUrl &url)
    {
        std::optional<ImageCacheType> from;
        cache().setImage(&view, QStringLiteral("image"), url, QImage(), [](const QImage &) {},
                         [&from](const QImage &, const std::optional<net::Error> &, ImageCacheType t, const QUrl &) {
                             from = t;
                         });
        testsupport::waitUntil([&] { return from.has_value(); });
        return from;
    }
};

TEST_F(PeerImageCacheEntry, AFifoADeviceOrAFolderAsAnEntryIsNeverOpenedAndIsReplaced)
{
    const QUrl avatar(service->baseUrl() + QStringLiteral("/static/avatars/anchor1.png"));
    QObject view;
    ASSERT_EQ(load(view, avatar), ImageCacheType::None);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cache().isInDiskCache(avatar); }));
    const QString entry = cache().diskEntryPath(avatar);
    // The name is the disk cache's own: its entry is there.
    ASSERT_EQ(core::StoredFile::kind(entry), core::StoredFile::Status::Read) << entry.toStdString();

    for (const char *kind : {"fifo", "zero", "directory"}) {
        SCOPED_TRACE(kind);
        cache().clearMemory();
        ASSERT_TRUE(QFile::remove(entry));
        if (QByteArrayView(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
        } else if (QByteArrayView(kind) == "directory") {
            ASSERT_TRUE(QDir().mkpath(entry + "/inside"));
        } else {
            ASSERT_TRUE(QFile::link("/dev/zero", entry));
        }
        EXPECT_FALSE(cache().isInDiskCache(avatar));
        // Fetched again, and stored again as a regular file.
        QObject again;
        EXPECT_EQ(load(again, avatar), ImageCacheType::None);
        ASSERT_TRUE(testsupport::waitUntil([&] { return cache().isInDiskCache(avatar); }));
        EXPECT_EQ(core::StoredFile::kind(entry), core::StoredFile::Status::Read);
    }
}

} // namespace
