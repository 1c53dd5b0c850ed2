#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

namespace net {

// Reads one HTTP/1.x response as its bytes arrive, with every part bounded: the status line and
// headers together (interim 100 responses included) to kMaxHeadBytes and kMaxHeaderCount, each
// chunk-size line to kMaxChunkLine, the trailers to kMaxHeadBytes (they are skipped). The body is
// framed by Transfer-Encoding: chunked, else by Content-Length, else by the end of the
// connection. Body bytes never outnumber the bytes fed, so a caller that feeds no more than it
// has room for never holds more body than that.
class HttpResponseParser {
public:
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxHeaderCount = 128;
    static constexpr qint64 kMaxChunkLine = 4 * 1024;

    enum class Framing { None, Length, Chunked, UntilClose };
    // Malformed: the bytes are not HTTP (or past a bound). Truncated: the connection ended before
    // the response did.
    enum class Failure { None, Malformed, Truncated };

    struct Header {
        QByteArray name;
        QByteArray value;
    };

    // `bodyless`: the request was HEAD, so no response to it has a body.
    explicit HttpResponseParser(bool bodyless = false) : m_bodyless(bodyless) {}

    // Takes bytes of the response and appends body bytes to `body`. Stops right after the head is
    // complete (so the caller can look at it before any body) and once done or failed; answers how
    // many bytes it used.
    qint64 feed(const char *data, qint64 size, QByteArray &body);
    qint64 feed(const QByteArray &data, QByteArray &body) { return feed(data.constData(), data.size(), body); }
    // The peer closed the connection: ends a body framed by the close; anything else unfinished
    // is truncated.
    void endOfInput();

    bool headComplete() const { return m_headComplete; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    Failure failure() const { return m_failure; }
    QString errorString() const { return m_error; }

    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    // In the order received; a name sent twice appears twice.
    const QList<Header> &headers() const { return m_headers; }
    // The values of every header of that name (any case), joined by ", "; null when none.
    QByteArray header(const QByteArray &name) const;
    Framing framing() const { return m_framing; }
    // The announced length; -1 when the body is not framed by Content-Length.
    qint64 contentLength() const { return m_framing == Framing::Length ? m_length : -1; }

private:
    enum class State { StatusLine, HeaderLine, Body, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Failed };

    // Collects one line across feeds; answers the bytes used and sets `complete` when the line
    // (without its CR LF) is in m_line. Fails once the line passes `cap`.
    qint64 takeLine(const char *data, qint64 size, qint64 cap, bool *complete);
    bool parseStatusLine(const QByteArray &line);
    bool parseHeaderLine(const QByteArray &line);
    void headEnded();
    bool parseChunkSize(const QByteArray &line);
    void fail(Failure failure, const QString &message);

    bool m_bodyless;
    State m_state = State::StatusLine;
    Failure m_failure = Failure::None;
    QString m_error;
    QByteArray m_line;
    qint64 m_headBytes = 0;    // head bytes so far, interim responses included
    qint64 m_trailerBytes = 0;
    bool m_anyInput = false;
    bool m_headComplete = false;
    int m_status = 0;
    QByteArray m_reason;
    QList<Header> m_headers;
    Framing m_framing = Framing::None;
    qint64 m_length = -1;
    qint64 m_remaining = 0; // of the Content-Length body or of the current chunk
};

} // namespace net
