#include "tools/devservice/endpoints/Endpoints.h"

namespace devservice {

void registerEndpoints(Service &service)
{
    registerTestRoutes(service);
    registerLiveRoutes(service);
}

} // namespace devservice
