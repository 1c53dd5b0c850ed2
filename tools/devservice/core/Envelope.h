#pragma once
#include "tools/devservice/core/Http.h"

namespace devservice {

// The API's reply envelope: {"status", "data", "failed"} as text/html in UTF-8.
class Envelope {
public:
    static Reply ok(const QJsonValue &data = QJsonValue::Null);
    // A refusal with a readable text; status 0 unless another is given (-2: signed in elsewhere).
    static Reply failed(const QString &message, int status = 0);
    static Reply make(int status, const QJsonValue &data, const QString &failed);
};

} // namespace devservice
