#pragma once
#include <QObject>
#include <functional>

namespace net {

// The process-wide network reachability monitor: start and stop monitoring, one status callback
// (delivered on the main thread). Built on QNetworkInformation when a backend with reachability
// loads; without one the network is reported reachable. Tests switch it to a settable status.
class Reachability : public QObject {
    Q_OBJECT
public:
    // The statuses as the screens compare them.
    enum Status : int { Unknown = -1, NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };
    using StatusBlock = std::function<void(int status)>;

    static Reachability &shared();
    static bool isReachable(int status) { return status != NotReachable && status != Unknown; }

    // Starts watching; the current status is reported on the next turn of the loop and every
    // change after it. Starting twice changes nothing.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    int status() const { return m_status; }
    // The one callback (a later one replaces it); called only while monitoring.
    void setReachabilityStatusChangeBlock(StatusBlock block) { m_block = std::move(block); }

    // Tests: from now on the status is only what setStatus says (reachable until then), and the
    // system's reachability is no longer read.
    void setFakeMode(bool fake);
    bool isFakeMode() const { return m_fake; }
    // The new status, reported at once when monitoring and it changed.
    void setStatus(int status);
    // Tests: stopped, reachable, no callback.
    void reset();

private:
    Reachability();
    void readSystemStatus();
    void report(int status);

    StatusBlock m_block;
    int m_status = ReachableViaWiFi;
    bool m_monitoring = false;
    bool m_fake = false;
    bool m_backendTried = false;
    bool m_hasBackend = false;
};

} // namespace net
