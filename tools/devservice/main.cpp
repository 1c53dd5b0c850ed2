// The local stand-in of the service, for running and testing the client on loopback.
#include "platform/core/QuitSignals.h"
#include "tools/devservice/core/Service.h"
#include "tools/devservice/endpoints/World.h"

#include <QGuiApplication>
#include <csignal>
#include <cstdio>

namespace {

// Prints the accepted options to stderr; each caller then returns exit status 2.
void usage()
{
    std::fprintf(stderr,
                 "usage: devservice [--port N] [--data DIR] [--log FILE] [--bundle-id ID] [--fixtures DIR]\n"
                 "                  [--chat-host HOST] [--chat-port N] [--chat-muc HOST] [--rtmp-base URL]\n"
                 "                  [--gift-proof-prefix TEXT] [--state FILE]\n"
                 "                  [--chat-service-jid JID] [--chat-service-password-file FILE]\n"
                 "       devservice --live-streams [--fixtures DIR]   (prints the live rooms as STREAM=TITLE)\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Covers and avatars are drawn with QPainter, which needs fonts but never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    devservice::Options options;
    options.fixturesFolder = QStringLiteral(DEVSERVICE_FIXTURES_DIR);
    // Set by --live-streams, which takes no value; the run then prints the fixtures' live rooms
    // and exits without starting the service.
    bool listStreams = false;
    const QStringList args = app.arguments();
    // Every other option consumes the next argument as its value, so "--data /tmp/d --port 8080"
    // sets dataFolder, then port; an unknown option, or one at the end without a value, prints
    // usage and returns 2.
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--live-streams")) {
            listStreams = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            usage();
            return 2;
        }
        const QString v = args.at(++i);
        if (a == QLatin1String("--port")) {
            bool ok = false;
            const uint port = v.toUInt(&ok);
            // The listening port accepts 0 here, while the chat port below refuses it; both refuse
            // anything above 65535.
            if (!ok || port > 65535) {
                usage();
                return 2;
            }
            options.port = quint16(port);
        } else if (a == QLatin1String("--data")) {
            options.dataFolder = v;
        } else if (a == QLatin1String("--log")) {
            options.logFile = v;
        } else if (a == QLatin1String("--bundle-id")) {
            options.bundleId = v;
        } else if (a == QLatin1String("--fixtures")) {
            options.fixturesFolder = v;
        } else if (a == QLatin1String("--chat-host")) {
            options.chatHost = v;
        } else if (a == QLatin1String("--chat-port")) {
            bool ok = false;
            const uint port = v.toUInt(&ok);
            if (!ok || port == 0 || port > 65535) {
                usage();
                return 2;
            }
            options.chatPort = quint16(port);
        } else if (a == QLatin1String("--chat-muc")) {
            options.chatMuc = v;
        } else if (a == QLatin1String("--rtmp-base")) {
            options.rtmpBase = v;
        } else if (a == QLatin1String("--state")) {
            options.stateFile = v;
        } else if (a == QLatin1String("--gift-proof-prefix")) {
            options.giftProofPrefix = v;
        } else if (a == QLatin1String("--chat-service-jid")) {
            options.chatServiceJid = v;
        } else if (a == QLatin1String("--chat-service-password-file")) {
            options.chatServicePasswordFile = v;
        } else {
            usage();
            return 2;
        }
    }

    // Runs after the whole loop, so the chat host is final whatever the option order: with no
    // --chat-muc and a chat host of "chat.local", the room host becomes "conference.chat.local".
    if (options.chatMuc.isEmpty())
        options.chatMuc = QStringLiteral("conference.") + options.chatHost;
    while (options.rtmpBase.endsWith(QLatin1Char('/')))
        options.rtmpBase.chop(1);
    // The listing only reads the fixtures folder, so it runs before any signal setup or socket; a
    // reported error exits with status 1.
    if (listStreams) {
        QString error;
        const QStringList names = devservice::liveStreams(options.fixturesFolder, &error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "devservice: %s\n", qPrintable(error));
            return 1;
        }
        for (const QString &n : names)
            std::printf("%s\n", qPrintable(n));
        return 0;
    }

    // SIGTERM and SIGINT end the loop from a socket, outside the signal handler.
    if (!core::quitOnTerminationSignals(app)) {
        std::perror("devservice: socketpair");
        return 1;
    }
    // With SIGPIPE ignored, writing to a socket the peer has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    devservice::Service service(options);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "devservice: %s\n", qPrintable(error));
        return 1;
    }
    // The line is flushed at once, so a script reading stdout through a pipe sees it as soon as
    // the service is listening.
    std::printf("devservice listening on 127.0.0.1:%u\n", unsigned(service.port()));
    std::fflush(stdout);
    const int rc = app.exec();
    // Reached once the event loop returns, for example after SIGTERM or SIGINT; the loop's exit
    // code becomes the process's.
    service.stop();
    return rc;
}
