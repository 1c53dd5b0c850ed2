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

} // namespace testsupport
