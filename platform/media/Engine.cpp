#include "platform/media/Engine.h"
#include "platform/media/FfmpegLog.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/PlaylistGuard.h"
#include "platform/media/QuickAck.h"

#include <QDebug>
#include <QMetaObject>
#include <QUrl>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace media {

namespace {

constexpr qsizetype kMaxQueuedBytes = 16 * 1024 * 1024;
constexpr int kMaxQueuedPackets = 1500;
constexpr double kStallAfter = 1.0;    // seconds without a new picture while playing
// While pictures are missing, sound read this recently plays on; and how often the presenter
// looks again at whether the sound or the stall goes on.
constexpr double kSoundGap = 0.5;
constexpr double kGapRecheck = 0.25;
// Seconds of sound read with no video stream seen: a stream of sound alone (an FLV stream
// announces its video only with its first packet, which comes with the first second of sound).
constexpr double kSoundOnlyAfter = 1.0;
constexpr double kRetryInterval = 0.5; // between openings of a dropped live stream
constexpr double kAudioCapacity = 0.3; // seconds of decoded sound kept ahead of the device
constexpr int kMaxShownSide = 8192;    // a picture is never converted larger than this
// The largest picture a stream may have, in either orientation: a larger one ends the stream
// before its frames are allocated (an 8000x8000 one costs most of a gigabyte).
constexpr int kMaxPictureLong = 4096;
constexpr int kMaxPictureShort = 2304;
constexpr int64_t kMaxPicturePixels = int64_t(kMaxPictureLong) * kMaxPictureShort;

bool pictureTooLarge(int width, int height)
{
    return std::max(width, height) > kMaxPictureLong || std::min(width, height) > kMaxPictureShort;
}

// The size error: a picture the player does not take, too large or not a size at all.
QString sizeError(int width, int height)
{
    if (pictureTooLarge(width, height))
        return QStringLiteral("video %1x%2 is larger than %3x%4").arg(width).arg(height).arg(kMaxPictureLong).arg(kMaxPictureShort);
    return QStringLiteral("video %1x%2 is not a picture size").arg(width).arg(height);
}

// Pictures a video decoder may refuse in a row, none given in between, before the stream ends:
// two key pictures, or as many pictures as a long group of pictures holds when none is marked.
constexpr int kMaxRefusedKeyPictures = 2;
constexpr int kMaxRefusedPictures = 300;

// Protocols that FFmpeg may open inside a stream protocol but never as the address itself: at the
// top they are a raw connection to any host and port.
constexpr const char *kNestedOnlyProtocols[] = {"tcp", "tls", "crypto", "httpproxy", "ffrtmpcrypt", "ffrtmphttp"};

// The protocol FFmpeg opens an address with, read as FFmpeg reads it (and the part before a '+').
QByteArray topLevelProtocol(const QByteArray &url)
{
    static const char schemeChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    const char *s = url.constData();
    const size_t len = std::strspn(s, schemeChars);
    const bool dosPath = len == 1 && s[1] == ':';
    if (dosPath || (s[len] != ':' && !(url.startsWith("subfile,") && std::strchr(s + len + 1, ':'))))
        return QByteArrayLiteral("file");
    return url.left(qsizetype(len));
}

bool nestedOnly(const QByteArray &protocol)
{
    const QByteArray outer = protocol.left(protocol.indexOf('+') < 0 ? protocol.size() : protocol.indexOf('+'));
    for (const char *p : kNestedOnlyProtocols)
        if (protocol == p || outer == p)
            return true;
    return false;
}

QString avError(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(std::max(0.0, s)); }

} // namespace

// Media timing reads the steady clock, not core::Scheduler: playback runs in real time even when
// a test drives the program on manual time.
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- SyncClock

void SyncClock::set(double pts, double now, int serial)
{
    std::lock_guard lock(m_mutex);
    m_pts = pts;
    m_at = now;
    m_serial = serial;
    if (m_paused)
        m_pausedValue = pts;
}

double SyncClock::get(double now, int serial) const
{
    std::lock_guard lock(m_mutex);
    if (std::isnan(m_pts) || serial != m_serial)
        return NAN;
    return m_paused ? m_pausedValue : m_pts + (now - m_at);
}

void SyncClock::setPaused(bool paused, double now)
{
    std::lock_guard lock(m_mutex);
    if (paused == m_paused)
        return;
    if (paused) {
        m_pausedValue = std::isnan(m_pts) ? NAN : m_pts + (now - m_at);
    } else if (!std::isnan(m_pausedValue)) {
        m_pts = m_pausedValue;
        m_at = now;
    }
    m_paused = paused;
}

void SyncClock::reset()
{
    std::lock_guard lock(m_mutex);
    m_pts = NAN;
    m_serial = -1;
    m_paused = false;
}

// ---- AudioRing

AudioRing::AudioRing(int bytesPerSecond, SyncClock &clock) : m_bytesPerSecond(bytesPerSecond), m_clock(clock)
{
    open(QIODevice::ReadOnly);
}

bool AudioRing::push(const char *data, qsizetype size, double pts, int serial)
{
    std::unique_lock lock(m_mutex);
    m_space.wait(lock, [&] { return m_aborted || m_bytes < qsizetype(kAudioCapacity * m_bytesPerSecond); });
    if (m_aborted)
        return false;
    m_chunks.push_back(Chunk{QByteArray(data, size), 0, pts, serial});
    m_bytes += size;
    return true;
}

void AudioRing::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    m_chunks.clear();
    m_bytes = 0;
    m_space.notify_all();
}

qsizetype AudioRing::queuedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

qint64 AudioRing::bytesAvailable() const { return queuedBytes() + QIODevice::bytesAvailable(); }

qint64 AudioRing::readData(char *data, qint64 maxSize)
{
    std::lock_guard lock(m_mutex);
    qint64 done = 0;
    double endPts = NAN;
    int serial = -1;
    while (done < maxSize && !m_chunks.empty()) {
        Chunk &c = m_chunks.front();
        const qint64 n = std::min<qint64>(maxSize - done, c.data.size() - c.offset);
        std::memcpy(data + done, c.data.constData() + c.offset, size_t(n));
        c.offset += n;
        done += n;
        endPts = c.pts + double(c.offset) / m_bytesPerSecond;
        serial = c.serial;
        if (c.offset == c.data.size())
            m_chunks.pop_front();
    }
    m_bytes -= done;
    if (done > 0) {
        m_clock.set(endPts - m_latency.load(), monotonicSeconds(), serial);
        m_space.notify_all();
    }
    // An empty buffer plays silence, so the device keeps pulling.
    std::memset(data + done, 0, size_t(maxSize - done));
    return maxSize;
}

// ---- PacketQueue

void Engine::PacketQueue::push(Item item)
{
    std::lock_guard lock(m_mutex);
    if (item.packet)
        m_bytes += item.packet->size;
    m_items.push_back(std::move(item));
    m_ready.notify_one();
}

bool Engine::PacketQueue::pop(Item &out, const std::atomic<Phase> &phase)
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [&] { return phase == Phase::Aborted || !m_items.empty(); });
    if (phase == Phase::Aborted)
        return false;
    out = std::move(m_items.front());
    m_items.pop_front();
    if (out.packet)
        m_bytes -= out.packet->size;
    popped.notify_all();
    return true;
}

qsizetype Engine::PacketQueue::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

int Engine::PacketQueue::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

void Engine::PacketQueue::wake()
{
    std::lock_guard lock(m_mutex);
    m_ready.notify_all();
    popped.notify_all();
}

void Engine::PacketQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
    m_bytes = 0;
}

// ---- Engine

Engine::Engine(Player *player, quint64 generation, const QString &url, const PlayerOptions &options, AudioRing *ring,
               AudioFormat audioFormat, SyncClock *audioClock)
    : m_player(player), m_target(player), m_generation(generation), m_url(url), m_options(options), m_ring(ring),
      m_audioFormat(audioFormat), m_audioClock(audioClock)
{
    const QString scheme = QUrl(url).scheme().toLower();
    m_network = scheme.size() > 1 && scheme != QLatin1String("file");
    m_live = m_network && (scheme.startsWith(QLatin1String("rtmp")) || scheme == QLatin1String("rtsp"));
}

Engine::~Engine()
{
    abort();
    for (std::thread *t : {&m_readThread, &m_videoThread, &m_audioThread, &m_presentThread})
        if (t->joinable())
            t->join();
    closeInput();
    m_videoQueue.clear();
    m_audioQueue.clear();
}

void Engine::start()
{
    m_readThread = std::thread([this] { readLoop(); });
    m_videoThread = std::thread([this] { videoLoop(); });
    m_audioThread = std::thread([this] { audioLoop(); });
    m_presentThread = std::thread([this] { presentLoop(); });
}

bool Engine::enter(Phase to)
{
    Phase from = m_phase.load();
    for (;;) {
        const bool allowed = from != Phase::Aborted &&
                             (to == Phase::Aborted || (to == Phase::Failed && from != Phase::Failed) ||
                              (to == Phase::Playing && from == Phase::Opening));
        if (!allowed)
            return false;
        if (m_phase.compare_exchange_weak(from, to))
            return true;
    }
}

void Engine::abort()
{
    enter(Phase::Aborted);
    if (m_ring)
        m_ring->abort();
    m_videoQueue.wake();
    m_audioQueue.wake();
    {
        std::lock_guard lock(m_pictureMutex);
        m_pictureCv.notify_all();
    }
    std::lock_guard lock(m_stateMutex);
    m_stateCv.notify_all();
}

void Engine::setDisplayBox(QSize pixels, ScalingMode mode)
{
    m_boxWidth = std::max(0, pixels.width());
    m_boxHeight = std::max(0, pixels.height());
    m_boxMode = int(mode);
}

void Engine::detach()
{
    std::lock_guard lock(m_postMutex);
    m_target = nullptr;
}

void Engine::setPaused(bool paused)
{
    // One lock at a time, here and at the end of the video in the presenter: taken one inside the
    // other in opposite orders, a pause given as the video ends deadlocks both.
    {
        std::lock_guard lock(m_stateMutex);
        m_paused = paused;
        if (m_audioClock)
            m_audioClock->setPaused(paused, monotonicSeconds());
        m_stateCv.notify_all();
        atLockPoint(LockPoint::PauseHoldsState);
    }
    std::lock_guard pictures(m_pictureMutex);
    m_pictureCv.notify_all();
}

void Engine::atLockPoint(LockPoint point)
{
    if (auto hook = lockPointHook.load())
        hook(point);
}

template <typename F>
void Engine::post(F &&f)
{
    // Under the lock, so that once detach() returns nothing more reaches the player: what was
    // posted before is dropped with the player, or by its generation check.
    std::lock_guard lock(m_postMutex);
    if (m_target)
        QMetaObject::invokeMethod(m_target, std::forward<F>(f), Qt::QueuedConnection);
}

int Engine::interruptCallback(void *opaque)
{
    auto *e = static_cast<Engine *>(opaque);
    if (e->m_quickAck) // the opening's reads, on the read thread
        e->m_quickAck->poke();
    return e->stopping() || monotonicSeconds() > e->m_deadline;
}

void Engine::setStalled(bool stalled)
{
    if (m_stalled.exchange(stalled) == stalled)
        return;
    Player *p = m_player;
    const quint64 gen = m_generation;
    const unsigned state = stalled ? LoadStateStalled : (LoadStatePlayable | LoadStatePlaythroughOK);
    post([p, gen, state] { p->onLoadState(gen, state); });
}

void Engine::fail(const QString &error)
{
    std::lock_guard lock(m_stateMutex);
    if (!enter(Phase::Failed))
        return;
    m_failure = error;
    m_stateCv.notify_all();
}

bool Engine::openInput(QString &error)
{
    if (m_url.trimmed().isEmpty()) {
        error = QStringLiteral("no stream address");
        return false;
    }
    const QByteArray protocol = topLevelProtocol(m_url.toUtf8());
    if (nestedOnly(protocol)) {
        error = QStringLiteral("not a stream protocol: ") + QString::fromUtf8(protocol);
        return false;
    }
    AVFormatContext *format = avformat_alloc_context();
    if (!format) {
        error = QStringLiteral("out of memory");
        return false;
    }
    format->interrupt_callback.callback = &Engine::interruptCallback;
    format->interrupt_callback.opaque = this;
    AVDictionary *opts = nullptr;
    // The address comes from the service: only what a live room needs may be opened.
    if (!m_options.protocolWhitelist.isEmpty())
        av_dict_set(&opts, "protocol_whitelist", m_options.protocolWhitelist.toUtf8().constData(), 0);
    if (m_network) {
        av_dict_set_int(&opts, "probesize", m_options.probeSize, 0);
        av_dict_set_int(&opts, "analyzeduration", int64_t(m_options.analyzeDuration * 1e6), 0);
        av_dict_set(&opts, "tcp_nodelay", "1", 0);
        const QString scheme = QUrl(m_url).scheme().toLower();
        if (m_options.reconnect && scheme.startsWith(QLatin1String("http"))) {
            av_dict_set(&opts, "reconnect", "1", 0);
            av_dict_set(&opts, "reconnect_streamed", "1", 0);
            av_dict_set_int(&opts, "reconnect_delay_max", int64_t(std::max(1.0, m_options.timeout)), 0);
        }
    }
    // The RTMP protocol always hands over FLV: named, the demuxer starts on the stream's header
    // instead of waiting for the first 2 KiB (several packets of sound) to guess the format.
    const AVInputFormat *known = protocol.startsWith("rtmp") ? av_find_input_format("flv") : nullptr;
    // RTMP over its own TCP connection (not tunnelled through HTTP) is acknowledged at once while
    // it opens (see QuickAck).
    std::optional<QuickAck> quickAck;
    if (protocol == "rtmp" || protocol == "rtmps" || protocol == "rtmpe")
        quickAck.emplace(quint16(QUrl(m_url).port(protocol == "rtmps" ? 443 : 1935)));
    m_quickAck = quickAck ? &*quickAck : nullptr;
    // Anything but RTMP may be or lead to a playlist: what it fetches is bounded. Each playlist
    // load is its own request, so that each passes the guard.
    if (!known) {
        m_guard = std::make_unique<PlaylistGuard>([this](double s) {
            std::unique_lock lock(m_stateMutex);
            return !m_stateCv.wait_for(lock, seconds(s), [&] { return aborted(); });
        });
        m_guard->install(format);
        av_dict_set(&opts, "http_persistent", "0", 0);
        av_dict_set(&opts, "max_reload", "3", 0);
    }
    int ret = avformat_open_input(&format, m_url.toUtf8().constData(), known, &opts);
    m_quickAck = nullptr;
    av_dict_free(&opts);
    if (ret < 0) { // the context is freed by the failed opening
        error = m_guard && !m_guard->error().isEmpty() ? m_guard->error() : avError(ret);
        m_guard.reset();
        return false;
    }
    m_format.reset(format);
    m_pending.clear();
    m_sizeStream = -1;
    m_openedAt = monotonicSeconds();
    // FFmpeg goes on past a refused playlist (a variant it cannot load): the refusal ends it.
    auto refusedByGuard = [&] {
        if (!m_guard || m_guard->error().isEmpty())
            return false;
        error = m_guard->error();
        closeInput();
        return true;
    };
    if (refusedByGuard())
        return false;
    // FLV announces its streams with their first packets and carries the decoders' parameters
    // (the H.264 and AAC headers) in them: probing has nothing to add but decoded pictures. A live
    // one plays as its packets come; a file's first packets are read here, so that its picture
    // size is checked before it is called ready.
    const bool flv = m_format->iformat && std::strcmp(m_format->iformat->name, "flv") == 0;
    if (flv && m_network) {
        ret = 0;
    } else if (flv) {
        ret = readFirstPackets(true, error) ? 0 : AVERROR_INVALIDDATA;
    } else {
        // Probing reads headers without decoding pictures (a decoder that meets a huge one
        // allocates its tables before its max_pixels refuses the frame), on one thread; then the
        // first picture's size is read from its parameter sets.
        std::vector<AVDictionary *> probe(m_format->nb_streams, nullptr);
        for (AVDictionary *&d : probe) {
            av_dict_set_int(&d, "max_pixels", kMaxPicturePixels, 0);
            av_dict_set(&d, "threads", "1", 0);
            av_dict_set(&d, "skip_frame", "all", 0);
        }
        ret = avformat_find_stream_info(m_format.get(), probe.data());
        for (AVDictionary *&d : probe)
            av_dict_free(&d);
        if (ret >= 0 && !aborted() && !readFirstPackets(false, error))
            ret = AVERROR_INVALIDDATA;
    }
    m_probedAt = monotonicSeconds();
    if (refusedByGuard())
        return false;
    if (ret < 0 || aborted()) {
        if (error.isEmpty())
            error = m_guard && !m_guard->error().isEmpty() ? m_guard->error() : avError(ret < 0 ? ret : AVERROR_EXIT);
        closeInput();
        return false;
    }
    m_videoIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    m_audioIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A live FLV stream may announce its video only with its first packet.
    const bool streamsMayAppear = m_format->ctx_flags & AVFMTCTX_NOHEADER;
    if (m_videoIndex < 0 && m_audioIndex < 0 && !streamsMayAppear) {
        error = QStringLiteral("no audio or video stream");
        closeInput();
        return false;
    }
    if (m_videoIndex >= 0) {
        const AVCodecParameters *video = m_format->streams[m_videoIndex]->codecpar;
        if (pictureTooLarge(video->width, video->height)) {
            error = sizeError(video->width, video->height);
            closeInput();
            return false;
        }
    }
    if (!m_live && m_format->pb && !(m_format->pb->seekable & AVIO_SEEKABLE_NORMAL) && m_network)
        m_live = true;
    m_videoConfigured = m_audioConfigured = false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        if (int(i) != m_videoIndex && int(i) != m_audioIndex)
            m_format->streams[i]->discard = AVDISCARD_ALL;
    if (m_guard)
        m_guard->setPlaying();
    return true;
}

bool Engine::readFirstPackets(bool untilAllStreams, QString &error)
{
    const int64_t maxBytes = m_format->probesize;
    const double maxSeconds = m_format->max_analyze_duration > 0 ? m_format->max_analyze_duration / 1e6 : 5.0;
    int64_t bytes = 0;
    double firstTime = NAN;
    bool videoChecked = false;
    for (;;) {
        PacketPtr pkt(av_packet_alloc());
        const int ret = av_read_frame(m_format.get(), pkt.get());
        if (aborted()) {
            error = avError(AVERROR_EXIT);
            return false;
        }
        if (ret < 0 && m_format->nb_streams == 0) {
            error = QStringLiteral("no audio or video stream");
            return false;
        }
        if (ret < 0) // the reading loop meets the end or the error again
            break;
        AVStream *st = m_format->streams[pkt->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (!pictureFits(pkt.get(), error))
                return false;
            videoChecked = true;
        }
        bytes += pkt->size;
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        const double at = ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(st->time_base);
        if (std::isnan(firstTime))
            firstTime = at;
        m_pending.push_back(std::move(pkt));
        bool hasVideo = false;
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            hasVideo |= m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const bool allCame = !untilAllStreams || !(m_format->ctx_flags & AVFMTCTX_NOHEADER);
        if ((allCame && (videoChecked || !hasVideo)) || bytes >= maxBytes || (at - firstTime) >= maxSeconds)
            break;
    }
    return true;
}

int Engine::readPacket(AVPacket *pkt)
{
    if (m_pending.empty())
        return av_read_frame(m_format.get(), pkt);
    av_packet_move_ref(pkt, m_pending.front().get());
    m_pending.pop_front();
    return 0;
}

bool Engine::pictureFits(const AVPacket *pkt, QString &error)
{
    const AVCodecParameters *par = m_format->streams[pkt->stream_index]->codecpar;
    if (pictureTooLarge(par->width, par->height)) {
        error = sizeError(par->width, par->height);
        return false;
    }
    size_t newSize = 0;
    const uint8_t *newExtradata = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &newSize);
    if (pkt->stream_index != m_sizeStream || newExtradata) {
        m_sizeStream = pkt->stream_index;
        m_sizeParser.reset(av_parser_init(par->codec_id));
        m_sizeContext.reset(avcodec_alloc_context3(nullptr));
        if (!m_sizeParser || !m_sizeContext || avcodec_parameters_to_context(m_sizeContext.get(), par) < 0) {
            m_sizeParser.reset(); // the decoder's own limit still holds
            return true;
        }
        m_sizeParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        if (newExtradata && newSize > 0 && newSize < (1u << 24)) {
            AVCodecContext *ctx = m_sizeContext.get();
            av_freep(&ctx->extradata);
            ctx->extradata_size = 0;
            ctx->extradata = static_cast<uint8_t *>(av_mallocz(newSize + AV_INPUT_BUFFER_PADDING_SIZE));
            if (ctx->extradata) {
                std::memcpy(ctx->extradata, newExtradata, newSize);
                ctx->extradata_size = int(newSize);
            }
        }
    }
    if (!m_sizeParser)
        return true;
    // Some parsers give the size in the parser (H.264, HEVC, MPEG-1/2, AV1), others set it on
    // the context when it has none (MPEG-4 Part 2): it starts each packet without one.
    AVCodecContext *ctx = m_sizeContext.get();
    ctx->width = ctx->height = ctx->coded_width = ctx->coded_height = 0;
    uint8_t *out = nullptr;
    int outSize = 0;
    av_parser_parse2(m_sizeParser.get(), ctx, &out, &outSize, pkt->data, pkt->size, pkt->pts, pkt->dts, pkt->pos);
    const int width = std::max({m_sizeParser->width, m_sizeParser->coded_width, ctx->width, ctx->coded_width});
    const int height = std::max({m_sizeParser->height, m_sizeParser->coded_height, ctx->height, ctx->coded_height});
    if (pictureTooLarge(width, height)) {
        error = sizeError(width, height);
        return false;
    }
    return true;
}

void Engine::noteSoundWithoutPictures(const AVPacket &pkt)
{
    const int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
    if (ts == AV_NOPTS_VALUE)
        return;
    const double at = ts * av_q2d(m_format->streams[pkt.stream_index]->time_base);
    if (std::isnan(m_firstSoundAt) || at < m_firstSoundAt) {
        m_firstSoundAt = at;
        return;
    }
    if (at - m_firstSoundAt < kSoundOnlyAfter)
        return;
    m_soundOnlyReported = true;
    Player *player = m_player;
    const quint64 gen = m_generation;
    post([player, gen] { player->onSoundOnly(gen); });
}

bool Engine::soundGoesOn(double now) const
{
    return now - m_lastSoundAt < kSoundGap || m_audioQueue.count() > 0 || (m_ring && m_ring->queuedBytes() > 0);
}

void Engine::closeInput()
{
    m_pending.clear();
    m_sizeParser.reset();
    m_sizeContext.reset();
    m_sizeStream = -1;
    m_format.reset();
    m_guard.reset(); // after the context: it closes the context's own input
    m_videoIndex = m_audioIndex = -1;
}

bool Engine::reopen()
{
    closeInput();
    const double giveUpAt = m_lastPacketAt + m_options.timeout;
    while (!aborted() && monotonicSeconds() < giveUpAt) {
        m_deadline = giveUpAt;
        QString error;
        if (openInput(error)) {
            ++m_serial;
            m_lastPacketAt = monotonicSeconds();
            return true;
        }
        std::unique_lock lock(m_stateMutex);
        m_stateCv.wait_for(lock, seconds(std::min(kRetryInterval, giveUpAt - monotonicSeconds())),
                           [&] { return aborted(); });
    }
    return false;
}

void Engine::sendConfig(int streamIndex, PacketQueue &queue)
{
    AVStream *st = m_format->streams[streamIndex];
    Item item;
    item.kind = Item::Config;
    item.params.reset(avcodec_parameters_alloc());
    avcodec_parameters_copy(item.params.get(), st->codecpar);
    item.timeBase = st->time_base;
    item.serial = m_serial;
    queue.push(std::move(item));
}

void Engine::readLoop()
{
    Player *player = m_player;
    const quint64 gen = m_generation;
    m_deadline = monotonicSeconds() + m_options.timeout;
    m_lastPacketAt = monotonicSeconds();
    m_startedAt = monotonicSeconds();
    QString error;
    FinishReason reason = FinishReason::PlaybackError;
    const bool opened = openInput(error);
    if (opened) {
        enter(Phase::Playing);
        const bool hasAudio = m_audioIndex >= 0 || (m_format->ctx_flags & AVFMTCTX_NOHEADER);
        post([player, gen, hasAudio] { player->onPrepared(gen, hasAudio); });
        PacketPtr pkt(av_packet_alloc());
        for (;;) {
            bool waited = false;
            {
                std::unique_lock lock(m_stateMutex);
                while (!stopping() && (m_videoQueue.bytes() + m_audioQueue.bytes() > kMaxQueuedBytes ||
                                       m_videoQueue.count() + m_audioQueue.count() > kMaxQueuedPackets)) {
                    m_stateCv.wait_for(lock, std::chrono::milliseconds(50));
                    waited = true;
                }
            }
            if (stopping())
                break;
            if (waited || m_paused)
                m_lastPacketAt = monotonicSeconds(); // full queues or a pause are no silence of the network
            m_deadline = monotonicSeconds() + m_options.timeout;
            const int ret = readPacket(pkt.get());
            if (stopping())
                break;
            if (ret < 0) {
                const bool eof = ret == AVERROR_EOF || (m_format->pb && avio_feof(m_format->pb));
                error = eof ? QString() : avError(ret);
                // A playlist over its bounds is no dropped connection: it ends the stream.
                if (m_guard && !m_guard->error().isEmpty()) {
                    error = m_guard->error();
                    break;
                }
                if (m_live && m_options.reconnect && reopen())
                    continue;
                reason = error.isEmpty() ? FinishReason::PlaybackEnded : FinishReason::PlaybackError;
                break;
            }
            m_lastPacketAt = monotonicSeconds();
            const int idx = pkt->stream_index;
            const AVMediaType type = m_format->streams[idx]->codecpar->codec_type;
            if (m_videoIndex < 0 && type == AVMEDIA_TYPE_VIDEO)
                m_videoIndex = idx;
            if (m_audioIndex < 0 && type == AVMEDIA_TYPE_AUDIO)
                m_audioIndex = idx;
            PacketQueue *queue = idx == m_videoIndex ? &m_videoQueue : idx == m_audioIndex ? &m_audioQueue : nullptr;
            if (!queue) {
                av_packet_unref(pkt.get());
                continue;
            }
            // A picture over the limit ends the stream before a decoder sees it.
            if (queue == &m_videoQueue && !pictureFits(pkt.get(), error)) {
                fail(error);
                break;
            }
            if (queue == &m_audioQueue) {
                m_lastSoundAt = monotonicSeconds();
                if (!m_soundOnlyReported && m_videoIndex < 0)
                    noteSoundWithoutPictures(*pkt);
            }
            // Decoders open on their stream's first packet, with what is known by then.
            bool &configured = queue == &m_videoQueue ? m_videoConfigured : m_audioConfigured;
            if (!configured) {
                sendConfig(idx, *queue);
                configured = true;
            }
            Item item;
            item.packet.reset(av_packet_alloc());
            av_packet_move_ref(item.packet.get(), pkt.get());
            item.serial = m_serial;
            queue->push(std::move(item));
        }
    }
    if (aborted())
        return;
    if (opened && m_phase != Phase::Failed) {
        // Play out what is queued, then report the end (a failed stream is not played out).
        for (PacketQueue *queue : {&m_videoQueue, &m_audioQueue}) {
            Item end;
            end.kind = Item::End;
            end.serial = m_serial;
            queue->push(std::move(end));
        }
        std::unique_lock lock(m_stateMutex);
        m_stateCv.wait(lock, [&] { return stopping() || (m_videoDrained && m_audioDrained); });
    }
    if (aborted())
        return;
    if (m_phase == Phase::Failed) {
        std::lock_guard lock(m_stateMutex);
        error = m_failure;
        reason = FinishReason::PlaybackError;
    }
    post([player, gen, reason, error] { player->onFinished(gen, reason, error); });
}

void Engine::decodeLoop(PacketQueue &queue, Decoder &d)
{
    FramePtr frame(av_frame_alloc());
    // Takes out what the decoder has (the frame handler may close the decoder); answers the
    // frames taken, and the decoder's error in `result` unless one is there already.
    auto drain = [&](int &result) {
        int frames = 0;
        while (d.ctx && !aborted()) {
            const int ret = avcodec_receive_frame(d.ctx.get(), frame.get());
            if (ret < 0) {
                if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && result >= 0)
                    result = ret;
                break;
            }
            ++frames;
            d.frame(frame.get());
        }
        return frames;
    };
    Item item;
    while (queue.pop(item, m_phase)) {
        switch (item.kind) {
        case Item::Config:
            d.ctx.reset();
            d.serial = item.serial;
            d.timeBase = item.timeBase;
            if (const AVCodec *codec = avcodec_find_decoder(item.params->codec_id)) {
                d.ctx.reset(avcodec_alloc_context3(codec));
                avcodec_parameters_to_context(d.ctx.get(), item.params.get());
                d.ctx->pkt_timebase = d.timeBase;
                if (!d.configure(d.ctx.get(), codec)) {
                    d.ctx.reset();
                } else if (const int ret = avcodec_open2(d.ctx.get(), codec, nullptr); ret < 0) {
                    qWarning("media: cannot open a decoder: %s", qPrintable(avError(ret)));
                    d.ctx.reset();
                }
            }
            break;
        case Item::Packet:
            if (d.ctx && item.serial == d.serial) {
                // A full decoder is drained first, then takes the packet again.
                int result = avcodec_send_packet(d.ctx.get(), item.packet.get());
                int frames = 0;
                if (result == AVERROR(EAGAIN)) {
                    result = 0;
                    frames += drain(result);
                    if (d.ctx) {
                        const int again = avcodec_send_packet(d.ctx.get(), item.packet.get());
                        if (result >= 0)
                            result = again;
                    }
                }
                frames += drain(result);
                if (d.ctx && d.afterPacket)
                    d.afterPacket(*item.packet, result, frames);
            }
            break;
        case Item::End:
            if (d.ctx) {
                int ignored = 0;
                avcodec_send_packet(d.ctx.get(), nullptr);
                drain(ignored);
                if (d.ctx)
                    avcodec_flush_buffers(d.ctx.get());
            }
            d.end();
            break;
        }
        item = Item();
    }
}

void Engine::videoLoop()
{
    Decoder d;
    auto deliver = [&](Picture pic) {
        std::unique_lock lock(m_pictureMutex);
        m_pictureCv.wait(lock, [&] { return aborted() || int(m_pictures.size()) < std::max(1, m_options.pictureQueueSize); });
        if (aborted())
            return;
        m_pictures.push_back(std::move(pic));
        m_pictureCv.notify_all();
    };
    // A picture whose size the player does not take ends the stream with the size error, however
    // FFmpeg learnt that size: its decoder refused it (max_pixels, or a size it calls invalid or
    // zero: FFmpeg's image check says which), or it shows in the context or the frame.
    auto refuseSize = [&](QSize size) {
        fail(sizeError(size.width(), size.height()));
        d.ctx.reset();
    };
    auto refuseTooLarge = [&](int width, int height) {
        if (!pictureTooLarge(width, height))
            return false;
        refuseSize(QSize(width, height));
        return true;
    };
    // Pictures the decoder refused since the last one it gave, and key pictures among them.
    int refusedInARow = 0;
    int refusedKeys = 0;
    d.configure = [&](AVCodecContext *ctx, const AVCodec *codec) {
        watchDecoder(ctx);
        refusedInARow = refusedKeys = 0;
        ctx->skip_loop_filter = AVDiscard(m_options.skipLoopFilter);
        ctx->skip_frame = AVDiscard(m_options.skipFrame);
        ctx->max_pixels = kMaxPicturePixels;
        // Frame threads hold pictures back; one thread shows each as soon as it is decoded.
        if (codec->id == AV_CODEC_ID_H264)
            ctx->thread_count = 1;
        return true;
    };
    d.frame = [&](AVFrame *frame) {
        if (refuseTooLarge(frame->width, frame->height)) {
            av_frame_unref(frame);
            return;
        }
        Picture pic;
        pic.frame.reset(av_frame_alloc());
        av_frame_move_ref(pic.frame.get(), frame);
        const AVFrame *f = pic.frame.get();
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        pic.pts = ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(d.timeBase);
        pic.serial = d.serial;
        const AVRational sar = f->sample_aspect_ratio;
        const double sarValue = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
        pic.aspect = f->height > 0 ? sarValue * f->width / f->height : 0;
        deliver(std::move(pic));
    };
    d.afterPacket = [&](const AVPacket &packet, int result, int frames) {
        const std::optional<QSize> refused = takeRefusedSize();
        if (refuseTooLarge(std::max(d.ctx->width, d.ctx->coded_width), std::max(d.ctx->height, d.ctx->coded_height)))
            return;
        if (frames > 0) {
            refusedInARow = refusedKeys = 0;
            return;
        }
        // The packet gave no picture: a size refused on the way is why.
        if (refused) {
            refuseSize(*refused);
            return;
        }
        if (result >= 0)
            return;
        // A decoder that refuses picture after picture, key pictures too, shows nothing: the
        // stream ends instead of playing on with no picture and no word.
        ++refusedInARow;
        if (packet.flags & AV_PKT_FLAG_KEY)
            ++refusedKeys;
        if (refusedKeys >= kMaxRefusedKeyPictures || refusedInARow >= kMaxRefusedPictures) {
            fail(QStringLiteral("video cannot be decoded: ") + avError(result));
            d.ctx.reset();
        }
    };
    d.end = [&] { deliver(Picture{}); };
    decodeLoop(m_videoQueue, d);
    watchDecoder(nullptr);
}

void Engine::audioLoop()
{
    Decoder d;
    SwrPtr swr;
    QByteArray out;
    const int outBytesPerSample = m_audioFormat.isFloat ? 4 : 2;
    const AVSampleFormat outFormat = m_audioFormat.isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    d.configure = [&](AVCodecContext *, const AVCodec *) {
        swr.reset();
        // Without a device there is nothing to hear: the packets are dropped undecoded.
        return m_ring != nullptr;
    };
    d.frame = [&](AVFrame *frame) {
        if (!swr) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, m_audioFormat.channels);
            AVChannelLayout inLayout;
            if (frame->ch_layout.nb_channels > 0)
                av_channel_layout_copy(&inLayout, &frame->ch_layout);
            else
                av_channel_layout_default(&inLayout, 2);
            SwrContext *raw = nullptr;
            swr_alloc_set_opts2(&raw, &outLayout, outFormat, m_audioFormat.sampleRate, &inLayout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            swr.reset(raw);
            if (!swr || swr_init(swr.get()) < 0) {
                qWarning("media: cannot convert the sound of this stream");
                swr.reset();
                av_frame_unref(frame);
                return;
            }
        }
        const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const double pts = ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(d.timeBase);
        const int maxOut = swr_get_out_samples(swr.get(), frame->nb_samples);
        out.resize(qsizetype(maxOut) * m_audioFormat.channels * outBytesPerSample);
        uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(out.data())};
        const int n = swr_convert(swr.get(), dst, maxOut, const_cast<const uint8_t **>(frame->extended_data),
                                  frame->nb_samples);
        av_frame_unref(frame);
        if (n > 0 && !std::isnan(pts))
            m_ring->push(out.constData(), qsizetype(n) * m_audioFormat.channels * outBytesPerSample, pts, d.serial);
    };
    d.end = [&] {
        // The end comes once the device has played what is queued.
        std::unique_lock lock(m_stateMutex);
        while (!aborted() && m_ring && m_ring->queuedBytes() > 0)
            m_stateCv.wait_for(lock, std::chrono::milliseconds(20));
        m_audioDrained = true;
        m_stateCv.notify_all();
    };
    decodeLoop(m_audioQueue, d);
}

void Engine::presentLoop()
{
    Player *player = m_player;
    const quint64 gen = m_generation;
    FrameConverter converter;
    int serial = -1;
    double anchorPts = 0, anchorAt = 0; // the monotonic clock: anchorPts was due at anchorAt
    double lastShownPts = NAN;
    double frameStep = 1.0 / 30;
    const double minStep = m_options.maxFps > 0 ? 1.0 / m_options.maxFps : 0;
    // The stream stalls when, playing, no new picture came for a while after one was shown: only
    // then does the picture really wait (a slow or bursty network with pictures in hand does not).
    // While its sound plays on, it plays sound alone instead, said as a stream of sound is.
    double lastPictureAt = NAN;
    enum class Gap { None, Stalled, SoundOnly } gap = Gap::None; // what was said of missing pictures
    auto say = [&](Gap now) {
        if (now == Gap::SoundOnly) {
            setStalled(false);
            post([player, gen] { player->onSoundOnly(gen); });
        } else {
            setStalled(true);
        }
        gap = now;
    };
    std::unique_lock lock(m_pictureMutex);
    while (!aborted()) {
        if (m_paused) {
            const double pausedAt = monotonicSeconds();
            m_pictureCv.wait(lock, [&] { return aborted() || !m_paused; });
            anchorAt += monotonicSeconds() - pausedAt;
            lastPictureAt += monotonicSeconds() - pausedAt;
            continue;
        }
        if (m_pictures.empty()) {
            if (std::isnan(lastPictureAt)) {
                m_pictureCv.wait(lock, [&] { return aborted() || !m_pictures.empty() || m_paused; });
            } else {
                const double lookAt = gap == Gap::None ? lastPictureAt + kStallAfter : monotonicSeconds() + kGapRecheck;
                m_pictureCv.wait_for(lock, seconds(lookAt - monotonicSeconds()),
                                     [&] { return aborted() || !m_pictures.empty() || m_paused; });
                const double now = monotonicSeconds();
                if (m_pictures.empty() && !m_paused && !aborted() && now >= lookAt) {
                    const Gap seen = soundGoesOn(now) ? Gap::SoundOnly : Gap::Stalled;
                    if (seen != gap) {
                        lock.unlock();
                        say(seen);
                        lock.lock();
                    }
                }
            }
            continue;
        }
        Picture &pic = m_pictures.front();
        if (!pic.frame) { // the end of the video
            m_pictures.pop_front();
            m_pictureCv.notify_all();
            lastPictureAt = NAN; // nothing more comes: no stall
            atLockPoint(LockPoint::VideoEndHoldsPicture);
            lock.unlock();
            {
                std::lock_guard state(m_stateMutex);
                m_videoDrained = true;
                m_stateCv.notify_all();
            }
            lock.lock();
            continue;
        }
        const double now = monotonicSeconds();
        if (std::isnan(pic.pts))
            pic.pts = std::isnan(lastShownPts) ? 0 : lastShownPts + frameStep;
        if (pic.serial != serial) {
            serial = pic.serial;
            anchorPts = pic.pts;
            anchorAt = now;
            lastShownPts = NAN;
        }
        double clock = m_audioClock ? m_audioClock->get(now, serial) : NAN;
        if (std::isnan(clock) || std::fabs(clock - pic.pts) > 5.0)
            clock = anchorPts + (now - anchorAt);
        double delay = pic.pts - clock;
        // A jump in the timestamps, or frames far behind after a stall: take up the pace from here.
        if (delay > 5.0 || delay < -0.5) {
            anchorPts = pic.pts;
            anchorAt = now;
            delay = 0;
        }
        if (delay > 0.001) {
            m_pictureCv.wait_for(lock, seconds(std::min(delay, 0.05)));
            continue;
        }
        Picture shown = std::move(pic);
        m_pictures.pop_front();
        m_pictureCv.notify_all();
        lastPictureAt = now;
        const bool show = std::isnan(lastShownPts) || shown.pts < lastShownPts ||
                          shown.pts - lastShownPts >= minStep - 0.004;
        if (!std::isnan(lastShownPts) && shown.pts > lastShownPts)
            frameStep = std::min(0.5, shown.pts - lastShownPts);
        lock.unlock();
        if (show) {
            const AVFrame *f = shown.frame.get();
            // Only frames that are shown are converted, once, to the size they are shown at.
            const QSize source(f->width, f->height);
            const QSize box(m_boxWidth.load(), m_boxHeight.load());
            QSize target;
            if (!box.isEmpty())
                target = pictureRectIn(QRectF(QPointF(0, 0), QSizeF(box)), shown.aspect, source,
                                       ScalingMode(m_boxMode.load()))
                             .size()
                             .toSize()
                             .boundedTo(QSize(kMaxShownSide, kMaxShownSide));
            const QImage image = converter.convert(f, target);
            if (!image.isNull()) {
                const double aspect = shown.aspect;
                post([player, gen, image, aspect, source] { player->onFrame(gen, image, aspect, source); });
            }
            lastShownPts = shown.pts;
        }
        shown.frame.reset();
        if (m_stalled)
            setStalled(false); // after the picture: the stall ends with a picture on screen
        gap = Gap::None;       // sound alone ends with the picture too (see Player::onFrame)
        lock.lock();
    }
}

} // namespace media
