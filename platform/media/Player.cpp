/*
 * Plays one URL through a background Engine and turns the engine's callbacks into player state,
 * signals and NotificationCenter posts. prepareToPlay builds the audio path (clock, ring, sink)
 * only when the default device accepts a format, then creates and starts an engine tagged with a
 * new generation. Every on* handler drops calls whose generation is not the current one, and
 * teardown bumps the generation and hands the engine, ring and clock to the Reaper. play, pause
 * and stop combine m_wantPlay, m_holdPaused and m_prepared so a request made while the stream
 * opens takes effect in onPrepared.
 */
#include "platform/media/Player.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Engine.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/PlayerView.h"
#include "platform/media/Reaper.h"
#include "platform/core/NotificationCenter.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QDebug>
#include <QMediaDevices>

namespace media {

Player::Player(const QString &url, const PlayerOptions &options, QObject *parent)
    : QObject(parent), m_url(url), m_options(options)
{
    installFfmpegLog();
    // The sound follows the session's output volume (volume keys, the player's swipe).
    connect(&AudioSession::shared(), &AudioSession::outputVolumeChanged, this, [this](float volume) {
        // A sink exists only from a successful audio setup in prepareToPlay until teardown; a
        // newly made sink takes the current volume at creation.
        if (m_sink)
            m_sink->setVolume(volume);
    });
}

Player::~Player()
{
    teardown();
    // m_view is a QPointer, so data() is null if the widget was deleted elsewhere; otherwise the
    // view is deleted here even when a caller parented it.
    delete m_view.data();
}

// The player's address as an integer, so observers can compare a notification's object with a
// player they hold.
QVariant Player::notificationObject() const { return QVariant::fromValue(quintptr(this)); }

QWidget *Player::view() { return playerView(); }

PlayerView *Player::playerView()
{
    if (!m_view) {
        // Created on first use; a frame that arrived earlier is shown at once from what onFrame
        // stored.
        m_view = new PlayerView;
        m_view->setScalingMode(m_scalingMode);
        if (!m_image.isNull())
            m_view->setImage(m_image, m_aspect, m_naturalSize);
        // Connected before the first send so later resizes and mode changes also reach a running
        // engine.
        connect(m_view, &PlayerView::displayBoxChanged, this, &Player::sendDisplayBox);
        sendDisplayBox();
    }
    return m_view;
}

void Player::sendDisplayBox()
{
    // Without a view the engine gets an empty QSize together with the scaling mode.
    if (m_engine)
        m_engine->setDisplayBox(m_view ? m_view->displayBox() : QSize(), m_scalingMode);
}

void Player::setScalingMode(ScalingMode mode)
{
    // Kept for a view created later; an existing view emits displayBoxChanged, which forwards the
    // mode to the engine.
    m_scalingMode = mode;
    if (m_view)
        m_view->setScalingMode(mode);
}

void Player::prepareToPlay()
{
    // Does nothing while an engine exists or after shutdown.
    if (m_shutdown || m_engine)
        return;
    m_stopped = false;
    m_prepared = false;
    m_framesShown = 0;
    m_soundOnly = false;
    m_holdPaused = false;
    m_error.clear();
    // Callbacks from any earlier engine now fail the generation check.
    ++m_generation;

    AudioRing *ring = nullptr;
    Engine::AudioFormat format;
    m_audioOutput = false;
    if (m_options.audio) {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull()) {
            QAudioFormat f = device.preferredFormat();
            // Only float or 16-bit integer, mono or stereo, is used: a device preferring 32-bit
            // integer with 6 channels at 44100 Hz is asked for Int16, 2 channels, 44100 Hz.
            if (f.sampleFormat() != QAudioFormat::Float)
                f.setSampleFormat(QAudioFormat::Int16);
            if (f.channelCount() < 1 || f.channelCount() > 2)
                f.setChannelCount(2);
            if (f.sampleRate() <= 0)
                f.setSampleRate(48000);
            // An unsupported format leaves the engine with a null ring and clock, and
            // hasAudioOutput false.
            if (device.isFormatSupported(f)) {
                format.sampleRate = f.sampleRate();
                format.channels = f.channelCount();
                format.isFloat = f.sampleFormat() == QAudioFormat::Float;
                m_audioClock = std::make_unique<SyncClock>();
                // One second of audio: 48000 Hz stereo Int16 is 4 bytes per frame, giving 192000
                // bytes.
                m_ring = std::make_unique<AudioRing>(f.bytesPerFrame() * f.sampleRate(), *m_audioClock);
                m_sink = std::make_unique<QAudioSink>(device, f);
                m_sink->setVolume(AudioSession::shared().outputVolume());
                ring = m_ring.get();
                m_audioOutput = true;
            }
        }
    }
    m_engine = std::make_unique<Engine>(this, m_generation, m_url, m_options, ring, format, m_audioClock.get());
    sendDisplayBox();
    m_engine->start();
}

void Player::play()
{
    if (m_shutdown)
        return;
    // Recorded so onPrepared starts playback even with autoplay off.
    m_wantPlay = true;
    m_holdPaused = false;
    // Before any engine or after a stop, play prepares anew and playback starts from onPrepared.
    if (m_stopped || !m_engine) {
        prepareToPlay();
        return;
    }
    // While the stream still opens, the wish is only recorded.
    if (m_prepared)
        startPlaying();
}

void Player::startPlaying()
{
    if (m_playbackState == PlaybackState::Playing)
        return;
    m_engine->setPaused(false);
    if (m_sink) {
        // pause suspends the sink, so it is resumed; a stopped sink starts reading from the ring.
        if (m_sink->state() == QAudio::SuspendedState)
            m_sink->resume();
        else if (m_sink->state() == QAudio::StoppedState) {
            m_sink->start(m_ring.get());
            // Latency in seconds: a 19200-byte buffer at 192000 bytes per second gives 0.1.
            m_ring->setLatency(double(m_sink->bufferSize()) / m_sink->format().bytesForDuration(1000000));
        }
    }
    setPlaybackState(PlaybackState::Playing);
}

void Player::pause()
{
    m_wantPlay = false;
    // A pause while the stream opens is kept: it cancels the autoplay.
    if (m_engine && !m_prepared) {
        m_holdPaused = true;
        m_engine->setPaused(true);
    }
    // Before preparation the pause was recorded above and nothing else changes.
    if (!m_engine || !m_prepared || m_playbackState != PlaybackState::Playing)
        return;
    m_engine->setPaused(true);
    if (m_sink && m_sink->state() != QAudio::StoppedState)
        m_sink->suspend();
    setPlaybackState(PlaybackState::Paused);
}

void Player::stop()
{
    if (m_shutdown)
        return;
    // Only a stop that ended a live engine reports a UserExited finish.
    const bool active = m_engine != nullptr;
    teardown();
    m_stopped = true;
    m_wantPlay = false;
    setPlaybackState(PlaybackState::Stopped);
    if (active) {
        emit playbackDidFinish(int(FinishReason::UserExited));
        core::NotificationCenter::shared().post(kPlaybackDidFinishNotification, notificationObject(),
                                                {{kPlaybackDidFinishReasonKey, int(FinishReason::UserExited)}});
    }
}

void Player::shutdown()
{
    teardown();
    m_shutdown = true;
    m_wantPlay = false;
    // Set directly, bypassing setPlaybackState, so no signal or notification is sent.
    m_playbackState = PlaybackState::Stopped;
}

void Player::teardown()
{
    ++m_generation; // whatever the old engine still posted is dropped
    // The sink is stopped before the ring it reads from is released.
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    if (m_engine) {
        m_engine->detach();
        m_engine->abort();
        // Joining may wait on a network call that no interrupt reaches: the reaper does it.
        Engine *engine = m_engine.release();
        AudioRing *ring = m_ring.release();
        SyncClock *clock = m_audioClock.release();
        // Inside the reaper's task the engine is deleted before the ring and clock it was given.
        Reaper::shared().retire([engine, ring, clock] {
            delete engine;
            if (ring)
                ring->deleteLater(); // a QObject of the main thread
            delete clock;
        });
    }
    // When an engine was present these were already released and the resets do nothing.
    m_ring.reset();
    m_audioClock.reset();
    m_prepared = false;
    m_soundOnly = false;
}

void Player::setLoadState(unsigned state)
{
    // A repeated state is not reported again.
    if (state == m_loadState)
        return;
    m_loadState = state;
    emit loadStateChanged(state);
    core::NotificationCenter::shared().post(kLoadStateDidChangeNotification, notificationObject());
}

void Player::setPlaybackState(PlaybackState state)
{
    // A repeated state is not reported again.
    if (state == m_playbackState)
        return;
    m_playbackState = state;
    emit playbackStateChanged(int(state));
    core::NotificationCenter::shared().post(kPlaybackStateDidChangeNotification, notificationObject());
}

void Player::onPrepared(quint64 gen, bool)
{
    if (gen != m_generation)
        return;
    m_prepared = true;
    // A matching generation means the engine of that generation is still held, so m_engine is not
    // null.
    m_openingTimes = m_engine->openingTimes();
    emit preparedToPlayChanged(true);
    core::NotificationCenter::shared().post(kIsPreparedToPlayDidChangeNotification, notificationObject());
    // Playable and playthrough together, reported as 3.
    setLoadState(LoadStatePlayable | LoadStatePlaythroughOK);
    // A pause during opening overrides both autoplay and play().
    if (m_holdPaused) {
        m_engine->setPaused(true);
        setPlaybackState(PlaybackState::Paused);
    } else if (m_shouldAutoplay || m_wantPlay) {
        startPlaying();
    }
}

void Player::onLoadState(quint64 gen, unsigned state)
{
    if (gen != m_generation)
        return;
    if (state == LoadStateStalled)
        m_soundOnly = false; // the sound waits too
    setLoadState(state);
}

void Player::onFrame(quint64 gen, const QImage &image, double aspect, QSize source)
{
    if (gen != m_generation)
        return;
    m_image = image;
    m_aspect = aspect;
    m_naturalSize = source;
    ++m_framesShown;
    const bool back = m_soundOnly; // pictures again after a spell of sound alone
    m_soundOnly = false;
    if (m_view)
        m_view->setImage(image, aspect, source);
    // The first frame after prepareToPlay reset the count, or the first after a sound-only spell.
    if (m_framesShown == 1 || back)
        emit firstFrameShown();
    emit frameShown(image);
}

void Player::onSoundOnly(quint64 gen)
{
    // Reported once per spell.
    if (gen != m_generation || m_soundOnly)
        return;
    m_soundOnly = true;
    emit soundOnly();
}

void Player::onFinished(quint64 gen, FinishReason reason, const QString &error)
{
    if (gen != m_generation)
        return;
    m_error = error;
    if (!error.isEmpty())
        qWarning("media: %s: %s", qPrintable(m_url), qPrintable(error));
    // Released and flagged stopped before anything is reported, so a handler that calls play()
    // prepares a fresh engine.
    teardown();
    m_stopped = true;
    m_wantPlay = false;
    // A stalled load state is kept through an error; otherwise it falls back to Unknown.
    if (reason == FinishReason::PlaybackError && m_loadState != LoadStateStalled)
        setLoadState(LoadStateUnknown);
    setPlaybackState(PlaybackState::Stopped);
    QVariantMap info{{kPlaybackDidFinishReasonKey, int(reason)}};
    if (!error.isEmpty())
        info.insert(kPlaybackDidFinishErrorKey, error);
    emit playbackDidFinish(int(reason));
    core::NotificationCenter::shared().post(kPlaybackDidFinishNotification, notificationObject(), info);
}

} // namespace media
