/*
 * Intercepts every input FFmpeg opens for one format context, limits or paces the opens, and wraps
 * each opened input in its own AVIOContext whose reads pass a playlist check. install swaps
 * io_open and io_close2 for static callbacks that reach the guard through s->opaque. open applies
 * the limits, calls the saved default opener and wraps the result. readWrapped classifies an input
 * by its first bytes and caps a playlist's bytes and "#EXTINF" lines. ioClose unwraps and hands
 * the inner input to the saved closer, while the context's own input is flagged custom I/O and
 * freed by closeInput.
 */
#include "platform/media/PlaylistGuard.h"

#include <chrono>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace media {

namespace {

// Read buffer of each wrapper.
constexpr int kGuardBufferSize = 32 * 1024;
constexpr char kPlaylistTag[] = "#EXTM3U";
constexpr char kSegmentTag[] = "#EXTINF";

double guardClock()
{
    // Steady clock in seconds; only differences between readings are used.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// One input read through the guard.
struct PlaylistGuard::Wrapped {
    PlaylistGuard *guard = nullptr;
    AVIOContext *inner = nullptr;
    // True for the context's own input, opened into s->pb.
    bool top = false;
    enum { Unknown, Playlist, Other } kind = Unknown;
    std::string head; // the first bytes, until the kind is known
    // Counted while the kind is Playlist or still Unknown.
    long long bytes = 0;
    int segments = 0;
    // -1 ignores the rest of a line that did not start with the tag.
    int match = 0; // characters of kSegmentTag matched at the start of the current line; -1: none
};

PlaylistGuard::PlaylistGuard(std::function<bool(double)> wait) : m_wait(std::move(wait)) {}

PlaylistGuard::~PlaylistGuard() { closeInput(); }

void PlaylistGuard::install(AVFormatContext *format)
{
    // Saved first, so the guard can delegate to them.
    m_defaultOpen = format->io_open;
    m_defaultClose = format->io_close2;
    // The static callbacks find the guard through opaque.
    format->opaque = this;
    format->io_open = &PlaylistGuard::ioOpen;
    format->io_close2 = &PlaylistGuard::ioClose;
}

void PlaylistGuard::closeInput()
{
    if (!m_top)
        return;
    // Read before the wrapper holding it is freed.
    AVIOContext *inner = static_cast<Wrapped *>(m_top->opaque)->inner;
    freeWrapper(m_top);
    m_top = nullptr;
    // Closed directly because the format context may already be closed.
    avio_close(inner);
}

void PlaylistGuard::freeWrapper(AVIOContext *pb)
{
    delete static_cast<Wrapped *>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

int PlaylistGuard::ioOpen(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options)
{
    return static_cast<PlaylistGuard *>(s->opaque)->open(s, pb, url, flags, options);
}

int PlaylistGuard::open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options)
{
    const std::string address(url ? url : "");
    if (!m_playing) {
        // A playlist naming itself: the first open counts 1, the self-reference 2, and the third
        // open exceeds 2 and fails with ELOOP.
        if (++m_opens[address] > kMaxOpensOfOneAddress) {
            m_error = QStringLiteral("a playlist refers to itself");
            return AVERROR(ELOOP);
        }
        if (++m_totalOpens > kMaxOpensWhileOpening) {
            m_error = QStringLiteral("playlists nest too deep");
            return AVERROR(ELOOP);
        }
    } else {
        double t = guardClock();
        for (auto it = m_lastOpen.begin(); it != m_lastOpen.end();)
            it = t - it->second >= kMinReopenInterval ? m_lastOpen.erase(it) : std::next(it);
        // The later of the two bounds applies: an address opened at 10.0 and asked again at 10.3
        // is due at 11.0, so it waits 0.7 s, or fails with AVERROR_EXIT if the wait is given up.
        double due = m_lastAnyOpen + kMinOpenInterval;
        if (auto it = m_lastOpen.find(address); it != m_lastOpen.end())
            due = std::max(due, it->second + kMinReopenInterval);
        if (due > t && !m_wait(due - t))
            return AVERROR_EXIT;
        // Re-read after the wait so the stamps record when the open happens.
        t = guardClock();
        m_lastOpen[address] = t;
        m_lastAnyOpen = t;
    }
    AVIOContext *inner = nullptr;
    const int ret = m_defaultOpen(s, &inner, url, flags, options);
    // A failed default open is returned unchanged, with no wrapper.
    if (ret < 0)
        return ret;
    auto *w = new Wrapped;
    w->guard = this;
    w->inner = inner;
    w->top = pb == &s->pb;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kGuardBufferSize));
    AVIOContext *outer = buffer ? avio_alloc_context(buffer, kGuardBufferSize, 0, w, &PlaylistGuard::readWrapped, nullptr,
                                                     &PlaylistGuard::seekWrapped)
                                : nullptr;
    // On allocation failure everything allocated here is freed and the inner input closed.
    if (!outer) {
        av_free(buffer);
        delete w;
        avio_close(inner);
        return AVERROR(ENOMEM);
    }
    // Copied so FFmpeg seeks through the wrapper as it would through the inner input.
    outer->seekable = inner->seekable;
    if (w->top) {
        // FFmpeg closes its own input with avio_close, which knows only its own kind: ours is
        // closed by the guard.
        s->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_top = outer;
    }
    *pb = outer;
    return 0;
}

int PlaylistGuard::ioClose(AVFormatContext *s, AVIOContext *pb)
{
    auto *g = static_cast<PlaylistGuard *>(s->opaque);
    // Inputs the guard did not wrap are recognised by their read callback.
    if (!pb || pb->read_packet != &PlaylistGuard::readWrapped)
        return g->m_defaultClose(s, pb);
    // Cleared so closeInput does not free this input a second time.
    if (pb == g->m_top)
        g->m_top = nullptr;
    AVIOContext *inner = static_cast<Wrapped *>(pb->opaque)->inner;
    freeWrapper(pb);
    return g->m_defaultClose(s, inner);
}

int PlaylistGuard::readWrapped(void *opaque, unsigned char *buf, int size)
{
    auto *w = static_cast<Wrapped *>(opaque);
    const int n = avio_read_partial(w->inner, buf, size);
    if (n <= 0)
        return n == 0 ? AVERROR_EOF : n;
    if (w->kind == Wrapped::Unknown) {
        // At most 8 bytes per read are kept; once 7 are known the input is Playlist if they are
        // "#EXTM3U", Other otherwise.
        w->head.append(reinterpret_cast<const char *>(buf), size_t(std::min<int>(n, int(sizeof kPlaylistTag))));
        if (w->head.size() >= sizeof kPlaylistTag - 1)
            w->kind = w->head.compare(0, sizeof kPlaylistTag - 1, kPlaylistTag) == 0 ? Wrapped::Playlist : Wrapped::Other;
    }
    // Inputs that are not playlists pass through uncounted.
    if (w->kind == Wrapped::Other)
        return n;
    w->bytes += n;
    for (int i = 0; i < n; ++i) {
        const char c = char(buf[i]);
        if (c == '\n' || c == '\r') {
            w->match = 0;
        } else if (w->match >= 0) {
            // Match state crosses read boundaries: "#EXT" at the end of one read and "INF" at the
            // start of the next still count as a segment.
            w->match = c == kSegmentTag[w->match] ? w->match + 1 : -1;
            if (w->match == int(sizeof kSegmentTag - 1)) {
                ++w->segments;
                w->match = -1;
            }
        }
    }
    if (w->bytes > kMaxPlaylistBytes || w->segments > kMaxPlaylistSegments) {
        w->guard->m_error = w->bytes > kMaxPlaylistBytes
                                ? QStringLiteral("playlist larger than %1 bytes").arg(kMaxPlaylistBytes)
                                : QStringLiteral("playlist of more than %1 segments").arg(kMaxPlaylistSegments);
        // The read fails and the reason stays in m_error.
        return AVERROR_INVALIDDATA;
    }
    return n;
}

int64_t PlaylistGuard::seekWrapped(void *opaque, int64_t offset, int whence)
{
    auto *w = static_cast<Wrapped *>(opaque);
    // Size queries go to the inner input, and AVSEEK_FORCE is stripped before seeking it.
    if (whence & AVSEEK_SIZE)
        return avio_size(w->inner);
    return avio_seek(w->inner, offset, whence & ~AVSEEK_FORCE);
}

} // namespace media
