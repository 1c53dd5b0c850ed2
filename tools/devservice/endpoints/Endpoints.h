#pragma once
#include <QString>
#include <memory>

namespace devservice {

class Service;
class World;

// Adds every endpoint group's routes; one file per group. False (with a message) when the
// fixtures cannot be loaded.
bool registerEndpoints(Service &service, QString *error);

void registerTestRoutes(Service &service);
void registerLiveRoutes(Service &service, const std::shared_ptr<World> &world);
void registerHomeRoutes(Service &service, const std::shared_ptr<World> &world);
void registerAccountRoutes(Service &service, const std::shared_ptr<World> &world);
void registerStaticRoutes(Service &service, const std::shared_ptr<World> &world);
void registerOAuthRoutes(Service &service, const std::shared_ptr<World> &world);

} // namespace devservice
