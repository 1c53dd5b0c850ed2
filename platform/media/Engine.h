#pragma once
#include "platform/media/AvPointers.h"
#include "platform/media/Player.h"

#include <QIODevice>
#include <QMutex>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace media {

class PlaylistGuard;
class QuickAck;
double monotonicSeconds();

// A clock that runs from the last (pts, time) it was set to, frozen while paused.
class SyncClock {
public:
    void set(double pts, double now, int serial);
    // The clock's time now, or NaN when it was never set for `serial`.
    double get(double now, int serial) const;
    void setPaused(bool paused, double now);
    void reset();

private:
    mutable std::mutex m_mutex;
    double m_pts = NAN;
    double m_at = 0;
    int m_serial = -1;
    bool m_paused = false;
    double m_pausedValue = NAN;
};

// Pull-mode PCM source for QAudioSink, filled by the audio decoder thread. Each read moves the
// audio clock to the time of the sound that leaves the speaker next.
class AudioRing : public QIODevice {
public:
    AudioRing(int bytesPerSecond, SyncClock &clock);
    // Blocks while more than `capacitySeconds` of sound wait; false once aborted.
    bool push(const char *data, qsizetype size, double pts, int serial);
    void abort();
    qsizetype queuedBytes() const;
    void setLatency(double seconds) { m_latency = seconds; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Chunk {
        QByteArray data;
        qsizetype offset = 0;
        double pts = 0;
        int serial = 0;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_space;
    std::deque<Chunk> m_chunks;
    qsizetype m_bytes = 0;
    bool m_aborted = false;
    const int m_bytesPerSecond;
    std::atomic<double> m_latency{0.1};
    SyncClock &m_clock;
};

// One opening of a stream: a read thread (open, probe, demux, reconnect), a video decoder, an
// audio decoder and a presenter that times the frames; results go to the player on the main thread.
class Engine {
public:
    struct AudioFormat {
        int sampleRate = 0;
        int channels = 0;
        bool isFloat = false;
    };
    Engine(Player *player, quint64 generation, const QString &url, const PlayerOptions &options,
           AudioRing *ring, AudioFormat audioFormat, SyncClock *audioClock);
    ~Engine();
    void start();
    void setPaused(bool paused);
    // Wakes and ends every thread; the destructor joins them (on the reaper, never on the window's
    // thread: a thread may sit in a network call).
    void abort();
    // Nothing more is posted to the player after this returns.
    void detach();
    // The view's size in device pixels and its mode: frames are converted to the size they are
    // shown at. An empty box: the frames' own size.
    void setDisplayBox(QSize pixels, ScalingMode mode);

    // When the steps of the last opening ended (see Player::OpeningTimes).
    OpeningTimes openingTimes() const { return {m_startedAt, m_openedAt, m_probedAt}; }

    // Test seam, unset in the product. Called where a thread holds one of the two locks that a pause
    // and the end of the video both take, so a test can stop both threads there and show that their
    // lock order cannot deadlock: the window in which it could is too short to meet by chance.
    enum class LockPoint { PauseHoldsState, VideoEndHoldsPicture };
    static inline std::atomic<void (*)(LockPoint)> lockPointHook{nullptr};

private:
    // The engine's life, changed only by enter(), which holds the allowed steps:
    // Opening -> Playing (prepared) -> Failed (a decoder refused the stream) -> Aborted (the owner
    // ends it); Aborted may follow any phase and nothing follows it. Pause and stall are not phases:
    // the owner pauses any phase, and a stall is what the presenter reports while playing.
    enum class Phase { Opening, Playing, Failed, Aborted };
    bool enter(Phase to);
    bool aborted() const { return m_phase == Phase::Aborted; }
    bool stopping() const { return m_phase >= Phase::Failed; }

    struct Item {
        enum Kind { Packet, Config, End } kind = Packet;
        PacketPtr packet;
        ParamsPtr params;
        AVRational timeBase{1, 1000};
        int serial = 0;
    };
    class PacketQueue {
    public:
        void push(Item item);
        bool pop(Item &out, const std::atomic<Phase> &phase);
        qsizetype bytes() const;
        int count() const;
        void wake();
        void clear();
        std::condition_variable popped;

    private:
        mutable std::mutex m_mutex;
        std::condition_variable m_ready;
        std::deque<Item> m_items;
        qsizetype m_bytes = 0;
    };
    struct Picture {
        FramePtr frame; // null: the end of the video
        double pts = 0;
        int serial = 0;
        double aspect = 0;
    };

    static int interruptCallback(void *opaque);
    bool openInput(QString &error);
    // Reads the first packets of a stream, keeping them for playback, until a picture's size is
    // known (and, with `untilAllStreams`, every stream the header announced has come: FLV finds
    // its streams in its packets) or the probe's limits are reached. Decodes nothing.
    bool readFirstPackets(bool untilAllStreams, QString &error);
    // The next packet: those read while opening first.
    int readPacket(AVPacket *pkt);
    // Whether a video packet's picture fits, read from its parameter sets by FFmpeg's parser
    // before any frame is decoded; fills `error` when it does not.
    bool pictureFits(const AVPacket *pkt, QString &error);
    // Counts the sound read while no video stream is known, and tells the player once a stream
    // plays sound alone.
    void noteSoundWithoutPictures(const AVPacket &pkt);
    // Whether sound plays on while pictures are missing: sound was read a moment ago or waits to
    // be heard.
    bool soundGoesOn(double now) const;
    void closeInput();
    bool reopen();
    void sendConfig(int streamIndex, PacketQueue &queue);
    void setStalled(bool stalled);
    // Ends the stream with an error from a decoder thread: the reader stops and reports it.
    void fail(const QString &error);
    template <typename F> void post(F &&f);

    // One decoder thread's loop over its queue: opens the decoder on each Config, feeds it the
    // packets of the current opening and hands every decoded frame on; what differs between
    // sound and pictures is in the Decoder's parts.
    struct Decoder {
        CodecPtr ctx;
        AVRational timeBase{1, 1000};
        int serial = -1;
        std::function<bool(AVCodecContext *ctx, const AVCodec *codec)> configure; // false: leave it closed
        std::function<void(AVFrame *frame)> frame; // takes the frame's content
        // After each packet: FFmpeg's answer to it (the first error of sending or receiving, else
        // 0) and the frames it gave; may be unset.
        std::function<void(const AVPacket &packet, int result, int frames)> afterPacket;
        std::function<void()> end;                 // after the last frame of the stream
    };
    void decodeLoop(PacketQueue &queue, Decoder &decoder);

    void readLoop();
    void videoLoop();
    void audioLoop();
    void presentLoop();
    static void atLockPoint(LockPoint point);

    Player *const m_player;
    std::mutex m_postMutex;
    Player *m_target; // the player while attached, under m_postMutex
    const quint64 m_generation;
    const QString m_url;
    const PlayerOptions m_options;
    AudioRing *const m_ring;
    const AudioFormat m_audioFormat;
    SyncClock *const m_audioClock;
    bool m_network = false;
    bool m_live = false;
    QuickAck *m_quickAck = nullptr; // while an opening reads, on the read thread

    std::atomic<Phase> m_phase{Phase::Opening};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stalled{false};
    QString m_failure; // under m_stateMutex
    std::atomic<double> m_deadline{0};
    std::atomic<double> m_startedAt{0}, m_openedAt{0}, m_probedAt{0};
    std::atomic<double> m_lastPacketAt{0};
    std::atomic<double> m_lastSoundAt{0}; // when the reader last queued sound
    std::atomic<int> m_boxWidth{0}, m_boxHeight{0}, m_boxMode{int(ScalingMode::AspectFit)};

    FormatPtr m_format;
    std::unique_ptr<PlaylistGuard> m_guard; // what the opening fetches, while m_format is open
    std::deque<PacketPtr> m_pending; // read while opening, played first
    // The parser that reads the video's picture size, and a context holding the parameter sets it
    // starts from; made again for a new stream or new parameter sets.
    ParserPtr m_sizeParser;
    CodecPtr m_sizeContext;
    int m_sizeStream = -1;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    bool m_videoConfigured = false;
    bool m_audioConfigured = false;
    int m_serial = 0;
    double m_firstSoundAt = NAN; // stream time of the first sound read without pictures
    bool m_soundOnlyReported = false;

    PacketQueue m_videoQueue;
    PacketQueue m_audioQueue;

    std::mutex m_pictureMutex;
    std::condition_variable m_pictureCv;
    std::deque<Picture> m_pictures;

    std::mutex m_stateMutex; // pause, drain and abort waits
    std::condition_variable m_stateCv;
    bool m_videoDrained = false;
    bool m_audioDrained = false;

    std::thread m_readThread, m_videoThread, m_audioThread, m_presentThread;
};

} // namespace media
