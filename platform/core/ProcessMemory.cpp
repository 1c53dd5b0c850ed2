#include "platform/core/ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace core {

namespace {

// A "Vm...:" line of the process's status, in bytes (the kernel writes kB).
qint64 statusBytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

qint64 residentBytes(qint64 pid)
{
    return statusBytes(pid, QByteArrayLiteral("VmRSS:"));
}

qint64 peakResidentBytes(qint64 pid)
{
    return statusBytes(pid, QByteArrayLiteral("VmHWM:"));
}

} // namespace core
