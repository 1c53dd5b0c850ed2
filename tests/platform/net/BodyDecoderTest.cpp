// Compressed bodies decoded as their bytes come, cut at every point a socket read could cut them.
#include "platform/net/BodyDecoder.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// `data` compressed by zlib with `bits` (15 + 16: gzip, 15: zlib, -15: raw deflate).
QByteArray deflated(const QByteArray &data, int bits)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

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

} // namespace
