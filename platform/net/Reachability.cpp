/*
 * Tracks the process-wide network status and hands it to one callback. startMonitoring loads a
 * QNetworkInformation backend once, subscribes to its reachability and transport changes, and
 * queues the first report on the scheduler so that it arrives after the call returns. Later system
 * changes go through readSystemStatus into report, which calls the callback only when the status
 * actually differs. Fake mode stops reading the system and lets setStatus drive report directly.
 */
#include "platform/net/Reachability.h"

#include "platform/core/Scheduler.h"

#include <QNetworkInformation>

namespace net {

namespace {
const QString kInitialReportKey = QStringLiteral("initialStatus");

// Unknown and Disconnected map directly; Local, Site and Online all count as reachable, and the
// transport medium then chooses WWAN for cellular and WiFi for anything else, Ethernet included.
int statusOf(const QNetworkInformation *info)
{
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        return Reachability::Unknown;
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::NotReachable;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? Reachability::ReachableViaWWAN
                                                                                    : Reachability::ReachableViaWiFi;
}
} // namespace

Reachability &Reachability::shared()
{
    // Allocated once on first use and never freed here.
    static Reachability *instance = new Reachability;
    return *instance;
}

Reachability::Reachability() = default;

void Reachability::startMonitoring()
{
    if (m_monitoring)
        return;
    m_monitoring = true;
    if (!m_fake) {
        // The backend load is tried once per process; a failure stays in m_hasBackend and later
        // starts do not retry it.
        if (!m_backendTried) {
            m_backendTried = true;
            m_hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        }
        if (QNetworkInformation *info = m_hasBackend ? QNetworkInformation::instance() : nullptr) {
            // Connected once per start: stopMonitoring disconnects them again.
            connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { readSystemStatus(); });
            connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { readSystemStatus(); });
            m_status = statusOf(info);
        } else {
            // With no backend the network is taken to be reachable via WiFi.
            m_status = ReachableViaWiFi;
        }
    }
    // As the phone's monitor does: the first status arrives after the start returned.
    core::Scheduler::shared().after(0, [this] {
        // Checked again when the queued call runs, since a stop or a cleared callback may come in
        // between; it reports m_status as it is then, not as it was at the start.
        if (m_monitoring && m_block)
            m_block(m_status);
    }, this, kInitialReportKey);
}

void Reachability::stopMonitoring()
{
    m_monitoring = false;
    // Cancelling by key drops a first report still pending, so a stop right after a start reports
    // nothing.
    core::Scheduler::shared().cancel(this, kInitialReportKey);
    if (QNetworkInformation *info = m_hasBackend ? QNetworkInformation::instance() : nullptr)
        disconnect(info, nullptr, this, nullptr);
}

void Reachability::readSystemStatus()
{
    if (m_fake || !m_monitoring)
        return;
    if (QNetworkInformation *info = QNetworkInformation::instance())
        report(statusOf(info));
}

void Reachability::report(int status)
{
    // Repeated statuses are dropped, so the callback sees only changes; m_status still follows
    // even while not monitoring.
    if (status == m_status)
        return;
    m_status = status;
    if (m_monitoring && m_block)
        m_block(status);
}

void Reachability::setFakeMode(bool fake)
{
    if (fake == m_fake)
        return;
    const bool wasMonitoring = m_monitoring;
    // Stopping and restarting reruns the backend-or-fake branch: switching to fake while
    // monitoring drops the system signals and queues a fresh first report of WiFi.
    stopMonitoring();
    m_fake = fake;
    if (fake)
        m_status = ReachableViaWiFi;
    if (wasMonitoring)
        startMonitoring();
}

void Reachability::setStatus(int status)
{
    // Entering fake mode first sets WiFi, so setStatus(ReachableViaWiFi) right after reports
    // nothing through report itself.
    if (!m_fake)
        setFakeMode(true);
    report(status);
}

void Reachability::reset()
{
    // m_fake and the backend flags are left as they are.
    stopMonitoring();
    m_block = {};
    m_status = ReachableViaWiFi;
}

} // namespace net
