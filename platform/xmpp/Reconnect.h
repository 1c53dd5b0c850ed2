#pragma once
#include "platform/core/Weak.h"
#include "platform/xmpp/Stream.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace xmpp {

class Reconnect;

// Receiver of the reconnection module's notices (main thread).
class ReconnectDelegate {
public:
    virtual ~ReconnectDelegate() = default;
    // An authenticated stream was lost without being asked to close; retries are scheduled.
    virtual void reconnectDidDetectAccidentalDisconnect(Reconnect *, const StreamError &) {}
    // Asked before each attempt; false skips it (the next one is still scheduled).
    virtual bool reconnectShouldAttemptAutoReconnect(Reconnect *) { return true; }
    // An attempt is starting (connect() was called on the stream).
    virtual void reconnectWillAttempt(Reconnect *) {}
};

// Automatic reconnection of a stream: after the loss of a connection that had authenticated,
// unless we asked for the disconnect or the server ended the stream with a conflict, the first
// attempt comes after 2 s and further attempts every 20 s while the stream is not authenticated,
// each only while the network is reachable. A stream lost again within the interval of its login
// (a server that ends every session at once) waits twice as long as the time before, up to the
// interval, so it is not logged into every 2 s for ever. Timed on core::Scheduler.
class Reconnect : public QObject, public StreamDelegate {
    Q_OBJECT
public:
    explicit Reconnect(QObject *parent = nullptr);
    ~Reconnect() override;

    void activate(Stream *stream);
    void deactivate();
    Stream *stream() const { return m_stream; }
    bool isActive() const { return !m_stream.isNull(); }

    void setDelegate(const core::Weak<ReconnectDelegate> &delegate) { m_delegate = delegate; }
    void setReconnectDelay(double seconds) { m_delay = seconds; }
    double reconnectDelay() const { return m_delay; }
    void setReconnectTimerInterval(double seconds) { m_interval = seconds; }
    double reconnectTimerInterval() const { return m_interval; }
    // Network reachability; reachable when unset.
    void setReachability(std::function<bool()> reachable) { m_reachable = std::move(reachable); }
    // Connect timeout of each attempt (seconds).
    void setConnectTimeout(double seconds) { m_connectTimeout = seconds; }

    // Retries are pending (a loss was seen and the stream is not authenticated again).
    bool isReconnecting() const { return m_reconnecting; }
    // Stops pending retries (they start again after the next authenticated loss).
    void stop();

    // StreamDelegate
    void streamDidAuthenticate(Stream *) override;
    void streamWasToldToDisconnect(Stream *) override;
    void streamDidDisconnect(Stream *, const StreamError &error) override;

private:
    void attempt();

    QPointer<Stream> m_stream;
    core::Weak<ReconnectDelegate> m_delegate;
    std::function<bool()> m_reachable;
    double m_delay = 2.0;
    double m_interval = 20.0;
    double m_connectTimeout = 10.0;
    bool m_hadAuthenticated = false;
    bool m_reconnecting = false;
    double m_authenticatedAt = 0; // core::Clock time of the last login
    int m_quickLosses = 0;        // losses in a row, each within the interval of its login
};

} // namespace xmpp
