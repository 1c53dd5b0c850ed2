#include "tools/devservice/endpoints/Endpoints.h"
#include "tools/devservice/endpoints/World.h"

namespace devservice {

bool registerEndpoints(Service &service, QString *error)
{
    auto world = std::make_shared<World>(service);
    if (!world->load(error))
        return false;
    registerTestRoutes(service);
    registerLiveRoutes(service, world);
    registerHomeRoutes(service, world);
    registerAccountRoutes(service, world);
    registerStaticRoutes(service, world);
    registerOAuthRoutes(service, world);
    return true;
}

} // namespace devservice
