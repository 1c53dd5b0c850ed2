/*
 * Routes are kept by exact path or by prefix, behind filters. Synchronous handlers are wrapped so
 * dispatch calls every route as asynchronous, answering at once with the handler's Reply.
 */
#include "tools/devservice/core/Router.h"

namespace devservice {

void Router::route(const QString &path, Handler handler)
{
    // Registering a path again replaces the earlier handler.
    m_routes.insert(path, [handler = std::move(handler)](const Request &r, const Responder &respond) {
        respond(handler(r));
    });
}

void Router::routeAsync(const QString &path, AsyncHandler handler) { m_routes.insert(path, std::move(handler)); }

void Router::routePrefix(const QString &prefix, Handler handler)
{
    m_prefixes.append({prefix, [handler = std::move(handler)](const Request &r, const Responder &respond) {
                           respond(handler(r));
                       }});
}

void Router::addFilter(Filter filter) { m_filters.append(std::move(filter)); }

void Router::dispatch(const Request &request, const Responder &respond) const
{
    // Filters run in the order they were added, and the first refusal ends the request.
    for (const Filter &f : m_filters) {
        if (std::optional<Reply> refusal = f(request)) {
            respond(*refusal);
            return;
        }
    }
    const auto it = m_routes.constFind(request.path);
    if (it == m_routes.constEnd()) {
        // Prefixes are tried in the order added, so "/a" added before "/a/b" takes the "/a/b..."
        // paths too.
        for (const auto &p : m_prefixes) {
            if (request.path.startsWith(p.first)) {
                p.second(request, respond);
                return;
            }
        }
        respond(Reply::notFound());
        return;
    }
    (*it)(request, respond);
}

} // namespace devservice
