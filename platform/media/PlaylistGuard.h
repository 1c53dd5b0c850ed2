#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;

namespace media {

// Bounds what one opening of a stream may fetch through FFmpeg (its HLS demuxer above all): every
// open passes through it (AVFormatContext::io_open), and every input that is a playlist (it starts
// with "#EXTM3U", as FFmpeg reads one) is read under a size and segment cap.
//  - While the stream opens: the same address at most kMaxOpensOfOneAddress times (a playlist that
//    names itself, directly or through others, ends at once), and kMaxOpensWhileOpening in all
//    (variants, renditions and their first segments).
//  - Once it plays: the same address at most once per kMinReopenInterval, anything at most once per
//    kMinOpenInterval (a reload storm waits instead).
//  - A playlist: kMaxPlaylistBytes and kMaxPlaylistSegments ("#EXTINF" lines).
// Past a bound the open or the read fails with the reason in error().
class PlaylistGuard {
public:
    static constexpr int kMaxOpensOfOneAddress = 2;
    static constexpr int kMaxOpensWhileOpening = 64;
    static constexpr double kMinReopenInterval = 1.0;
    static constexpr double kMinOpenInterval = 0.05;
    static constexpr long long kMaxPlaylistBytes = 1 << 20;
    static constexpr int kMaxPlaylistSegments = 10000;

    // `wait(seconds)` sleeps unless the opening is given up (then answers false).
    explicit PlaylistGuard(std::function<bool(double)> wait);
    ~PlaylistGuard();
    PlaylistGuard(const PlaylistGuard &) = delete;
    PlaylistGuard &operator=(const PlaylistGuard &) = delete;

    // Before avformat_open_input: the context's opens and closes go through the guard. Its own
    // input is then the guard's to close (closeInput), after the context is closed or its opening
    // failed.
    void install(AVFormatContext *format);
    void setPlaying() { m_playing = true; }
    void closeInput();
    QString error() const { return m_error; }

private:
    struct Wrapped;
    static int ioOpen(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options);
    static int ioClose(AVFormatContext *s, AVIOContext *pb);
    static int readWrapped(void *opaque, unsigned char *buf, int size);
    static int64_t seekWrapped(void *opaque, int64_t offset, int whence);
    int open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options);
    static void freeWrapper(AVIOContext *pb);

    std::function<bool(double)> m_wait;
    int (*m_defaultOpen)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
    int (*m_defaultClose)(AVFormatContext *, AVIOContext *) = nullptr;
    std::map<std::string, int> m_opens;          // while opening
    std::map<std::string, double> m_lastOpen;    // while playing, pruned
    double m_lastAnyOpen = 0;
    int m_totalOpens = 0;
    bool m_playing = false;
    AVIOContext *m_top = nullptr; // the context's own input
    QString m_error;
};

} // namespace media
