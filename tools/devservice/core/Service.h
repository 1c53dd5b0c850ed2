#pragma once
#include "tools/devservice/core/ChatOwner.h"
#include "tools/devservice/core/HttpServer.h"
#include "tools/devservice/core/Log.h"
#include "tools/devservice/core/Router.h"
#include "tools/devservice/core/State.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace devservice {

// What the command line sets.
struct Options {
    quint16 port = 0;
    QString dataFolder;
    QString logFile;
    QString bundleId = QStringLiteral("com.corvane.tidemarktv");
    QString fixturesFolder;
    // Where the room records send viewers for chat and pictures.
    QString chatHost = QStringLiteral("localhost");
    quint16 chatPort = 5222;
    QString chatMuc; // "conference." + chatHost when empty
    QString rtmpBase = QStringLiteral("rtmp://127.0.0.1:1935/live");
    // The 8-character prefix of the gift request's device proof: the client's "deviceProofPrefix".
    QString giftProofPrefix = QStringLiteral("TdmkLive");
    // The chat account that owns the rooms; the service stays out of the chat when unset.
    QString chatServiceJid;
    QString chatServicePasswordFile; // the password is read from this file, never from the command line
    // Where what users did is kept across runs; empty keeps it in memory only.
    QString stateFile;
};

// The service: options, state, log and router around the HTTP server. Endpoint groups register
// their routes on it (endpoints/Endpoints.cpp); every POST under "/mobile/" passes the signature
// check before any of them runs.
class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(Options options, QObject *parent = nullptr);
    ~Service() override;

    bool start(QString *error);
    void stop();
    quint16 port() const;

    const Options &options() const { return m_options; }
    Router &router() { return m_router; }
    State &state() { return m_state; }
    Log &log() { return m_log; }
    // The chat session that owns the rooms; null when the service runs without chat.
    ChatOwner *chat() const { return m_chat.get(); }
    // Upper-case hex MD5 of the client's bundle identifier, mixed into every signature.
    QString appDigest() const { return m_appDigest; }

    // The refusal for a POST under "/mobile/" whose signature or timestamp is wrong or missing.
    std::optional<Reply> checkSignature(const Request &request);

    // Saves the state before each reply goes out (the saver writes only what changed) and when
    // the service stops. The saver answers false when the state could not be written (a full
    // disk): the reply then becomes an error, so no client holds a token or an account the
    // service would not know after a restart.
    void setStateSaver(std::function<bool()> save);

private:
    void dispatch(const Request &request, const Responder &respond);
    bool setUpChat(QString *error);

    Options m_options;
    Router m_router;
    State m_state;
    Log m_log;
    QString m_appDigest;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<ChatOwner> m_chat;
    std::function<bool()> m_saveState;
};

} // namespace devservice
