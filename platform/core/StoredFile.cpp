#include "platform/core/StoredFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

StoredFile::Result failed(StoredFile::Status status, const QString &path, const QString &why)
{
    StoredFile::Result r;
    r.status = status;
    r.error = QStringLiteral("%1: %2").arg(path, why);
    return r;
}

} // namespace

StoredFile::Status StoredFile::kind(const QString &path)
{
    if (path.startsWith(QLatin1Char(':')))
        return QFile::exists(path) ? Status::Read : Status::Missing;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
    return S_ISREG(st.st_mode) ? Status::Read : Status::NotRegular;
}

StoredFile::Status StoredFile::check(const QString &path, qint64 maxBytes)
{
    if (path.startsWith(QLatin1Char(':')))
        return kind(path);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Unreadable;
    if (!S_ISREG(st.st_mode))
        return Status::NotRegular;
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
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        return failed(e == ENOENT ? Status::Missing : Status::Unreadable, path, QString::fromLocal8Bit(std::strerror(e)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(Status::Unreadable, path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return failed(Status::NotRegular, path, QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return failed(Status::TooLarge, path, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    Result r;
    // One byte past the cap tells a file that grew while it was read.
    r.bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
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
