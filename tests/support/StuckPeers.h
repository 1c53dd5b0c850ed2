#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace testsupport {

// An HTTP proxy that answers every request (CONNECT included) with 407 and a body that never ends,
// written as fast as the peer reads it, on a thread of its own. Given a `bodyLength`, the body
// announces and has that many bytes, written at once, and the connection stays open.
class EndlessRefusingProxy {
public:
    explicit EndlessRefusingProxy(qint64 bodyLength = -1);
    ~EndlessRefusingProxy();
    EndlessRefusingProxy(const EndlessRefusingProxy &) = delete;
    EndlessRefusingProxy &operator=(const EndlessRefusingProxy &) = delete;

    bool isListening() const { return m_port != 0; }
    QString url() const; // "http://127.0.0.1:PORT"
    qint64 sent() const { return m_sent; }
    // Clients whose request was read and that are being sent the refusal now.
    int refusing() const { return m_refusing; }

private:
    void serve(int client);
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_refusing{0};
    qint64 m_bodyLength = -1;
    std::thread m_thread;
};

// A name server on 127.0.0.1:53 (inside a network namespace of its own) that takes every query and
// answers none, counting them.
class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    bool isListening() const { return m_socket >= 0; }
    int queries() const { return m_queries; }

private:
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_queries{0};
    std::thread m_thread;
};

// Runs programs each in a network namespace of its own, its loopback up, where /etc/resolv.conf
// names only 127.0.0.1, with two tries of five seconds. Made as an ordinary user may (a user
// namespace where the program is root, with its own mounts): nothing outside changes.
class SilentNamespace {
public:
    SilentNamespace();
    SilentNamespace(const SilentNamespace &) = delete;
    SilentNamespace &operator=(const SilentNamespace &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Runs `program` inside with `args` and the variable `marker` set to 1; answers its exit code
    // (-1 when it did not end within `timeoutMs`; 125 when the namespace could not be made, said
    // on its error output). Its output goes to `output`, or to ours when null.
    int run(const QString &program, const QStringList &args, const QString &marker, int timeoutMs,
            QByteArray *output = nullptr);

private:
    QTemporaryDir m_dir;
    QByteArray m_resolvConf;
    QString m_error;
};

} // namespace testsupport
