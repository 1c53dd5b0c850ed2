/*
 * Mounts a tmpfs capped at the given size over its own temporary folder, fills it through one
 * filler file written until the kernel refuses more, and deletes that file to give the space back.
 * The destructor unmounts only if the mount succeeded.
 */
#include "tests/support/FullDisk.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {
const char kFiller[] = ".filler";
}

FullDisk::FullDisk(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

FullDisk::~FullDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void FullDisk::fill()
{
    const int fd = ::open(QFile::encodeName(m_dir.filePath(kFiller)).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'x');
    // A short write still counts as progress; the loop ends only when a write takes nothing or
    // fails.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // Then byte by byte, so not even a short tail is left.
    while (::write(fd, "x", 1) == 1) {
    }
    ::close(fd);
}

void FullDisk::free() { QFile::remove(m_dir.filePath(kFiller)); }

} // namespace testsupport
