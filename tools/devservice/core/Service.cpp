/*
 * start() opens the log and loads state and fixtures, sets up the optional chat owner, installs
 * the signature filter and the endpoints, then listens. The chat session is started only after
 * that. Every request passes through dispatch(), which logs its field names, records it and routes
 * it. When a state saver is set, each reply waits for the save. stop(), also run from the
 * destructor, lets chat close, saves and shuts the server.
 */
#include "tools/devservice/core/Service.h"
#include "tools/devservice/core/Envelope.h"
#include "tools/devservice/core/Signature.h"
#include "tools/devservice/endpoints/Endpoints.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

namespace devservice {

namespace {

const char *const kSignRefused = "签名错误";
// A change the service could not store is not answered as done.
const char *const kStateNotSaved = "服务器繁忙，请稍后重试";
const char *const kTimestampMissing = "缺少参数 timestamp";

// Test hooks are not themselves recorded, so a test sees only the requests it made.
bool isRecordingHook(const QString &path)
{
    return path == QLatin1String("/test/requests") || path == QLatin1String("/test/reset");
}

// Only names and file sizes are logged, never values: "POST /mobile/login params=[sign,timestamp]
// files=[avatar(120 bytes)]".
QString describe(const Request &r)
{
    QStringList names;
    for (const auto &p : r.params)
        names << p.first;
    QStringList files;
    for (const UploadedFile &f : r.files)
        files << QStringLiteral("%1(%2 bytes)").arg(f.name).arg(f.data.size());
    QStringList query;
    for (const auto &p : r.query)
        query << p.first;
    QString s = QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
    if (!query.isEmpty())
        s += QStringLiteral(" query=[") + query.join(QLatin1Char(',')) + QLatin1Char(']');
    if (!names.isEmpty())
        s += QStringLiteral(" params=[") + names.join(QLatin1Char(',')) + QLatin1Char(']');
    if (!files.isEmpty())
        s += QStringLiteral(" files=[") + files.join(QLatin1Char(',')) + QLatin1Char(']');
    return s;
}

} // namespace

Service::Service(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_appDigest = Signature::md5Upper(m_options.bundleId.toUtf8());
}

void Service::setStateSaver(std::function<bool()> save) { m_saveState = std::move(save); }

Service::~Service() { stop(); }

bool Service::start(QString *error)
{
    if (!m_log.open(m_options.logFile)) {
        *error = QStringLiteral("cannot open the log ") + m_options.logFile;
        return false;
    }
    m_state.setDataFolder(m_options.dataFolder);
    if (!m_state.loadFixtures(m_options.fixturesFolder, error))
        return false;

    if (!setUpChat(error))
        return false;
    m_router.addFilter([this](const Request &r) { return checkSignature(r); });
    if (!registerEndpoints(*this, error))
        return false;

    m_server = std::make_unique<HttpServer>([this](const Request &r, const Responder &respond) { dispatch(r, respond); });
    if (!m_server->listen(m_options.port)) {
        *error = QStringLiteral("cannot listen: ") + m_server->errorString();
        return false;
    }
    m_log.line(QStringLiteral("listening on 127.0.0.1:%1").arg(m_server->port()));
    // A start that fails to listen never begins the chat login.
    if (m_chat)
        m_chat->start();
    return true;
}

bool Service::setUpChat(QString *error)
{
    // A password file alone uses the default JID service@service.<chatHost>, while a JID without a
    // password file is refused below.
    if (m_options.chatServiceJid.isEmpty() && m_options.chatServicePasswordFile.isEmpty())
        return true;
    ChatAccount account;
    account.host = m_options.chatHost;
    account.port = m_options.chatPort;
    account.mucHost = m_options.chatMuc;
    account.jid = xmpp::Jid::parse(m_options.chatServiceJid.isEmpty()
                                       ? QStringLiteral("service@service.") + m_options.chatHost
                                       : m_options.chatServiceJid)
                      .bare();
    if (account.jid.node().isEmpty() || !account.jid.isValid()) {
        *error = QStringLiteral("the chat service account needs a JID of the form name@host");
        return false;
    }
    if (m_options.chatServicePasswordFile.isEmpty()) {
        *error = QStringLiteral("the chat service account needs --chat-service-password-file");
        return false;
    }
    QFile file(m_options.chatServicePasswordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the chat password file ") + m_options.chatServicePasswordFile;
        return false;
    }
    // One line; a trailing newline is not part of the password.
    account.password = QString::fromUtf8(file.readAll()).section(QLatin1Char('\n'), 0, 0);
    // "secret\r\n" is cut to "secret\r" above, and here it becomes "secret".
    if (account.password.endsWith(QLatin1Char('\r')))
        account.password.chop(1);
    if (account.password.isEmpty()) {
        *error = QStringLiteral("the chat password file is empty: ") + m_options.chatServicePasswordFile;
        return false;
    }
    m_chat = std::make_unique<ChatOwner>(std::move(account), m_log);
    return true;
}

void Service::stop()
{
    if (m_chat) {
        m_chat->stop();
        // Let the leave presences and the closing tag go out, so the rooms see the owner leave.
        QElapsedTimer t;
        t.start();
        // Events are pumped in 50 ms slices for about one second at most, then the owner is
        // destroyed anyway.
        while (m_chat->stream() && !m_chat->stream()->isDisconnected() && t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        m_chat.reset();
    }
    // Nothing to save or close before listening started; this also makes a second stop(), as from
    // the destructor, do nothing.
    if (!m_server)
        return;
    if (m_saveState)
        m_saveState();
    m_server->close();
    m_server.reset();
    m_log.line(QStringLiteral("stopped"));
}

quint16 Service::port() const { return m_server ? m_server->port() : 0; }

void Service::dispatch(const Request &request, const Responder &respond)
{
    m_log.line(describe(request));
    if (!isRecordingHook(request.path))
        m_state.record(request);
    if (!m_saveState) {
        m_router.dispatch(request, respond);
        return;
    }
    // What a reply tells the client (a token, a balance) is on disk before the client hears it:
    // a service killed right after answering still knows it at the next start.
    m_router.dispatch(request, [this, respond](const Reply &reply) {
        // Every reply is saved first, refusals included. A failed save swaps the reply for the
        // status-0 busy envelope, which is still HTTP 200.
        if (m_saveState && !m_saveState()) {
            respond(Envelope::failed(QString::fromUtf8(kStateNotSaved)));
            return;
        }
        respond(reply);
    });
}

std::optional<Reply> Service::checkSignature(const Request &r)
{
    // Only POST requests under /mobile/ are checked, and everything else passes through.
    if (r.method != "POST" || !r.path.startsWith(QLatin1String("/mobile/")))
        return std::nullopt;
    auto refuse = [&](const char *why, const QString &text) {
        m_log.line(QStringLiteral("refused %1 %2: %3").arg(QString::fromLatin1(r.method), r.path, QLatin1String(why)));
        return std::optional<Reply>(Envelope::failed(text));
    };
    // The checks run in order: sign present, Host present, sign matches, timestamp present. Every
    // failure before the timestamp check gets the same signature text, and the reason goes only to
    // the log.
    const QString sign = r.param(QStringLiteral("sign"));
    if (sign.isEmpty())
        return refuse("missing sign", QString::fromUtf8(kSignRefused));
    if (r.host().isEmpty())
        return refuse("no Host header", QString::fromUtf8(kSignRefused));
    // The client signs the URL it used: scheme, the host it named, the path (and a query, if any).
    QString url = QStringLiteral("http://") + r.host() + QString::fromLatin1(r.rawPath);
    if (!r.rawQuery.isEmpty())
        url += QLatin1Char('?') + QString::fromLatin1(r.rawQuery);
    const QString expected = Signature::compute(QString::fromLatin1(r.method), url, r.paramMap(), m_appDigest);
    if (sign != expected)
        return refuse("bad sign", QString::fromUtf8(kSignRefused));
    if (!r.hasParam(QStringLiteral("timestamp")))
        return refuse("missing timestamp", QString::fromUtf8(kTimestampMissing));
    return std::nullopt;
}

} // namespace devservice
