#include "platform/xmpp/Reconnect.h"

#include "platform/core/Clock.h"
#include "platform/core/Scheduler.h"

#include <QDebug>

namespace xmpp {

namespace {
const QString kFirstKey = QStringLiteral("xmpp.reconnect-first");
const QString kTimerKey = QStringLiteral("xmpp.reconnect-timer");
} // namespace

Reconnect::Reconnect(QObject *parent) : QObject(parent) {}

Reconnect::~Reconnect() { deactivate(); }

void Reconnect::activate(Stream *stream)
{
    if (m_stream == stream)
        return;
    deactivate();
    m_stream = stream;
    if (stream) {
        stream->addDelegate(core::Weak<StreamDelegate>(this, this));
        m_hadAuthenticated = stream->isAuthenticated();
    }
}

void Reconnect::deactivate()
{
    stop();
    if (m_stream)
        m_stream->removeDelegate(this);
    m_stream = nullptr;
    m_hadAuthenticated = false;
    m_quickLosses = 0;
}

void Reconnect::stop()
{
    core::Scheduler::shared().cancel(this, kFirstKey);
    core::Scheduler::shared().cancel(this, kTimerKey);
    m_reconnecting = false;
}

void Reconnect::streamDidAuthenticate(Stream *)
{
    m_hadAuthenticated = true;
    m_authenticatedAt = core::Clock::now();
    stop();
}

void Reconnect::streamWasToldToDisconnect(Stream *)
{
    // A disconnect we asked for is never undone.
    m_hadAuthenticated = false;
    stop();
}

void Reconnect::streamDidDisconnect(Stream *, const StreamError &error)
{
    if (error.isNull()) {
        m_hadAuthenticated = false;
        stop();
        return;
    }
    if (error.kind == StreamError::Kind::Stream && error.condition == QLatin1String("conflict")) {
        // Another session took our resource: coming back would only push it out in turn.
        m_hadAuthenticated = false;
        stop();
        return;
    }
    if (m_reconnecting || !m_hadAuthenticated)
        return; // a failed attempt: the repeating timer carries on
    m_reconnecting = true;
    if (core::Clock::now() - m_authenticatedAt < m_interval)
        m_quickLosses = qMin(m_quickLosses + 1, 30);
    else
        m_quickLosses = 0;
    if (auto *d = m_delegate.get())
        d->reconnectDidDetectAccidentalDisconnect(this, error);
    if (!m_reconnecting)
        return; // the delegate stopped us
    // The first loss after a session that lasted waits the usual delay; each quick one after it twice
    // as long as the one before, never past the interval.
    double delay = m_delay;
    for (int i = 1; i < m_quickLosses && delay < m_interval; ++i)
        delay *= 2;
    if (m_interval > 0)
        delay = qMin(delay, qMax(m_delay, m_interval));
    core::Scheduler::shared().after(
        delay,
        [this] {
            attempt();
            if (m_reconnecting && m_interval > 0)
                core::Scheduler::shared().every(m_interval, [this] { attempt(); }, this, kTimerKey);
        },
        this, kFirstKey);
}

void Reconnect::attempt()
{
    if (!m_stream || !m_reconnecting)
        return;
    if (!m_stream->isDisconnected())
        return; // an attempt is still under way
    if (m_reachable && !m_reachable())
        return;
    if (auto *d = m_delegate.get()) {
        if (!d->reconnectShouldAttemptAutoReconnect(this))
            return;
    }
    QPointer<Reconnect> self(this);
    if (auto *d = m_delegate.get())
        d->reconnectWillAttempt(this);
    if (!self || !m_stream || !m_reconnecting)
        return;
    QString error;
    if (!m_stream->connect(m_connectTimeout, &error))
        qWarning().noquote() << "xmpp: reconnect failed to start:" << error;
}

} // namespace xmpp
