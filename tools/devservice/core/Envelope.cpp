/*
 * Wraps every API answer in the JSON envelope; success and refusal alike go out as HTTP 200, with
 * the outcome only in "status" (1 for ok, 0 or a caller's code otherwise).
 */
#include "tools/devservice/core/Envelope.h"

#include <QJsonObject>

namespace devservice {

Reply Envelope::make(int status, const QJsonValue &data, const QString &failed)
{
    QJsonObject o;
    o.insert(QStringLiteral("status"), status);
    o.insert(QStringLiteral("data"), data);
    o.insert(QStringLiteral("failed"), failed);
    return Reply::json(o, 200, "text/html; charset=utf-8");
}

Reply Envelope::ok(const QJsonValue &data) { return make(1, data, QString()); }

Reply Envelope::failed(const QString &message, int status) { return make(status, QJsonValue::Null, message); }

} // namespace devservice
