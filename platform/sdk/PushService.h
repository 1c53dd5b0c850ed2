#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace sdk {

// Notification types asked for at registration (bits as the phone platform numbers them).
enum PushType : unsigned { PushTypeBadge = 1, PushTypeSound = 2, PushTypeAlert = 4 };

// The push-notification service stand-in. A desktop has no such service: registration answers
// with a failure and no device token. Tests install a backend that answers with a token.
class PushService {
public:
    // Answers a registration: a token, or an empty array and the failure's text.
    using Backend = std::function<void(unsigned types, std::function<void(const QByteArray &token,
                                                                          const QString &failure)> answer)>;
    using TokenHandler = std::function<void(const QByteArray &token)>;
    using FailureHandler = std::function<void(const QString &failure)>;

    static PushService &shared();

    // Where the answer of a registration goes (the application delegate).
    void setHandlers(TokenHandler onToken, FailureHandler onFailure);
    // Registers for badge, sound and alert notifications; the answer comes later on the main loop.
    void registerForRemoteNotifications(unsigned types);
    unsigned registeredTypes() const { return m_types; }
    bool isRegistered() const { return m_registered; }

    // Tests: a backend standing in for the platform's service (an empty one restores the default).
    void setBackend(Backend backend) { m_backend = std::move(backend); }
    void reset();

    // The token's printed form on the phone: "<" groups of four bytes in lowercase hex, separated
    // by single spaces ">", e.g. "<0a1b2c3d 4e5f6071>".
    static QString description(const QByteArray &token);

private:
    PushService() = default;
    Backend m_backend;
    TokenHandler m_onToken;
    FailureHandler m_onFailure;
    unsigned m_types = 0;
    bool m_registered = false;
};

} // namespace sdk
