#pragma once

namespace devservice {

class Service;

// Adds every endpoint group's routes; one file per group.
void registerEndpoints(Service &service);

void registerTestRoutes(Service &service);
void registerLiveRoutes(Service &service);

} // namespace devservice
