/*
 * Implements StoredFile on POSIX calls. read() looks at the name with kind(), opens it without
 * blocking, and checks the opened descriptor again before reading up to the cap. Qt resource paths
 * (":") go through QFile instead. clearUnusable() looks with lstat and, for anything unusable,
 * renames a folder through moveAside() or unlinks the rest. firstTellingOf() keeps one
 * mutex-guarded set of paths for the whole process.
 */
#include "platform/core/StoredFile.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Builds a failed Result whose error reads "path: why", e.g. "/cfg/a.ini: no such file"; its bytes
// stay empty.
StoredFile::Result failed(StoredFile::Status status, const QString &path, const QString &why)
{
    StoredFile::Result r;
    r.status = status;
    r.error = QStringLiteral("%1: %2").arg(path, why);
    return r;
}

// ENOENT or ENOTDIR (a path component is not a folder) means Missing, and EACCES or EPERM means
// Denied. Any other errno, such as EIO or ELOOP, means Unreadable.
StoredFile::Status statusOfErrno(int e)
{
    if (e == ENOENT || e == ENOTDIR)
        return StoredFile::Status::Missing;
    return e == EACCES || e == EPERM ? StoredFile::Status::Denied : StoredFile::Status::Unreadable;
}

const char *nameOfKind(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a file it cannot use";
}

} // namespace

// The first call for a path answers true and every later one false, across threads; the set only
// grows during the run.
bool StoredFile::firstTellingOf(const QString &path)
{
    static QMutex mutex;
    static QSet<QString> told;
    const QMutexLocker locker(&mutex);
    if (told.contains(path))
        return false;
    told.insert(path);
    return true;
}

QString StoredFile::moveAside(const QString &current, const QString &path)
{
    const QByteArray from = QFile::encodeName(current);
    // Tries "<path>.unreadable", then "-2" up to "-1000", and answers an empty text once all are
    // taken. RENAME_NOREPLACE makes a taken name fail with EEXIST rather than be overwritten.
    for (int n = 1; n <= 1000; ++n) {
        const QString aside = path + QStringLiteral(".unreadable") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        const QByteArray to = QFile::encodeName(aside);
        // Never QFile::rename: where a rename fails it copies, and opening a FIFO to copy it waits.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        // EINVAL or ENOSYS means the kernel or file system lacks the flag; any other failure ends
        // the move.
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // A file system without the no-replace rename: look, then rename.
        struct stat st {};
        // lstat does not follow links, so even a dangling link at the name counts as taken.
        if (::lstat(to.constData(), &st) == 0)
            continue;
        return std::rename(from.constData(), to.constData()) == 0 ? aside : QString();
    }
    return {};
}

bool StoredFile::clearUnusable(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A name lstat cannot find is free. Any other failure to look answers false, since nothing is
    // known of what is there.
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT;
    QString what;
    if (!S_ISREG(st.st_mode)) {
        what = QString::fromLatin1(nameOfKind(st.st_mode));
    } else {
        // O_NOFOLLOW and O_NONBLOCK stop the open from following a link or waiting on a FIFO put
        // there after lstat. fstat below checks what was really opened.
        const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            // Only a refusal says the file is unusable; anything else (no descriptors left) is
            // left for the reader or writer to meet.
            if (errno != EACCES && errno != EPERM)
                return true;
            what = QStringLiteral("a file it may not open (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        } else {
            struct stat opened {};
            // A size equal to maxBytes is still usable; one byte more sends the file to the
            // removal below.
            const bool usable = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= maxBytes;
            ::close(fd);
            if (usable)
                return true;
            what = QStringLiteral("a file larger than %1 bytes").arg(maxBytes);
        }
    }
    // A folder may hold something of the user's: it is kept under another name. The rest is no
    // file of ours (a link is removed, never what it points to).
    if (S_ISDIR(st.st_mode)) {
        // The folder is renamed beside itself, never deleted with its contents; true only when it
        // moved.
        const QString aside = moveAside(path, path);
        qWarning().noquote() << QStringLiteral("%1 was %2; %3").arg(path, what,
                                   aside.isEmpty() ? QStringLiteral("it cannot be moved, and is not used")
                                                   : QStringLiteral("moved to %1").arg(aside));
        return !aside.isEmpty();
    }
    // unlink removes a link itself, not its target. It also removes a regular file that was over
    // the cap or refused.
    const bool removed = ::unlink(name.constData()) == 0;
    qWarning().noquote() << QStringLiteral("%1 was %2; %3").arg(path, what,
                               removed ? QStringLiteral("removed") : QStringLiteral("it cannot be removed, and is not used"));
    return removed;
}

StoredFile::Status StoredFile::kind(const QString &path)
{
    if (path.startsWith(QLatin1Char(':')))
        return QFile::exists(path) ? Status::Read : Status::Missing;
    struct stat st {};
    // stat follows links. A link to a regular file reads as Read, one to a FIFO as NotRegular, and
    // a dangling link as Missing through ENOENT.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return statusOfErrno(errno);
    return S_ISREG(st.st_mode) ? Status::Read : Status::NotRegular;
}

StoredFile::Status StoredFile::check(const QString &path, qint64 maxBytes)
{
    if (path.startsWith(QLatin1Char(':')))
        return kind(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return statusOfErrno(errno);
    if (!S_ISREG(st.st_mode))
        return Status::NotRegular;
    // With maxBytes 100, a 100-byte file is Read and a 101-byte one TooLarge.
    return st.st_size > maxBytes ? Status::TooLarge : Status::Read;
}

StoredFile::Result StoredFile::read(const QString &path, qint64 maxBytes)
{
    if (path.startsWith(QLatin1Char(':'))) {
        QFile f(path);
        if (!f.exists())
            return failed(Status::Missing, path, QStringLiteral("no such file"));
        if (!f.open(QIODevice::ReadOnly))
            return failed(Status::Unreadable, path, f.errorString());
        if (f.size() > maxBytes)
            return failed(Status::TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxBytes));
        Result r;
        r.bytes = f.readAll();
        r.status = Status::Read;
        return r;
    }
    const QByteArray name = QFile::encodeName(path);
    // A look first, so a device is never even opened; the descriptor is checked again below, as
    // the name may change between the two.
    const Status seen = kind(path);
    if (seen == Status::Missing)
        return failed(Status::Missing, path, QStringLiteral("no such file"));
    if (seen == Status::NotRegular)
        return failed(Status::NotRegular, path, QStringLiteral("not a regular file"));
    // An Unreadable look falls through to the open, which reports its own errno.
    if (seen == Status::Denied)
        return failed(Status::Denied, path, QString::fromLocal8Bit(std::strerror(EACCES)));
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        return failed(statusOfErrno(e), path, QString::fromLocal8Bit(std::strerror(e)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(Status::Unreadable, path, QString::fromLocal8Bit(std::strerror(errno)));
    // Checked again on the descriptor itself, as the name may now lead elsewhere.
    if (!S_ISREG(st.st_mode))
        return failed(Status::NotRegular, path, QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return failed(Status::TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    Result r;
    // One byte past the cap tells a file that grew while it was read.
    r.bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        // Once the buffer is full, a size past the cap means the file grew beyond it. Otherwise
        // the buffer grows to twice its size plus 4096, never past maxBytes + 1. Example: a
        // 100-byte file with cap 1000 starts at 101 bytes; if it grew, got reaches 101 and the
        // buffer becomes min(1001, 4298) = 1001.
        if (got == r.bytes.size()) {
            if (got > maxBytes)
                return failed(Status::TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxBytes));
            r.bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(got) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, r.bytes.data() + got, size_t(r.bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(Status::Unreadable, path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Zero bytes is the end of the file; for an unchanged file the spare byte stays unfilled
        // and is cut off below.
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes)
        return failed(Status::TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    r.bytes.truncate(got);
    r.status = Status::Read;
    return r;
}

} // namespace core
