/*
 * A process-wide registration service: registering records the types and defers the answer to a
 * zero-delay scheduler task. That task asks the installed backend or, without one, fails with a
 * fixed message. A non-empty token goes to the token handler; anything else goes to the failure
 * handler.
 */
#include "platform/sdk/PushService.h"

#include "platform/core/Scheduler.h"

namespace sdk {

PushService &PushService::shared()
{
    static PushService instance;
    return instance;
}

void PushService::setHandlers(TokenHandler onToken, FailureHandler onFailure)
{
    m_onToken = std::move(onToken);
    m_onFailure = std::move(onFailure);
}

void PushService::registerForRemoteNotifications(unsigned types)
{
    m_types = types;
    m_registered = true;
    // An empty token counts as a failure, whatever text the backend passed along with it.
    auto answer = [this](const QByteArray &token, const QString &failure) {
        if (!token.isEmpty()) {
            if (m_onToken)
                m_onToken(token);
        } else if (m_onFailure) {
            m_onFailure(failure);
        }
    };
    // The platform answers later, never inside the registration call.
    core::Scheduler::shared().after(0, [this, types, answer] {
        if (m_backend)
            m_backend(types, answer);
        else
            answer({}, QStringLiteral("no push-notification service on this system"));
    });
}

void PushService::reset()
{
    m_backend = {};
    m_onToken = {};
    m_onFailure = {};
    m_types = 0;
    m_registered = false;
}

QString PushService::description(const QByteArray &token)
{
    QString text = QStringLiteral("<");
    const QByteArray hex = token.toHex();
    // Hex is grouped by eight characters, which is four bytes; a five-byte token gives "<0a1b2c3d
    // 4e>" and an empty one "<>".
    for (int i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QString::fromLatin1(hex.mid(i, 8));
    }
    return text + QLatin1Char('>');
}

} // namespace sdk
