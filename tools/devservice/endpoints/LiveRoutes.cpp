// The live endpoint group: room records from the "rooms" fixture.
#include "tools/devservice/core/Envelope.h"
#include "tools/devservice/core/Service.h"
#include "tools/devservice/endpoints/Endpoints.h"

#include <QJsonArray>
#include <QJsonObject>

namespace devservice {

void registerLiveRoutes(Service &service)
{
    service.router().route(QStringLiteral("/mobile/live/live.html"), [&service](const Request &r) {
        const QString id = r.param(QStringLiteral("id"));
        const QJsonArray rooms = service.state().fixture(QStringLiteral("rooms")).toObject().value(QStringLiteral("rooms")).toArray();
        for (const QJsonValue &room : rooms) {
            if (room.toObject().value(QStringLiteral("id")).toString() == id)
                return Envelope::ok(room);
        }
        return Envelope::failed(QStringLiteral("直播间不存在"));
    });
}

} // namespace devservice
