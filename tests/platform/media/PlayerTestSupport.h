/*
 * Test helpers that watch a media player and the Qt message log. Recorder subscribes to four
 * player signals and to the four matching notification-center names. It writes each report as a
 * short text tag ("prepared", "load:N", "play:N", "finish:N") into one list per channel, so a test
 * can compare the two. Every handler also flags a report that is handled off the application's
 * main thread. FfmpegConsole installs itself as the Qt message handler for its lifetime, keeps
 * non-debug lines that start with "ffmpeg" under a mutex, and passes every message on to the
 * handler it replaced.
 */
#pragma once
#include "platform/core/NotificationCenter.h"
#include "platform/media/Player.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <mutex>

namespace mediatest {

// Records what a player reports, through its signals and through the notification center, and
// whether every report arrived on the main thread.
class Recorder : public QObject {
public:
    explicit Recorder(media::Player &player) : m_player(player)
    {
        // Shared by every handler below. It only ever sets the flag, so a single report off the
        // main thread stays recorded for the Recorder's whole life.
        auto main = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMainThread = true;
        };
        // Each connection uses this as its context object, so it is dropped when the Recorder is
        // destroyed.
        connect(&player, &media::Player::preparedToPlayChanged, this, [this, main](bool) {
            main();
            events << QStringLiteral("prepared");
        });
        connect(&player, &media::Player::loadStateChanged, this, [this, main](unsigned s) {
            main();
            events << QStringLiteral("load:%1").arg(s);
        });
        connect(&player, &media::Player::playbackStateChanged, this, [this, main](int s) {
            main();
            events << QStringLiteral("play:%1").arg(s);
        });
        connect(&player, &media::Player::playbackDidFinish, this, [this, main](int r) {
            main();
            events << QStringLiteral("finish:%1").arg(r);
        });
        auto &nc = core::NotificationCenter::shared();
        // Each notification's object is compared with this value, so posts about other players are
        // ignored.
        const QVariant me = player.notificationObject();
        for (const QString &name : {media::kLoadStateDidChangeNotification, media::kPlaybackStateDidChangeNotification,
                                    media::kPlaybackDidFinishNotification, media::kIsPreparedToPlayDidChangeNotification}) {
            // The thread check runs before the sender filter, so a notification about any object
            // still sets the flag if it is delivered off the main thread.
            nc.addObserver(this, name, [this, me, main](const core::Notification &n) {
                main();
                if (n.object != me)
                    return;
                // The load and play tags read the player's state at delivery time, not a value
                // carried by the notification, so they can differ from the signal's argument if
                // the state has moved on since. The finish tag takes its reason from userInfo.
                QString e = n.name;
                if (n.name == media::kLoadStateDidChangeNotification)
                    e = QStringLiteral("load:%1").arg(m_player.loadState());
                else if (n.name == media::kPlaybackStateDidChangeNotification)
                    e = QStringLiteral("play:%1").arg(int(m_player.playbackState()));
                else if (n.name == media::kPlaybackDidFinishNotification)
                    e = QStringLiteral("finish:%1").arg(n.userInfo.value(media::kPlaybackDidFinishReasonKey).toInt());
                else
                    e = QStringLiteral("prepared");
                notified << e;
            });
        }
    }
    // Removes the observers registered under this object, so the lambdas that captured this are
    // not called after it is gone.
    ~Recorder() override { core::NotificationCenter::shared().removeObserver(this); }

    bool has(const QString &e) const { return events.contains(e); }
    // has and count look only at events, the signal list. Tests compare notified directly.
    int count(const QString &e) const { return int(events.count(e)); }

    QStringList events;   // from the signals
    QStringList notified; // from the notification center
    // Never cleared once set.
    bool offMainThread = false;

private:
    media::Player &m_player;
};

// FFmpeg's lines that reach the console (warnings and errors, from any thread) while it lives.
class FfmpegConsole {
public:
    // Records itself as the static target before installing the handler, so the first message
    // routed to handle already finds it.
    FfmpegConsole()
    {
        s_console = this;
        s_previous = qInstallMessageHandler(&handle);
    }
    ~FfmpegConsole()
    {
        // Puts back the handler that was active before construction, then stops collecting.
        qInstallMessageHandler(s_previous);
        s_console = nullptr;
    }
    QStringList lines() const
    {
        // Returns a copy taken under the lock, since handle may append from any thread.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    // Qt calls this for every message, from whichever thread logs it, while it is installed.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Debug messages and lines without the prefix are not kept, but they are still forwarded
        // below.
        if (s_console && type != QtDebugMsg && text.startsWith(QStringLiteral("ffmpeg"))) {
            std::lock_guard lock(s_console->m_mutex);
            s_console->m_lines << text;
        }
        // Forwards every message, so the usual console output continues while lines are being
        // collected.
        s_previous(type, context, text);
    }
    static inline FfmpegConsole *s_console = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    // Mutable so that the const lines() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace mediatest
