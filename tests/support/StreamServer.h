#pragma once
#include <QByteArrayList>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace testsupport {

// Whether something listens on the loopback port (read from the kernel's table: a test connection
// would take the one viewer an ffmpeg server accepts).
bool isListening(quint16 port);

// An FLV file as its 13-byte header and its tags, each tag without the size that follows it: for
// streams that an encoder will not write (a picture header rewritten, pictures left out).
struct FlvFile {
    enum TagType { Sound = 8, Video = 9, Script = 18 };
    QByteArray header;
    QByteArrayList tags;

    bool read(const QString &path);
    bool write(const QString &path) const;
    static int type(const QByteArray &tag) { return uchar(tag[0]); }
    static qint64 timestampMs(const QByteArray &tag);
    // Rewrites the size in the header of every Sorenson H.263 picture (as FFmpeg's encoder writes a
    // size that is no standard one: 16-bit fields) to `size`, which no encoder makes, but picture
    // number `keep` (from 0), so that a relay that learns the size by decoding (ffmpeg) can; false
    // when a picture carries its size otherwise.
    bool resizeSorensonPictures(QSize size, int keep = -1);
    // Leaves out the pictures between `fromMs` (included) and `toMs`: the sound goes on alone.
    void dropPictures(qint64 fromMs, qint64 toMs);
};

// A private nginx-rtmp on a free loopback port (tools/streams/nginx.conf.in) in its own temporary
// folder, fed by ffmpeg publishers of generated pictures and sound. Every process is stopped by
// its process id.
class StreamServer {
public:
    StreamServer();
    ~StreamServer();
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    // Starts nginx; answers false (and fills error()) when it did not listen in time.
    bool start();
    // Stops every publisher, then nginx.
    void stop();
    // Stops everything, then starts nginx again on the same port (publish again after it).
    bool restart();
    bool isRunning() const;

    // Starts a publisher of testsrc2 + sine (H.264 + AAC, one key frame a second) on
    // live/<name> and waits until nginx reports it published.
    bool publish(const QString &name, const QString &size = QStringLiteral("320x240"), int fps = 30);
    // Publishes sound alone (sine, AAC) on live/<name>.
    bool publishSound(const QString &name);
    // Publishes a media file over and over, at its own pace, as it is (-c copy) on live/<name>.
    bool publishFile(const QString &name, const QString &path);
    // Stops the publisher of <name> (SIGTERM, so it unpublishes cleanly).
    void stopPublisher(const QString &name);
    bool isPublishing(const QString &name) const;

    quint16 port() const { return m_port; }
    QString url(const QString &name) const; // "rtmp://127.0.0.1:PORT/live/<name>"
    QString folder() const { return m_dir.path(); }
    QString log() const; // nginx's error log (publish and play lines)
    QString error() const { return m_error; }

    // Serves a live stream of testsrc2 + sine over HTTP-FLV from an ffmpeg of its own, listening on a
    // free loopback port for one viewer ("http://127.0.0.1:PORT/live/<name>.flv"); empty when it did
    // not listen. The stream starts when the viewer connects. Stopped with the publishers.
    QString serveHttpFlv(const QString &name, const QString &size = QStringLiteral("320x240"));

    // Writes a short media file (testsrc2 + sine, H.264 + AAC; the container follows the
    // extension) with ffmpeg. Answers false when ffmpeg failed.
    static bool makeMediaFile(const QString &path, double seconds, const QString &size = QStringLiteral("320x240"));
    // Writes `seconds` of a plain picture of `size` with the video encoder `codec` (FFmpeg's name:
    // "flv" for Sorenson H.263, "mpeg4", ...) at its lowest quality, starting `offset` seconds in:
    // the cheapest pictures of that size.
    static bool makePictureFile(const QString &path, const QString &codec, const QString &size, double seconds,
                                double offset = 0);

private:
    static void stopProcess(QProcess &p);
    int publishCount(const QString &name) const;
    bool publishWith(const QString &name, const QStringList &args);
    static QStringList sourceArgs(const QString &size, int fps);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_nginx;
    std::map<QString, std::unique_ptr<QProcess>> m_publishers;
    quint16 m_port = 0;
    quint16 m_keepPort = 0; // the port a restart listens on again
    QString m_error;
};

} // namespace testsupport
