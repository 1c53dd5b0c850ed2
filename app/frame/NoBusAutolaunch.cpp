#include "app/frame/NoBusAutolaunch.h"

#include <QFileInfo>

namespace {
const char *const kAddress = "DBUS_SESSION_BUS_ADDRESS";
// An address libdbus refuses without looking further.
const char *const kNoBus = "disabled:";
} // namespace

NoBusAutolaunch::NoBusAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty(kAddress))
        return;
    // libdbus also finds the user's bus at its usual place in the runtime folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())
        return;
    m_active = qputenv(kAddress, kNoBus);
}

NoBusAutolaunch::~NoBusAutolaunch()
{
    if (m_active)
        qunsetenv(kAddress);
}
