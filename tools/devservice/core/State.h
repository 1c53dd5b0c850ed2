#pragma once
#include "tools/devservice/core/Http.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <deque>

namespace devservice {

// The service's in-memory state: the fixtures (every *.json of the fixtures folder, by base
// name), the last requests received, and uploads kept under the data folder.
class State {
public:
    static constexpr size_t kMaxRecorded = 200;

    // Loads the fixtures; false (with a message) when the folder or a file cannot be read.
    bool loadFixtures(const QString &folder, QString *error);
    QJsonValue fixture(const QString &name) const { return m_fixtures.value(name); }
    // Mutable fixture data (endpoints that change state write it back).
    void setFixture(const QString &name, const QJsonValue &value) { m_fixtures.insert(name, value); }

    void record(const Request &request);
    QJsonArray recorded() const;
    void clearRecorded() { m_recorded.clear(); }

    void setDataFolder(const QString &folder) { m_dataFolder = folder; }
    QString dataFolder() const { return m_dataFolder; }
    // Stores an uploaded file under DATA/uploads with a safe name; answers its path ("" on failure).
    QString saveUpload(const UploadedFile &file);

private:
    QHash<QString, QJsonValue> m_fixtures;
    std::deque<QJsonValue> m_recorded;
    QString m_dataFolder;
    quint64 m_uploads = 0;
};

} // namespace devservice
