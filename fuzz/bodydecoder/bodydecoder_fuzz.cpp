// The decoder of compressed bodies on outside bytes of any form, fed as the network feeds it. The
// first bytes pick how: a form's first bytes put before the rest (none, gzip's, zlib's), the size
// of the pieces and the room the reader makes, and a stretch of the input repeated, so a short
// input can be a long body of empty blocks, members or a name without end. Checked: no call
// decodes past its room, the decoder never keeps more than what waits plus its dry limit, the
// outcome does not depend on how the body was cut into pieces, and a body cut short (at a point
// the input picks) decodes to the start of what the whole decodes to.
#include "platform/net/BodyDecoder.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Past this much output a body is a bomb as far as the checks go: the rest is not decoded.
constexpr qint64 kOutputCap = 1 << 20;

// What one way of decoding gave. The buffers are kept from one input to the next, their room
// with them: the sanitizers map and unmap every large allocation afresh, which cost more than
// the decoding.
struct Outcome {
    bool ok = true;
    bool complete = false;
    bool capped = false; // stopped at the output cap
    QByteArray out;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Feeds `body` in pieces of `piece` bytes, decoding after each with `room`, then ends it; the
// output stops at `maxOut`, and at 4,096 rooms' worth (a room of a byte would take millions of
// calls to the cap).
void decodeInPieces(Outcome &o, const QByteArray &body, qsizetype piece, qint64 room, qint64 maxOut = kOutputCap)
{
    const qint64 cap = std::min({maxOut, kOutputCap, room * 4096});
    net::BodyDecoder d;
    o.ok = true;
    o.out.resize(0);
    const auto step = [&](bool ended) {
        const qsizetype was = o.out.size();
        const qint64 give = std::min(room, cap - was);
        o.ok = d.decode(o.out, give, ended) && o.ok;
        check(o.out.size() - was <= std::max<qint64>(give, 0));
        check(d.kept() <= d.pending() + net::BodyDecoder::kMaxDry);
        check(!d.done() || d.kept() == 0);
        return o.out.size() > was;
    };
    for (qsizetype at = 0; at < body.size() && o.ok; at += piece) {
        d.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
        step(false);
    }
    // The reader keeps making room until nothing more comes.
    while (o.ok && o.out.size() < cap && step(true)) {
    }
    o.capped = o.out.size() >= cap;
    o.complete = o.ok && !o.capped && d.complete();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    const QByteArray forms[] = {{}, QByteArray("\x1f\x8b\x08", 3), QByteArray("\x78\x9c", 2), {}};
    const QByteArray &form = forms[data[0] & 3];
    const qsizetype piece = 1 + (data[0] >> 2);      // 1 to 64
    const qint64 room = qint64(1) << (data[1] % 18); // 1 to 128 KiB
    const int repeats = data[2] * 1024;              // up to 261,120
    const QByteArray rest(reinterpret_cast<const char *>(data) + 6, qsizetype(size - 6));
    const qsizetype unitAt = rest.isEmpty() ? 0 : data[3] % rest.size();
    const qsizetype unitSize = std::min<qsizetype>(data[4], rest.size() - unitAt);
    static QByteArray body;
    body.resize(0);
    body += form;
    body += rest.left(unitAt);
    const QByteArray unit = rest.mid(unitAt, unitSize);
    for (qsizetype i = unit.isEmpty() ? 0 : std::min<qsizetype>(repeats, (256 << 10) / unit.size()); i > 0; --i)
        body += unit;
    body += rest.mid(unitAt + unitSize);

    // In pieces as chosen, and whole with all the room at once (but in pieces no larger than the
    // network's, so a long body meets the dry limit the same way).
    static Outcome pieces, whole, cutShort;
    decodeInPieces(pieces, body, std::max(piece, body.size() / 4096 + 1), room);
    decodeInPieces(whole, body, 16 * 1024, kOutputCap);
    if (body.size() <= net::BodyDecoder::kMaxDry && !pieces.capped && !whole.capped) {
        check(pieces.ok == whole.ok);
        check(pieces.complete == whole.complete);
    }
    if (pieces.ok && whole.ok) {
        const qsizetype n = std::min(pieces.out.size(), whole.out.size());
        check(pieces.out.first(n) == whole.out.first(n));
    }
    // Cut short at the point the last control byte picks: it decodes to the start of what the
    // whole decodes to, never more (decoded one byte past that at the most, enough to show it).
    if (whole.ok && !whole.capped && data[5] < 255) {
        const qsizetype cut = body.size() * data[5] / 255;
        decodeInPieces(cutShort, QByteArray::fromRawData(body.constData(), cut), piece, room, whole.out.size() + 1);
        check(whole.out.startsWith(cutShort.out));
    }
    return 0;
}
