#pragma once
#include "tools/devservice/core/Http.h"

#include <QHash>
#include <functional>
#include <optional>

namespace devservice {

// Path to handler. Endpoint files add their routes; filters run first and may refuse a request
// (the signature check of the API paths is one).
class Router {
public:
    using Handler = std::function<Reply(const Request &)>;
    using AsyncHandler = std::function<void(const Request &, const Responder &)>;
    // Answers a refusal, or nothing to let the request through.
    using Filter = std::function<std::optional<Reply>(const Request &)>;

    void route(const QString &path, Handler handler);
    void routeAsync(const QString &path, AsyncHandler handler);
    void addFilter(Filter filter);
    // Every path that starts with the prefix and has no exact route of its own.
    void routePrefix(const QString &prefix, Handler handler);

    bool has(const QString &path) const { return m_routes.contains(path); }
    // Runs the filters, then the route (404 when there is none).
    void dispatch(const Request &request, const Responder &respond) const;

private:
    QHash<QString, AsyncHandler> m_routes;
    QList<Filter> m_filters;
    QList<QPair<QString, AsyncHandler>> m_prefixes;
};

} // namespace devservice
