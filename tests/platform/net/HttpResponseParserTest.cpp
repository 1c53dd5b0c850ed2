// The response parser over every framing, fed whole and a byte at a time: bodies, ends, and the
// bounds on the head, chunk lines and trailers.
#include "platform/net/HttpResponseParser.h"

#include <gtest/gtest.h>

namespace {

using net::HttpResponseParser;
using Failure = HttpResponseParser::Failure;
using Framing = HttpResponseParser::Framing;

// What one run reports once input stops: whether it finished, the failure kind, the status, the
// body collected and the framing chosen.
struct ParseOutcome {
    bool done = false;
    Failure failure = Failure::None;
    int status = 0;
    QByteArray body;
    Framing framing = Framing::None;
};

// Feeds `bytes` in pieces of `piece` bytes, then the end of input when `eof`. Checks on the way that
// no feed hands out more body than the bytes it was given, and that nothing of the body is handed
// out before the head is complete.
ParseOutcome run(const QByteArray &bytes, bool eof, qint64 piece)
{
    HttpResponseParser p;
    ParseOutcome o;
    qint64 pos = 0;
    // Feeding stops at done or failure, so bytes past the end of the response (EXTRA in the cases)
    // are never offered.
    while (pos < bytes.size() && !p.done() && !p.failed()) {
        const qint64 n = std::min<qint64>(piece, bytes.size() - pos);
        const bool hadHead = p.headComplete();
        const qint64 before = o.body.size();
        // feed may consume fewer bytes than offered, for instance stopping just after the head.
        // pos advances only by what was used, and the rest is offered again.
        const qint64 used = p.feed(bytes.constData() + pos, n, o.body);
        // A feed that used nothing would make this loop spin forever, so every call must make
        // progress.
        EXPECT_GT(used, 0);
        EXPECT_LE(used, n);
        // Body growth can never exceed the bytes consumed by that call.
        EXPECT_LE(o.body.size() - before, used);
        // hadHead is sampled before the call, so a feed that completes the head must not also hand
        // out body bytes in the same call.
        if (!hadHead) {
            EXPECT_EQ(o.body.size(), before) << "body bytes given out with the head";
        }
        pos += used;
    }
    // End of input is signalled only after all feeding. That is how a truncated body and an
    // until-close body are settled.
    if (eof)
        p.endOfInput();
    o.done = p.done();
    o.failure = p.failure();
    o.status = p.status();
    o.framing = p.framing();
    // failed() and failure() must agree whatever the outcome.
    EXPECT_EQ(p.failed(), p.failure() != Failure::None);
    return o;
}

// Builds count distinct "X-H<i>: v" lines, used to test the bound on the header count from both
// sides.
QByteArray headers(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "X-H" + QByteArray::number(i) + ": v\r\n";
    return out;
}

TEST(HttpResponseParser, FramingsEndsAndBounds)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // A single value as long as the whole head bound, so any head that carries it is over the
    // limit.
    const QByteArray hugeValue(HttpResponseParser::kMaxHeadBytes, 'v');
    const struct {
        const char *name;
        QByteArray bytes;
        bool eof;
        // done means the response ended by its own framing. A case with done false and failure
        // None, such as an unclosed until-close body, is still waiting for more input.
        bool done;
        Failure failure;
        QByteArray body;
        // 0 skips the status check, for input that never yields a status line.
        int status;
    } cases[] = {
        {"length", ok + "Content-Length: 5\r\n\r\nhelloEXTRA", false, true, Failure::None, "hello", 200},
        {"length, repeated equal", ok + "Content-Length: 5, 5\r\nContent-Length: 5\r\n\r\nhello", false, true,
         Failure::None, "hello", 200},
        {"length zero", ok + "Content-Length: 0\r\n\r\n", false, true, Failure::None, "", 200},
        {"length, bare LF lines", "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi", false, true, Failure::None, "hi", 200},
        {"length, body cut short", ok + "Content-Length: 10\r\n\r\nabc", true, false, Failure::Truncated, "abc", 200},
        {"length, conflicting", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false, false,
         Failure::Malformed, "", 200},
        {"length, negative", ok + "Content-Length: -1\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"length, overflowing", ok + "Content-Length: 99999999999999999999\r\n\r\n", false, false,
         Failure::Malformed, "", 200},
        {"chunked, extension and trailer",
         chunked + "5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\nEXTRA", false, true,
         Failure::None, "hello world", 200},
        {"chunked wins over length", ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
         false, true, Failure::None, "abcd", 200},
        {"chunked, cut in a chunk", chunked + "a\r\nabc", true, false, Failure::Truncated, "abc", 200},
        {"chunked, cut before the last chunk", chunked + "3\r\nabc\r\n", true, false, Failure::Truncated, "abc", 200},
        {"chunked, size not hex", chunked + "zz\r\nabc\r\n0\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"chunked, size empty", chunked + "\r\nabc\r\n0\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"chunked, size overflowing", chunked + "1000000000000000\r\n", false, false, Failure::Malformed, "", 200},
        {"chunked, data past its size", chunked + "3\r\nabcd\r\n0\r\n\r\n", false, false, Failure::Malformed, "abc",
         200},
        {"chunked, size line too long", chunked + "1;" + QByteArray(HttpResponseParser::kMaxChunkLine, 'x'), false,
         false, Failure::Malformed, "", 200},
        {"chunked, trailers too large",
         chunked + "0\r\nX-T: " + hugeValue + "\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"chunked, endless trailer", chunked + "0\r\n" + QByteArray(HttpResponseParser::kMaxHeadBytes + 10, 't'), false,
         false, Failure::Malformed, "", 200},
        {"until close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabc", true, true, Failure::None, "abc",
         200},
        {"until close, coding not chunked", ok + "Transfer-Encoding: gzip\r\n\r\nabc", true, true, Failure::None,
         "abc", 200},
        {"until close, not closed yet", "HTTP/1.0 200 OK\r\n\r\nabc", false, false, Failure::None, "abc", 200},
        {"interim 100 skipped", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 1\r\n\r\nx", false, true,
         Failure::None, "x", 200},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nEXTRA", false, true, Failure::None, "", 204},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, true, Failure::None, "",
         304},
        {"other 1xx is final, without body", "HTTP/1.1 199 Odd\r\n\r\n", false, true, Failure::None, "", 199},
        {"status without reason", "HTTP/1.1 404\r\nContent-Length: 1\r\n\r\nx", false, true, Failure::None, "x", 404},
        {"folded header", ok + "X-A: one\r\n two\r\nContent-Length: 1\r\n\r\nx", false, true, Failure::None, "x", 200},
        {"head too large", ok + "X-Big: " + hugeValue + "\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"endless head line", ok + QByteArray(HttpResponseParser::kMaxHeadBytes + 10, 'h'), false, false,
         Failure::Malformed, "", 200},
        {"too many headers", ok + headers(HttpResponseParser::kMaxHeaderCount + 1) + "\r\n", false, false,
         Failure::Malformed, "", 200},
        {"most headers allowed", ok + headers(HttpResponseParser::kMaxHeaderCount - 1) + "Content-Length: 0\r\n\r\n",
         false, true, Failure::None, "", 200},
        {"interim responses share the head bound",
         QByteArray("HTTP/1.1 100 Continue\r\nX: " + QByteArray(40000, 'a') + "\r\n\r\n").repeated(2) + ok +
             "\r\n",
         false, false, Failure::Malformed, "", 100},
        {"not HTTP", "<html><body>hi</body></html>\r\n", false, false, Failure::Malformed, "", 0},
        {"not HTTP, no line end", "<html><body>hi</body></html>", true, false, Failure::Malformed, "", 0},
        {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", false, false, Failure::Malformed, "", 0},
        {"header without colon", ok + "Broken header\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"header name with space", ok + "Bad Name: x\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"control byte in a header", ok + "X-A: a\x01" "b\r\n\r\n", false, false, Failure::Malformed, "", 200},
        {"closed before anything", "", true, false, Failure::Truncated, "", 0},
        {"closed in the head", ok + "Content-Le", true, false, Failure::Truncated, "", 200},
    };
    for (const auto &c : cases) {
        // Each case is fed whole (one piece of 2^30 bytes), then a byte at a time, then in 7-byte
        // pieces that cut lines, CR LF pairs and chunk sizes at odd points. All three must give
        // the same outcome.
        for (const qint64 piece : {qint64(1) << 30, qint64(1), qint64(7)}) {
            const ParseOutcome o = run(c.bytes, c.eof, piece);
            const std::string what = std::string(c.name) + " in pieces of " + std::to_string(piece);
            EXPECT_EQ(o.done, c.done) << what;
            EXPECT_EQ(int(o.failure), int(c.failure)) << what;
            EXPECT_EQ(o.body, c.body) << what;
            // The "interim responses share the head bound" case expects 100. The bound trips
            // across the two interim heads before the final 200 head is reached.
            if (c.status) {
                EXPECT_EQ(o.status, c.status) << what;
            }
        }
    }
}

TEST(HttpResponseParser, HeadersAndFramingAreReported)
{
    HttpResponseParser p;
    QByteArray body;
    const QByteArray head = "HTTP/1.1 302 Found\r\nlocation: /next\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
                            "X-Folded: one\r\n\ttwo\r\nContent-Length: 4\r\n\r\n";
    // This overload takes the whole buffer and returns how many bytes it used.
    const qint64 used = p.feed(head + "body", body);
    // The feed stops right after the head, so the caller sees it before any of the body.
    EXPECT_EQ(used, head.size());
    ASSERT_TRUE(p.headComplete());
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(p.status(), 302);
    EXPECT_EQ(p.reason(), "Found");
    EXPECT_EQ(p.header("Location"), "/next");
    // Header lookup ignores case, and repeated fields are joined with ", " in the order they
    // arrived.
    EXPECT_EQ(p.header("set-cookie"), "a=1, b=2");
    // A folded continuation line is joined to the value before it with one space, and its leading
    // tab is dropped.
    EXPECT_EQ(p.header("X-Folded"), "one two");
    EXPECT_TRUE(p.header("X-None").isNull());
    // Five distinct names: location, Set-Cookie (counted once for its two lines), X-Folded and
    // Content-Length.
    EXPECT_EQ(p.headers().size(), 5);
    EXPECT_EQ(p.framing(), Framing::Length);
    EXPECT_EQ(p.contentLength(), 4);
    // The remaining four bytes exactly fill Content-Length, so the response ends with this feed.
    EXPECT_EQ(p.feed(QByteArray("body"), body), 4);
    EXPECT_TRUE(p.done());
    EXPECT_EQ(body, "body");

    // The answer to a HEAD request has no body, whatever its headers say.
    HttpResponseParser head2(true);
    QByteArray none;
    // Passing true to the constructor marks the answer to a HEAD request. The head alone finishes
    // it, so framing stays None and contentLength reports -1 despite the header.
    head2.feed(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"), none);
    EXPECT_TRUE(head2.done());
    EXPECT_EQ(head2.framing(), Framing::None);
    EXPECT_EQ(head2.contentLength(), -1);
}

} // namespace
