#pragma once
#include <QtGlobal>

namespace core {

// Resident bytes of a process (0 when it cannot be read, as for a process that is gone).
qint64 residentBytes(qint64 pid);
// The same at its peak: since the process began, or since it last set its peak back.
qint64 peakResidentBytes(qint64 pid);

} // namespace core
