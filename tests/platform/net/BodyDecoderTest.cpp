// Compressed bodies decoded as their bytes come, cut at every point a socket read could cut them.
#include "platform/net/BodyDecoder.h"

#include "tests/support/EndlessHttpServer.h"
#include "tests/support/LoopbackWeb.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

using testsupport::deflated;

struct DecodeOutcome {
    bool ok = false;
    bool complete = false;
    QByteArray out;
};

// Feeds `body` in two reads cut at `cut`, decoding after each, then ends it.
DecodeOutcome decodeSplit(const QByteArray &body, qsizetype cut)
{
    net::BodyDecoder d;
    DecodeOutcome o;
    o.ok = true;
    d.feed(QByteArrayView(body).first(cut));
    o.ok = d.decode(o.out, 1 << 20, false);
    d.feed(QByteArrayView(body).sliced(cut));
    o.ok = o.ok && d.decode(o.out, 1 << 20, false);
    o.ok = o.ok && d.decode(o.out, 1 << 20, true);
    o.complete = d.complete();
    return o;
}

TEST(BodyDecoder, EveryFormDecodesWhereverItsReadsAreCut)
{
    const QByteArray a = "first member " + QByteArray(300, 'a');
    const QByteArray b = "second member " + QByteArray(200, 'b');
    const QByteArray ab = a + b;
    const QByteArray gzipA = deflated(a, 15 + 16);
    const QByteArray zlibAb = deflated(ab, 15);
    const QByteArray rawAb = deflated(ab, -15);
    struct Case {
        const char *what;
        QByteArray body;
        QByteArray decoded;
        bool complete;
    };
    const Case cases[] = {
        {"gzip", deflated(ab, 15 + 16), ab, true},
        {"two gzip members", gzipA + deflated(b, 15 + 16), ab, true},
        {"gzip and trailing bytes", deflated(ab, 15 + 16) + "\r\n\0junk", ab, true},
        {"gzip and a trailing 0x1f", gzipA + "\x1f", a, true},
        {"zlib", zlibAb, ab, true},
        {"zlib and trailing bytes", zlibAb + "junk", ab, true},
        {"raw deflate", rawAb, ab, true},
        {"one raw byte", deflated("", -15), "", true},
        // A stored block whose unused header bits make its first bytes a zlib header.
        {"raw deflate that reads as zlib", QByteArray("\x78\x01\x00\xfe\xff" "A" "\x03\x00", 8), "A", true},
        {"gzip cut short", deflated(ab, 15 + 16).chopped(6), {}, false},
        {"zlib cut short", zlibAb.chopped(5), {}, false},
        {"raw deflate cut short", rawAb.chopped(3), {}, false},
    };
    for (const Case &c : cases) {
        for (qsizetype cut = 0; cut <= c.body.size(); ++cut) {
            const DecodeOutcome o = decodeSplit(c.body, cut);
            ASSERT_TRUE(o.ok) << c.what << " cut at " << cut;
            ASSERT_EQ(o.complete, c.complete) << c.what << " cut at " << cut;
            if (c.complete)
                ASSERT_EQ(o.out, c.decoded) << c.what << " cut at " << cut;
            else
                ASSERT_TRUE(ab.startsWith(o.out)) << c.what << " cut at " << cut;
        }
    }
}

// Every byte a read of its own, as a slow peer sends it.
TEST(BodyDecoder, OneByteReadsDecodeEveryForm)
{
    const QByteArray data = QByteArray(5000, 'q') + "end";
    for (const int bits : {15 + 16, 15, -15}) {
        const QByteArray body = deflated(data, bits);
        net::BodyDecoder d;
        QByteArray out;
        for (const char c : body) {
            d.feed(QByteArrayView(&c, 1));
            ASSERT_TRUE(d.decode(out, 1 << 20, false)) << bits;
        }
        ASSERT_TRUE(d.decode(out, 1 << 20, true)) << bits;
        EXPECT_TRUE(d.complete()) << bits;
        EXPECT_EQ(out, data) << bits;
    }
}

TEST(BodyDecoder, BytesThatDoNotDecodeFail)
{
    const QByteArray gzipHead("\x1f\x8b\x08\x00\0\0\0\0\0\x03", 10);
    for (const QByteArray &body : {gzipHead + "\xff\xff\xff\xff", QByteArray("\x78\x9c\xff\xff\xff\xff", 6),
                                   QByteArray("\xff\xff\xff\xff", 4)}) {
        net::BodyDecoder d;
        QByteArray out;
        d.feed(body);
        EXPECT_FALSE(d.decode(out, 1 << 20, true)) << body.toHex().toStdString();
    }
}

// A bomb is decoded no further than the room given: the rest waits in its compressed form.
TEST(BodyDecoder, DecodesNoFurtherThanItsRoom)
{
    const QByteArray bomb = deflated(QByteArray(16 << 20, '\0'), 15);
    net::BodyDecoder d;
    d.feed(bomb);
    QByteArray out;
    ASSERT_TRUE(d.decode(out, 4096, true));
    EXPECT_EQ(out.size(), 4096);
    EXPECT_FALSE(d.done());
    qint64 total = out.size();
    while (!d.done()) {
        out.clear();
        ASSERT_TRUE(d.decode(out, 1 << 20, true));
        ASSERT_LE(out.size(), 1 << 20);
        ASSERT_TRUE(out.size() > 0 || d.done());
        total += out.size();
    }
    EXPECT_EQ(total, 16 << 20);
    EXPECT_TRUE(d.complete());
}

// Input that yields nothing, in every shape a server can send it, fails once the dry limit has
// passed, fed as the network feeds it; until then the decoder holds what waits and at most the
// dry limit more. One byte out starts the count afresh: a body that yields now and then goes on.
TEST(BodyDecoder, InputThatYieldsNothingFailsAtTheDryLimit)
{
    using Compressed = testsupport::EndlessHttpServer::Compressed;
    const auto bodyOf = [](Compressed shape, qint64 size) {
        const auto s = testsupport::EndlessHttpServer::shapeOf(shape);
        return (s.prefix + s.unit.repeated(size / s.unit.size() + 1)).left(size);
    };
    const struct {
        const char *what;
        QByteArray body;
        bool fails;
    } cases[] = {
        {"empty deflate blocks", bodyOf(Compressed::EmptyDeflateBlocks, 1 << 20), true},
        {"raw empty deflate blocks", bodyOf(Compressed::EmptyDeflateBlocks, 1 << 20).mid(2), true},
        {"an endless gzip name", bodyOf(Compressed::EndlessGzipName, 1 << 20), true},
        {"empty gzip members", bodyOf(Compressed::EmptyGzipMembers, 1 << 20), true},
        {"a byte per 32 KiB", bodyOf(Compressed::Trickle, 1 << 20), false},
    };
    for (const auto &c : cases) {
        for (const qsizetype piece : {1 << 12, 1 << 16}) {
            net::BodyDecoder d;
            QByteArray out;
            bool ok = true;
            qint64 fed = 0;
            for (; ok && fed < c.body.size(); fed += piece) {
                d.feed(QByteArrayView(c.body).sliced(fed, std::min<qint64>(piece, c.body.size() - fed)));
                ok = d.decode(out, 1 << 16, false);
                ASSERT_LE(d.kept(), d.pending() + net::BodyDecoder::kMaxDry) << c.what;
            }
            EXPECT_EQ(ok, !c.fails) << c.what << " in pieces of " << piece;
            if (c.fails) {
                EXPECT_GT(fed, net::BodyDecoder::kMaxDry) << c.what;
                EXPECT_LE(fed, net::BodyDecoder::kMaxDry + 2 * piece) << c.what;
                EXPECT_EQ(d.kept(), 0) << c.what;
            } else {
                EXPECT_EQ(out, QByteArray((c.body.size() - 10) / 32771, 'x')) << c.what;
            }
        }
    }
}

} // namespace
