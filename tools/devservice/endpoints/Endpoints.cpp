/*
 * Builds one shared World from the fixtures and, when a state file is set, restores it and
 * installs a saver that writes it back. It then registers every endpoint group against that same
 * World, so all routes read and change one set of rooms and users.
 */
#include "tools/devservice/endpoints/Endpoints.h"
#include "tools/devservice/endpoints/World.h"
#include "tools/devservice/core/Service.h"

namespace devservice {

bool registerEndpoints(Service &service, QString *error)
{
    auto world = std::make_shared<World>(service);
    if (!world->load(error))
        return false;
    const QString stateFile = service.options().stateFile;
    if (!stateFile.isEmpty()) {
        // A state file that cannot be restored stops startup with the error, and no routes are
        // registered.
        if (!world->restoreState(stateFile, error))
            return false;
        // The saver holds only a weak_ptr, so it never keeps the World alive; once the World is
        // gone, it returns true without writing anything.
        service.setStateSaver([&service, w = std::weak_ptr<World>(world), stateFile] {
            QString why;
            if (const auto world = w.lock(); world && !world->saveState(stateFile, &why)) {
                service.log().line(QStringLiteral("state not saved: ") + why);
                return false;
            }
            return true;
        });
    }
    // Test routes take no World; the other groups all share the one created above.
    registerTestRoutes(service);
    registerLiveRoutes(service, world);
    registerHomeRoutes(service, world);
    registerAccountRoutes(service, world);
    registerStaticRoutes(service, world);
    registerOAuthRoutes(service, world);
    return true;
}

} // namespace devservice
