/*
 * Runs nginx as an RTMP server and ffmpeg processes that publish to it, all as children, with
 * configuration and logs in a temporary folder owned by the object. start fills nginx.conf from
 * the template with a probed port and polls until nginx accepts connections. publishWith starts an
 * ffmpeg under a stream name and watches nginx's error log for that name's publish line.
 * Publishers live in a map keyed by stream name, or by "http:" plus the name for an ffmpeg serving
 * HTTP-FLV itself, and stop ends them all before nginx. FlvFile splits an FLV file into header and
 * tags so a test can change pictures and write it back.
 */
#include "tests/support/StreamServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

namespace testsupport {

StreamServer::StreamServer() = default;

StreamServer::~StreamServer() { stop(); }

bool StreamServer::start()
{
    stop();
    QFile tpl(QStringLiteral(VELMORA_SOURCE_DIR "/tools/streams/nginx.conf.in"));
    if (!tpl.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("no nginx template: ") + tpl.fileName();
        return false;
    }
    const QString conf = QString::fromUtf8(tpl.readAll());
    // Up to five tries: a port taken between the probe and nginx's bind costs one try, and the
    // next try probes a new port. During restart, m_keepPort makes every try use the old port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Take a free port from the system; nginx binds it a moment later (retried when taken).
        quint16 port = m_keepPort;
        if (!port) {
            QTcpServer probe;
            // A failed probe also uses up a try.
            if (!probe.listen(QHostAddress::LocalHost, 0))
                continue;
            port = probe.serverPort();
        }
        QString text = conf;
        // Every occurrence of @DIR@ and @PORT@ in the template is replaced.
        text.replace(QStringLiteral("@DIR@"), m_dir.path()).replace(QStringLiteral("@PORT@"), QString::number(port));
        QFile out(m_dir.filePath(QStringLiteral("nginx.conf")));
        // A config that cannot be written ends the loop and reaches the error below.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            break;
        out.write(text.toUtf8());
        out.close();

        m_nginx = std::make_unique<QProcess>();
        m_nginx->setProcessChannelMode(QProcess::MergedChannels);
        // nginx's own diagnostics go to error.log through -e; anything on its output channels is
        // appended to nginx.out.
        m_nginx->setStandardOutputFile(m_dir.filePath(QStringLiteral("nginx.out")), QIODevice::Append);
        m_nginx->start(programPath(QStringLiteral("nginx")),
                       {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), out.fileName(), QStringLiteral("-e"),
                        m_dir.filePath(QStringLiteral("error.log"))});
        if (!m_nginx->waitForStarted(kWaitCeilingMs)) {
            m_error = QStringLiteral("nginx did not start: ") + m_nginx->errorString();
            m_nginx.reset();
            return false;
        }
        // The check also ends as soon as nginx exits, so a failed bind does not wait out the whole
        // time; the state is tested again below to tell the two cases apart.
        const bool listening = waitUntil(
            [&] {
                if (m_nginx->state() != QProcess::Running)
                    return true;
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(200);
            });
        if (listening && m_nginx->state() == QProcess::Running) {
            m_port = port;
            return true;
        }
        // The failed nginx is stopped before the next try, so no nginx from an earlier try is left
        // running.
        stopProcess(*m_nginx);
        m_nginx.reset();
    }
    m_error = QStringLiteral("nginx did not listen: ") + log();
    return false;
}

void StreamServer::stopProcess(QProcess &p)
{
    // Sends SIGTERM so the process can end by itself; QProcess::kill follows after five seconds.
    if (p.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

void StreamServer::stop()
{
    // Publishers are stopped first, then nginx; m_port returns to 0, so url() has no port until
    // the next start.
    for (auto &[name, p] : m_publishers)
        stopProcess(*p);
    m_publishers.clear();
    if (m_nginx)
        stopProcess(*m_nginx);
    m_nginx.reset();
    m_port = 0;
}

bool StreamServer::restart()
{
    // The port is read before stop clears it, and m_keepPort is set only for this one start, so a
    // later start probes afresh. A server that never ran has port 0, and start then probes as
    // usual.
    const quint16 port = m_port;
    stop();
    m_keepPort = port;
    const bool ok = start();
    m_keepPort = 0;
    return ok;
}

bool StreamServer::isRunning() const { return m_nginx && m_nginx->state() == QProcess::Running; }

QString StreamServer::url(const QString &name) const
{
    return QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(m_port).arg(name);
}

QString StreamServer::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("error.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

int StreamServer::publishCount(const QString &name) const
{
    // Matches the exact name: the closing quote keeps "cam" from also counting "cam2".
    return int(log().count(QStringLiteral("publish: name='%1'").arg(name)));
}

bool StreamServer::publish(const QString &name, const QString &size, int fps)
{
    return publishWith(name, sourceArgs(size, fps));
}

bool StreamServer::publishSound(const QString &name)
{
    // Sound only, a 440 Hz sine encoded as AAC and paced at real time by -re.
    return publishWith(name, {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"),
                              QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k")});
}

bool StreamServer::publishFile(const QString &name, const QString &path)
{
    // -stream_loop -1 repeats the file without end, and -c copy sends its packets without
    // re-encoding.
    return publishWith(name, {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-re"), QStringLiteral("-stream_loop"),
                              QStringLiteral("-1"), QStringLiteral("-i"), path, QStringLiteral("-c"),
                              QStringLiteral("copy"), QStringLiteral("-strict"), QStringLiteral("-1"),
                              // A stream that stops goes on holding back the others for 10 s
                              // otherwise: sound without pictures is sent as it comes.
                              QStringLiteral("-max_interleave_delta"), QStringLiteral("100000")});
}

bool StreamServer::publishWith(const QString &name, const QStringList &args)
{
    if (!isRunning()) {
        m_error = QStringLiteral("nginx is not running");
        return false;
    }
    // Any publisher under this name is ended first, and the count is taken after that, so only a
    // publish line written for the new process ends the wait.
    stopPublisher(name);
    const int before = publishCount(name);
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(m_dir.filePath(QStringLiteral("ffmpeg-%1.log").arg(name)), QIODevice::Append);
    p->start(programPath(QStringLiteral("ffmpeg")),
             QStringList(args) << QStringLiteral("-f") << QStringLiteral("flv") << url(name));
    // On failure the process object is discarded here and never enters the map.
    if (!p->waitForStarted(kWaitCeilingMs)) {
        m_error = QStringLiteral("ffmpeg did not start: ") + p->errorString();
        return false;
    }
    QProcess *raw = p.get();
    // Stored before the wait so that stopPublisher can find it on failure; raw points at the
    // object the map entry owns.
    m_publishers[name] = std::move(p);
    // Ends when the log shows a new publish line or when ffmpeg exits; success also needs ffmpeg
    // still running.
    if (!waitUntil([&] { return publishCount(name) > before || raw->state() != QProcess::Running; }) ||
        raw->state() != QProcess::Running) {
        m_error = QStringLiteral("stream %1 was not published: ").arg(name) + log();
        stopPublisher(name);
        return false;
    }
    return true;
}

QStringList StreamServer::sourceArgs(const QString &size, int fps)
{
    // A generated test picture with a 440 Hz tone. -g and -keyint_min equal to fps, together with
    // -sc_threshold 0, put a key frame exactly once a second: fps 30 gives one every 30 frames and
    // none at scene cuts.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=%2").arg(size).arg(fps), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-tune"),
            QStringLiteral("zerolatency"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"),
            QString::number(fps), QStringLiteral("-keyint_min"), QString::number(fps), QStringLiteral("-sc_threshold"),
            QStringLiteral("0"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k")};
}

QString StreamServer::serveHttpFlv(const QString &name, const QString &size)
{
    // The "http:" prefix keeps this entry apart from an RTMP publisher of the same name in
    // m_publishers.
    const QString key = QStringLiteral("http:") + name;
    stopPublisher(key);
    quint16 port = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = QStringLiteral("no free port");
            return {};
        }
        port = probe.serverPort();
    }
    const QString address = QStringLiteral("http://127.0.0.1:%1/live/%2.flv").arg(port).arg(name);
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(m_dir.filePath(QStringLiteral("ffmpeg-http-%1.log").arg(name)), QIODevice::Append);
    // -listen 1 makes ffmpeg itself serve the FLV over HTTP at the address; the rate is fixed at
    // 30 fps.
    p->start(programPath(QStringLiteral("ffmpeg")), sourceArgs(size, 30) << QStringLiteral("-f") << QStringLiteral("flv")
                                                                         << QStringLiteral("-listen") << QStringLiteral("1")
                                                                         << address);
    if (!p->waitForStarted(kWaitCeilingMs)) {
        m_error = QStringLiteral("ffmpeg did not start: ") + p->errorString();
        return {};
    }
    QProcess *raw = p.get();
    m_publishers[key] = std::move(p);
    // Readiness is read from the kernel's socket table instead of by connecting, so no connection
    // reaches ffmpeg before the client's.
    if (!waitUntil([&] { return isListening(port) || raw->state() != QProcess::Running; }) ||
        raw->state() != QProcess::Running) {
        m_error = QStringLiteral("ffmpeg did not listen on %1").arg(port);
        stopPublisher(key);
        return {};
    }
    return address;
}

void StreamServer::stopPublisher(const QString &name)
{
    auto it = m_publishers.find(name);
    // An unknown name does nothing.
    if (it == m_publishers.end())
        return;
    stopProcess(*it->second);
    m_publishers.erase(it);
}

bool StreamServer::isPublishing(const QString &name) const
{
    auto it = m_publishers.find(name);
    return it != m_publishers.end() && it->second->state() == QProcess::Running;
}

bool StreamServer::makeMediaFile(const QString &path, double seconds, const QString &size)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Blocks for up to 60 s; -t limits the length and -y overwrites an existing file. Success
    // needs a normal exit with code 0.
    p.start(programPath(QStringLiteral("ffmpeg")),
            {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=%1:rate=30").arg(size), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
             QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"),
             QStringLiteral("30"), QStringLiteral("-c:a"), QStringLiteral("aac"), path});
    if (!p.waitForFinished(60000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool StreamServer::makePictureFile(const QString &path, const QString &codec, const QString &size, double seconds,
                                   double offset)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A plain teal picture at 10 fps in the given codec; -output_ts_offset shifts every timestamp
    // by offset seconds, and -strict -1 relaxes ffmpeg's standard-compliance checks. Blocks for up
    // to 120 s.
    p.start(programPath(QStringLiteral("ffmpeg")),
            {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=c=teal:size=%1:rate=10,format=yuv420p").arg(size), QStringLiteral("-t"),
             QString::number(seconds), QStringLiteral("-q:v"), QStringLiteral("31"), QStringLiteral("-c:v"), codec,
             QStringLiteral("-output_ts_offset"), QString::number(offset), QStringLiteral("-strict"), QStringLiteral("-1"),
             path});
    if (!p.waitForFinished(120000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool FlvFile::read(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray d = f.readAll();
    // The first 13 bytes are the file header together with the previous-tag size that follows it,
    // so tags start at 13.
    header = d.left(13);
    tags.clear();
    for (qsizetype i = 13; i + 11 <= d.size();) {
        // The tag's data size is in bytes 1..3, big-endian. For example, 00 01 00 gives 256, so
        // the tag with its 11-byte head spans 267 bytes, and the next tag starts 271 bytes on,
        // past the 4-byte size trailer, which is not kept.
        const qsizetype size = (qsizetype(uchar(d[i + 1])) << 16) | (qsizetype(uchar(d[i + 2])) << 8) | uchar(d[i + 3]);
        // A truncated tag fails the read and leaves the tags parsed so far in the list.
        if (i + 11 + size > d.size())
            return false;
        tags << d.mid(i, 11 + size);
        i += 11 + size + 4;
    }
    // Fewer than 11 trailing bytes end the loop without error; success needs the FLV signature and
    // at least one tag.
    return header.startsWith("FLV") && !tags.isEmpty();
}

bool FlvFile::write(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(header);
    for (const QByteArray &tag : tags) {
        f.write(tag);
        // Each tag is followed by its own length, big-endian, which is rebuilt here because read
        // drops it: a 267-byte tag is followed by 00 00 01 0B.
        const quint32 n = quint32(tag.size());
        const char size[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        f.write(size, 4);
    }
    return f.flush();
}

qint64 FlvFile::timestampMs(const QByteArray &tag)
{
    // Bytes 4..6 hold the low 24 bits and byte 7 holds the high 8 bits, so 00 03 E8 with 00 gives
    // 1000 ms.
    return (qint64(uchar(tag[7])) << 24) | (qint64(uchar(tag[4])) << 16) | (qint64(uchar(tag[5])) << 8) | uchar(tag[6]);
}

bool FlvFile::resizeSorensonPictures(QSize size, int keep)
{
    constexpr int kFlvCodecSorenson = 2;
    constexpr int kBody = 12; // the tag's 11-byte head and the codec byte
    // The picture header: start code (17 bits), version (5), time (8), size code (3; 1: 16-bit
    // width and height follow).
    constexpr int kSizeCodeBit = 30;
    // 17 + 5 + 8 = 30 bits come before the size code, and 30 + 3 = 33 before the width; the height
    // follows at bit 49.
    constexpr int kWidthBit = 33;
    auto bitsAt = [](const QByteArray &t, int bit, int count) {
        quint32 v = 0;
        // Bits are numbered from the picture header at byte 12, most significant bit of each byte
        // first.
        for (int i = 0; i < count; ++i, ++bit)
            v = (v << 1) | ((uchar(t[kBody + bit / 8]) >> (7 - bit % 8)) & 1);
        return v;
    };
    auto setBits = [](QByteArray &t, int bit, int count, quint32 v) {
        // Writes the value's highest bit first, so a 16-bit width lands most significant byte
        // first at the given bit.
        for (int i = count - 1; i >= 0; --i, ++bit) {
            const char mask = char(1 << (7 - bit % 8));
            char &b = t[kBody + bit / 8];
            b = ((v >> i) & 1) ? char(b | mask) : char(b & ~mask);
        }
    };
    int pictures = 0;
    for (QByteArray &t : tags) {
        // The low four bits of the first data byte name the codec; every other tag is left as it
        // is.
        if (type(t) != Video || (uchar(t[11]) & 0x0f) != kFlvCodecSorenson)
            continue;
        // Nine bytes are the least that hold the 65 bits up to the end of the height. A picture
        // with another start code or size code ends the whole call with false, and pictures
        // handled before it stay changed.
        if (t.size() < kBody + 9 || bitsAt(t, 0, 17) != 1 || bitsAt(t, kSizeCodeBit, 3) != 1)
            return false;
        // keep is the 0-based index of the one picture left at its own size; a negative keep
        // matches none, so every picture is resized.
        if (pictures++ == keep)
            continue;
        setBits(t, kWidthBit, 16, quint32(size.width()));
        setBits(t, kWidthBit + 16, 16, quint32(size.height()));
    }
    return pictures > 0;
}

void FlvFile::dropPictures(qint64 fromMs, qint64 toMs)
{
    // A half-open range on the tag timestamp: a picture at exactly toMs stays, and sound and
    // script tags are never removed.
    tags.removeIf([&](const QByteArray &t) {
        return type(t) == Video && timestampMs(t) >= fromMs && timestampMs(t) < toMs;
    });
}

bool isListening(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The port is written as four upper-case hex digits, as the kernel writes it: 8080 gives 1F90.
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // simplified() drops the leading spaces, so column 1 is the local address and column 3 the
        // state, and the heading line never matches. Only the IPv4 table is read.
        if (cols.size() > 3 && QString::fromLatin1(cols[1]) == local && cols[3] == "0A")
            return true;
    }
    return false;
}


} // namespace testsupport
