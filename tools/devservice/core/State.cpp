/*
 * Keeps the service's working data. loadFixtures reads each *.json file of a folder into a map
 * keyed by name. record turns each request into a JSON summary kept in a capped queue, which
 * recorded copies out. saveUpload writes an uploaded file's bytes under the data folder's uploads
 * subfolder, with a cleaned and numbered name. One counter is shared by all saves, so upload
 * numbers keep rising within a run.
 */
#include "tools/devservice/core/State.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace devservice {

bool State::loadFixtures(const QString &folder, QString *error)
{
    QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("no fixtures folder at ") + folder;
        return false;
    }
    // Files are read in name order. The first file that cannot be opened or parsed stops the load,
    // and fixtures inserted from earlier files stay in place.
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + fi.filePath();
            return false;
        }
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
        if (pe.error != QJsonParseError::NoError) {
            *error = fi.filePath() + QStringLiteral(": ") + pe.errorString();
            return false;
        }
        // completeBaseName drops only the last suffix, so rooms.live.json is stored under
        // "rooms.live". A second file with the same name replaces the first.
        m_fixtures.insert(fi.completeBaseName(),
                          doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    }
    return true;
}

namespace {

QJsonObject pairsObject(const Pairs &pairs)
{
    QJsonObject o;
    for (const auto &p : pairs)
        o.insert(p.first, p.second);
    return o;
}

QJsonArray pairsKeys(const Pairs &pairs)
{
    QJsonArray a;
    for (const auto &p : pairs)
        a.append(p.first);
    return a;
}

} // namespace

void State::record(const Request &request)
{
    QJsonObject o;
    o.insert(QStringLiteral("method"), QString::fromLatin1(request.method));
    o.insert(QStringLiteral("path"), request.path);
    o.insert(QStringLiteral("query"), pairsObject(request.query));
    o.insert(QStringLiteral("params"), pairsObject(request.params));
    // A JSON object keeps one value per key and loses the order, so the parameter names are also
    // listed here as received, duplicates included.
    o.insert(QStringLiteral("paramOrder"), pairsKeys(request.params));
    QJsonArray files;
    for (const UploadedFile &f : request.files) {
        files.append(QJsonObject{{QStringLiteral("name"), f.name},
                                 {QStringLiteral("fileName"), f.fileName},
                                 {QStringLiteral("mediaType"), f.mediaType},
                                 {QStringLiteral("size"), double(f.data.size())}});
    }
    o.insert(QStringLiteral("files"), files);
    QJsonObject headers;
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    o.insert(QStringLiteral("headers"), headers);
    m_recorded.push_back(o);
    // With the cap of 200, the 201st request drops the oldest entry.
    while (m_recorded.size() > kMaxRecorded)
        m_recorded.pop_front();
}

QJsonArray State::recorded() const
{
    QJsonArray a;
    for (const QJsonValue &v : m_recorded)
        a.append(v);
    return a;
}

QString State::saveUpload(const UploadedFile &file)
{
    if (m_dataFolder.isEmpty())
        return {};
    QDir dir(m_dataFolder);
    if (!dir.mkpath(QStringLiteral("uploads")))
        return {};
    // Never trust the client's file name as a path: keep a plain, short set of characters.
    QString safe;
    // QFileInfo::fileName drops any directory part first. After that, only ASCII letters and
    // digits and . - _ pass, so no path separator survives.
    for (QChar c : QFileInfo(file.fileName).fileName()) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            safe += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe += c;
    }
    // Leading dots are stripped so the name cannot be hidden, "." or "..". A name of only dots
    // ends up empty and becomes "file".
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    if (safe.isEmpty())
        safe = QStringLiteral("file");
    // The data folder may hold the uploads of earlier runs: never write over one.
    QString path;
    // The counter rises before each try. The first upload of a.png in a run is tried as
    // uploads/1-a.png, and if an earlier run left that file, uploads/2-a.png is tried next. Only
    // the first 64 characters of the cleaned name are used.
    do
        path = dir.filePath(QStringLiteral("uploads/%1-%2").arg(++m_uploads).arg(safe.left(64)));
    while (QFileInfo::exists(path));
    QFile f(path);
    // Failing to open the file, or writing fewer bytes than the upload holds, answers the empty
    // string.
    if (!f.open(QIODevice::WriteOnly) || f.write(file.data) != file.data.size())
        return {};
    return path;
}

} // namespace devservice
