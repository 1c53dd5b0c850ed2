/*
 * Reads an HTTP/1.x response incrementally. feed() drives a state machine from the status line
 * through the headers to one body framing, gathering each line across calls in m_line through
 * takeLine() and appending body bytes to the caller's buffer. When the blank line ends the head,
 * headEnded() chooses the framing, and feed() returns at once so the caller can look at the status
 * and headers before any body arrives. fail() moves to Failed and keeps the first failure kind;
 * endOfInput() must follow a close, either to end a close-framed body or to report truncation.
 */
#include "platform/net/HttpResponseParser.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace net {

namespace {

// True for the token characters allowed in a header name: digits, ASCII letters (OR with 0x20
// folds upper case onto lower case), and the listed symbols. strchr also matches the string's
// terminating NUL, so a zero byte is excluded explicitly.
bool isTokenChar(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit, and parseChunkSize rejects the size on that. 'A'
// and 'a' both give 10.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// Strips only spaces and tabs from both ends. An input that is all blanks gives an empty array.
QByteArray trimmedOws(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.mid(b, e - b);
}

} // namespace

// Joins repeated headers in the order they arrived. Two Content-Length lines "5" and "5" give "5,
// 5", which headEnded then splits and compares.
QByteArray HttpResponseParser::header(const QByteArray &name) const
{
    QByteArray out;
    bool found = false;
    for (const Header &h : m_headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            out += ", ";
        out += h.value;
        found = true;
    }
    // A header that is present with an empty value comes back empty but not null, so callers can
    // use isNull() alone to tell presence from absence.
    return found ? (out.isNull() ? QByteArray("") : out) : QByteArray();
}

// Records only the first failure; later calls leave the kind unchanged. The partial line is
// discarded.
void HttpResponseParser::fail(Failure failure, const QString &message)
{
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_failure = failure;
    m_error = message;
    m_line.clear();
}

// Consumes up to and including the first LF in this piece, or the whole piece when it holds none.
// The cap counts the CR and LF as well, added to what is already buffered, so with cap 2 only
// "\r\n" or a bare "\n" fits. On overflow the bytes still count as used but are not buffered.
qint64 HttpResponseParser::takeLine(const char *data, qint64 size, qint64 cap, bool *complete)
{
    const auto *nl = static_cast<const char *>(std::memchr(data, '\n', size_t(size)));
    const qint64 used = nl ? (nl - data) + 1 : size;
    *complete = false;
    if (m_line.size() + used > cap) {
        fail(Failure::Malformed, QStringLiteral("line too long"));
        return used;
    }
    // The LF is never stored, and a CR just before it is chopped below, so both CR LF and a bare
    // LF end a line, even when the CR and LF arrive in separate feeds.
    m_line.append(data, nl ? used - 1 : used);
    if (nl) {
        *complete = true;
        if (m_line.endsWith('\r'))
            m_line.chop(1);
    }
    return used;
}

// Loops until the input is used up, the response is done or failed, or a final head has just
// completed. The count it returns can be smaller than size: extra bytes after a Content-Length
// body are left to the caller.
qint64 HttpResponseParser::feed(const char *data, qint64 size, QByteArray &body)
{
    qint64 pos = 0;
    if (size > 0)
        m_anyInput = true;
    while (pos < size && m_state != State::Done && m_state != State::Failed) {
        const char *p = data + pos;
        const qint64 n = size - pos;
        bool complete = false;
        switch (m_state) {
        case State::StatusLine:
        case State::HeaderLine: {
            // The cap is whatever remains of kMaxHeadBytes across every head line read so far,
            // interim heads included.
            const qint64 used = takeLine(p, n, kMaxHeadBytes - m_headBytes, &complete);
            pos += used;
            m_headBytes += used;
            // In this state takeLine can only fail by overflowing its cap, so its message is
            // replaced with one about the whole head.
            if (failed()) {
                m_error = QStringLiteral("header section too large");
                return pos;
            }
            if (!complete) {
                // Bytes that cannot begin a status line fail at once, not at the end of the line.
                static const QByteArray kPrefix = "HTTP/1.";
                const qsizetype k = std::min(m_line.size(), kPrefix.size());
                // While the status line is still partial, it is compared with "HTTP/1." as far as
                // it goes: "HT" waits for more, "HTM" fails at once. A lone "\r" may begin a
                // tolerated empty line, so it is let through.
                if (m_state == State::StatusLine && m_line != "\r" && m_line.left(k) != kPrefix.left(k))
                    fail(Failure::Malformed, QStringLiteral("not an HTTP/1 status line"));
                break;
            }
            // The line is moved out so the next one starts empty.
            const QByteArray line = std::exchange(m_line, QByteArray());
            if (m_state == State::StatusLine) {
                // An empty line before the status line is tolerated.
                if (!line.isEmpty() && parseStatusLine(line))
                    m_state = State::HeaderLine;
            } else if (line.isEmpty()) {
                // For an interim head this resets to StatusLine and parsing continues in the same
                // call; only a final head returns here.
                headEnded();
                if (m_headComplete)
                    return pos;
            } else {
                parseHeaderLine(line);
            }
            break;
        }
        case State::Body:
        case State::ChunkData: {
            // Takes at most m_remaining bytes, so bytes that follow the body or chunk go to the
            // next state or stay unconsumed.
            const qint64 take = std::min(n, m_remaining);
            body.append(p, take);
            pos += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = m_state == State::Body ? State::Done : State::ChunkEnd;
            break;
        }
        // The body is framed by the close: everything fed counts as body until endOfInput().
        case State::UntilClose:
            body.append(p, n);
            pos += n;
            break;
        case State::ChunkSize:
            pos += takeLine(p, n, kMaxChunkLine, &complete);
            if (complete)
                parseChunkSize(std::exchange(m_line, QByteArray()));
            break;
        case State::ChunkEnd:
            // Only the CR LF that ends the chunk's data may follow it.
            pos += takeLine(p, n, 2, &complete);
            if (complete) {
                if (!std::exchange(m_line, QByteArray()).isEmpty())
                    fail(Failure::Malformed, QStringLiteral("chunk longer than its size"));
                else
                    m_state = State::ChunkSize;
            } else if (failed()) {
                // More than two bytes without an LF means the chunk data ran past its declared
                // size, so takeLine's overflow message is replaced.
                m_error = QStringLiteral("chunk longer than its size");
            }
            break;
        // Trailer lines are checked only against their byte budget and then thrown away. The first
        // empty line ends the response.
        case State::Trailer: {
            const qint64 used = takeLine(p, n, kMaxHeadBytes - m_trailerBytes, &complete);
            pos += used;
            m_trailerBytes += used;
            if (failed())
                m_error = QStringLiteral("trailer section too large");
            else if (complete && std::exchange(m_line, QByteArray()).isEmpty())
                m_state = State::Done;
            break;
        }
        case State::Done:
        case State::Failed:
            break;
        }
    }
    return pos;
}

// Checks fixed positions. In "HTTP/1.1 200 OK" the minor version is at index 7 and a space at 8.
// The code sits at 9..11 with a first digit that is not zero, followed by the end or a space. On a
// 12-byte line mid(13) is empty, so the reason is empty.
bool HttpResponseParser::parseStatusLine(const QByteArray &line)
{
    // HTTP/1.x SP 3DIGIT [SP reason]
    const bool ok = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) && line[8] == ' ' &&
                    isDigit(line[9]) && line[9] != '0' && isDigit(line[10]) && isDigit(line[11]) &&
                    (line.size() == 12 || line[12] == ' ');
    if (!ok) {
        fail(Failure::Malformed, QStringLiteral("not an HTTP/1 status line"));
        return false;
    }
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    m_reason = trimmedOws(line.mid(13));
    return true;
}

// Rejects any control byte except tab, and DEL, anywhere in the line. A line that begins with a
// space or tab is a folded continuation and is appended to the previous value after one space.
// Otherwise the name before the first colon must be non-empty and made only of token characters.
bool HttpResponseParser::parseHeaderLine(const QByteArray &line)
{
    for (char c : line) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            fail(Failure::Malformed, QStringLiteral("control character in a header"));
            return false;
        }
    }
    if (line[0] == ' ' || line[0] == '\t') {
        // A folded line continues the header before it.
        if (m_headers.isEmpty()) {
            fail(Failure::Malformed, QStringLiteral("malformed header"));
            return false;
        }
        m_headers.last().value += ' ' + trimmedOws(line);
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenChar)) {
        fail(Failure::Malformed, QStringLiteral("malformed header"));
        return false;
    }
    // The count bound applies only to new headers. Folded lines are limited by the head byte
    // budget instead.
    if (m_headers.size() >= kMaxHeaderCount) {
        fail(Failure::Malformed, QStringLiteral("too many headers"));
        return false;
    }
    // The name keeps its case; header() compares names without regard to case.
    m_headers.append(Header{line.left(colon), trimmedOws(line.mid(colon + 1))});
    return true;
}

// The checks run in order: interim statuses, then statuses and requests that carry no body, then
// Transfer-Encoding, which wins over Content-Length, and finally framing by the close.
void HttpResponseParser::headEnded()
{
    // For 100 and 103 the headers are dropped but m_headBytes is not reset, so the one budget
    // covers every interim head as well.
    if (m_status == 100 || m_status == 103) {
        // Interim: the response itself follows, within the same head budget.
        m_status = 0;
        m_reason.clear();
        m_headers.clear();
        m_state = State::StatusLine;
        return;
    }
    // A HEAD request, any status below 200, 204 and 304 end with no body, whatever their headers
    // say.
    if (m_bodyless || m_status < 200 || m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
        m_state = State::Done;
        m_headComplete = true;
        return;
    }
    if (const QByteArray te = header("Transfer-Encoding"); !te.isNull()) {
        // The last coding frames the body; a body whose last coding is not chunked runs to the close.
        const QByteArray last = trimmedOws(te.mid(te.lastIndexOf(',') + 1)).toLower();
        // "gzip, chunked" frames as chunked; "chunked, gzip" runs to the close.
        m_framing = last == "chunked" ? Framing::Chunked : Framing::UntilClose;
        m_state = m_framing == Framing::Chunked ? State::ChunkSize : State::UntilClose;
        m_headComplete = true;
        return;
    }
    // A list such as "10, 10", whether sent in one line or joined from two headers, passes only
    // when every member is equal; "10, 11" fails. At most 18 digits keeps toLongLong inside
    // qint64.
    if (const QByteArray cl = header("Content-Length"); !cl.isNull()) {
        qint64 length = -1;
        for (const QByteArray &part : cl.split(',')) {
            const QByteArray digits = trimmedOws(part);
            if (digits.isEmpty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), isDigit)) {
                fail(Failure::Malformed, QStringLiteral("invalid Content-Length"));
                return;
            }
            const qint64 value = digits.toLongLong();
            if (length >= 0 && value != length) {
                fail(Failure::Malformed, QStringLiteral("conflicting Content-Length"));
                return;
            }
            length = value;
        }
        m_framing = Framing::Length;
        m_length = m_remaining = length;
        // A zero length finishes at once without entering Body.
        m_state = length == 0 ? State::Done : State::Body;
        m_headComplete = true;
        return;
    }
    m_framing = Framing::UntilClose;
    m_state = State::UntilClose;
    m_headComplete = true;
}

// Chunk extensions after ';' are ignored, so "1a;name=x" gives a size of 26. A size of 0 is the
// last chunk and leads into the trailer section.
bool HttpResponseParser::parseChunkSize(const QByteArray &line)
{
    qsizetype end = line.indexOf(';');
    const QByteArray digits = trimmedOws(end < 0 ? line : line.left(end));
    qint64 size = 0;
    // 15 hex digits stay well inside qint64.
    bool ok = !digits.isEmpty() && digits.size() <= 15;
    for (char c : digits) {
        const int v = hexValue(c);
        if (v < 0) {
            ok = false;
            break;
        }
        size = size * 16 + v;
    }
    if (!ok) {
        fail(Failure::Malformed, QStringLiteral("invalid chunk size"));
        return false;
    }
    m_remaining = size;
    m_state = size == 0 ? State::Trailer : State::ChunkData;
    return true;
}

// Only a close-framed body ends normally here. Any other unfinished state, including a
// Content-Length body still short of its length, fails as Truncated, and the message says whether
// any byte arrived at all.
void HttpResponseParser::endOfInput()
{
    switch (m_state) {
    case State::UntilClose:
        m_state = State::Done;
        break;
    case State::Done:
    case State::Failed:
        break;
    default:
        fail(Failure::Truncated, m_anyInput ? QStringLiteral("connection closed before the response was complete")
                                            : QStringLiteral("connection closed"));
        break;
    }
}

} // namespace net
