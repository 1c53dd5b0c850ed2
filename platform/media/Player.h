#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <memory>

class QWidget;
class QAudioSink;

namespace media {

class PlayerView;
class Engine;
class AudioRing;
class SyncClock;

// Load-state bits, numbered as the phone platform's movie player numbers them.
enum LoadState : unsigned {
    LoadStateUnknown = 0,
    LoadStatePlayable = 1,
    LoadStatePlaythroughOK = 2, // reported together with Playable, as 3
    LoadStateStalled = 4,       // reported alone while buffering
};

// Playback states; Interrupted and SeekingBackward exist but are never reported.
enum class PlaybackState : int {
    Stopped = 0,
    Playing = 1,
    Paused = 2,
    Interrupted = 3,
    SeekingForward = 4,
    SeekingBackward = 5,
};

enum class ScalingMode : int {
    None = 0,
    AspectFit = 1, // the whole picture visible, letterboxed
    AspectFill = 2,
    Fill = 3,
};

// Value under kPlaybackDidFinishReasonKey.
enum class FinishReason : int {
    PlaybackEnded = 0,
    PlaybackError = 1,
    UserExited = 2,
};

// The four notifications a player posts through core::NotificationCenter (the object is the
// player's address as a quintptr, see Player::notificationObject()).
inline const QString kLoadStateDidChangeNotification = QStringLiteral("MediaPlayerLoadStateDidChangeNotification");
inline const QString kPlaybackStateDidChangeNotification = QStringLiteral("MediaPlayerPlaybackStateDidChangeNotification");
inline const QString kPlaybackDidFinishNotification = QStringLiteral("MediaPlayerPlaybackDidFinishNotification");
inline const QString kIsPreparedToPlayDidChangeNotification =
    QStringLiteral("MediaPlayerIsPreparedToPlayDidChangeNotification");
// User-information keys of the finish notification.
inline const QString kPlaybackDidFinishReasonKey = QStringLiteral("MediaPlayerPlaybackDidFinishReasonUserInfoKey");
inline const QString kPlaybackDidFinishErrorKey = QStringLiteral("MediaPlayerPlaybackDidFinishErrorUserInfoKey");

// What a live room's stream may open: the stream protocols and what they open inside.
inline const QString kLiveProtocols = QStringLiteral(
    "rtmp,rtmps,rtmpt,rtmpts,rtmpe,rtmpte,ffrtmpcrypt,ffrtmphttp,http,https,httpproxy,hls,tcp,tls,crypto");

// Options of one player; the defaults are those of the component.
struct PlayerOptions {
    int maxFps = 30;             // at most this many frames per second are shown
    int pictureQueueSize = 3;    // decoded frames waiting to be shown
    bool reconnect = true;       // a live stream that drops is opened again until the time-out
    double timeout = 30.0;       // seconds without network progress before giving up
    int skipLoopFilter = 48;     // FFmpeg AVDiscard: all frames
    int skipFrame = 8;           // FFmpeg AVDiscard: non-reference frames
    int probeSize = 32 * 1024;   // bytes probed when opening a network stream
    double analyzeDuration = 0.1; // seconds of a network stream analysed when opening it
    bool audio = true;           // play the sound when an audio device exists
    // FFmpeg's protocol whitelist; an address of another protocol finishes with an error.
    QString protocolWhitelist = kLiveProtocols;
};

// When the steps of a stream's opening ended, in seconds on the monotonic clock (0: not reached):
// its reading thread started, the stream was opened (connected, its header read), and probed
// (ready to play). For diagnostics.
struct OpeningTimes {
    double started = 0;
    double opened = 0;
    double probed = 0;
};

// The media player component: plays one stream URL (RTMP, HTTP-FLV, HLS, files) with FFmpeg.
// Demuxing, decoding and frame pacing run on worker threads; every state change, notification
// and signal arrives on the main thread. The video is timed by the audio clock, or by a
// monotonic clock when there is no audio device.
class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(const QString &url, const PlayerOptions &options = {}, QObject *parent = nullptr);
    ~Player() override;

    QString url() const { return m_url; }
    const PlayerOptions &options() const { return m_options; }

    // Opens and probes the stream in the background; starts playing once prepared when
    // shouldAutoplay is set or play() was called.
    void prepareToPlay();
    // Plays (or resumes); before the stream is prepared it only asks to start once prepared.
    // After stop() it prepares the stream again.
    void play();
    void pause();
    // Ends playback and releases the stream; reports the stopped state and a finish.
    void stop();
    // Like stop(), but final and silent: nothing is reported afterwards.
    void shutdown();

    bool isPlaying() const { return m_playbackState == PlaybackState::Playing; }
    // The stream opens and will play once prepared (autoplay or play(), no pause since).
    bool isStarting() const
    {
        return m_engine && !m_prepared && !m_holdPaused && (m_shouldAutoplay || m_wantPlay);
    }
    bool isPreparedToPlay() const { return m_prepared; }
    bool shouldAutoplay() const { return m_shouldAutoplay; }
    void setShouldAutoplay(bool on) { m_shouldAutoplay = on; }
    unsigned loadState() const { return m_loadState; }
    PlaybackState playbackState() const { return m_playbackState; }
    ScalingMode scalingMode() const { return m_scalingMode; }
    void setScalingMode(ScalingMode mode);

    // The widget that paints the current frame; owned by the player (deleted with it), to be
    // placed in a layout or parent by the caller.
    QWidget *view();
    PlayerView *playerView();
    // The current frame as shown: converted to the view's picture size, or the stream's size
    // without a view (null before the first frame).
    QImage currentImage() const { return m_image; }
    // The stream's picture size (the current image is converted to the size it is shown at).
    QSize naturalSize() const { return m_naturalSize; }
    // Frames shown since prepareToPlay; whether the sound goes to a device.
    qint64 framesShown() const { return m_framesShown; }
    // The stream plays sound and has no pictures: none yet, or they stopped for the stall time
    // while the sound went on (until a picture is shown).
    bool isSoundOnly() const { return m_soundOnly; }
    bool hasAudioOutput() const { return m_audioOutput; }
    // The steps of the last opening that became ready to play.
    OpeningTimes openingTimes() const { return m_openingTimes; }
    // The last error, as FFmpeg describes it (empty when none).
    QString errorString() const { return m_error; }
    // The object the notifications carry.
    QVariant notificationObject() const;

signals:
    void loadStateChanged(unsigned state);
    void playbackStateChanged(int state);
    void playbackDidFinish(int reason);
    void preparedToPlayChanged(bool prepared);
    // The first picture is on screen, or the first after a spell of sound alone.
    void firstFrameShown();
    // The stream plays and has only sound, from its start or since its pictures stopped while its
    // sound went on: no picture is coming to end a loading state.
    void soundOnly();
    void frameShown(const QImage &image);

private:
    friend class Engine;
    void teardown();
    void setLoadState(unsigned state);
    void setPlaybackState(PlaybackState state);
    void startPlaying();
    // Called on the main thread by the engine of generation `gen`.
    void onPrepared(quint64 gen, bool hasAudio);
    void onLoadState(quint64 gen, unsigned state);
    void onFrame(quint64 gen, const QImage &image, double aspect, QSize source);
    void onSoundOnly(quint64 gen);
    void sendDisplayBox();
    void onFinished(quint64 gen, FinishReason reason, const QString &error);

    QString m_url;
    PlayerOptions m_options;
    std::unique_ptr<SyncClock> m_audioClock;
    std::unique_ptr<AudioRing> m_ring;
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<Engine> m_engine;
    quint64 m_generation = 0;
    QPointer<PlayerView> m_view;
    QImage m_image;
    QSize m_naturalSize;
    double m_aspect = 0;
    bool m_prepared = false;
    bool m_wantPlay = false;
    bool m_holdPaused = false; // paused by the user before the stream was prepared
    bool m_shouldAutoplay = true;
    bool m_shutdown = false;
    bool m_audioOutput = false;
    bool m_stopped = false;
    unsigned m_loadState = LoadStateUnknown;
    PlaybackState m_playbackState = PlaybackState::Stopped;
    ScalingMode m_scalingMode = ScalingMode::AspectFit;
    qint64 m_framesShown = 0;
    bool m_soundOnly = false;
    OpeningTimes m_openingTimes;
    QString m_error;
};

} // namespace media
