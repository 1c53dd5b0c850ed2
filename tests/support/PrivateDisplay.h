#pragma once
#include <QProcess>
#include <QString>

namespace testsupport {

// An X server of the test's own (Xvfb on a display number it picks itself), for what only a real
// display shows: native windows made or made anew. Stopped by its process id.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool isValid() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; } // ":N"
    QString error() const { return m_error; }

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
};

// Runs this test program again with `filter` as its only tests and `env` added to its environment;
// the event loop turns meanwhile (the child may use the caller's servers). Answers whether it ran
// and passed; `out` gets what it printed.
bool runTestChild(const QString &filter, const QProcessEnvironment &env, QByteArray *out, int timeoutMs = 100000);

} // namespace testsupport
