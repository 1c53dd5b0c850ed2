#include "platform/net/BodyDecoder.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace net {

namespace {

void endStream(z_stream_s *z)
{
    if (z) {
        inflateEnd(z);
        delete z;
    }
}

} // namespace

BodyDecoder::BodyDecoder() : m_z(nullptr, &endStream) {}

BodyDecoder::~BodyDecoder() = default;

void BodyDecoder::feed(QByteArrayView bytes)
{
    m_fed += bytes.size();
    if (m_state != State::Done && m_state != State::Failed)
        m_in.append(bytes.data(), bytes.size());
}

bool BodyDecoder::begin(Form form)
{
    m_form = form;
    const int bits = form == Form::Gzip ? 15 + 16 : form == Form::Zlib ? 15 : -15;
    if (!m_z) {
        m_z = {new z_stream{}, &endStream};
        if (inflateInit2(m_z.get(), bits) != Z_OK) {
            m_z.reset();
            return false;
        }
    } else if (inflateReset2(m_z.get(), bits) != Z_OK) {
        return false;
    }
    m_state = State::Inflating;
    return true;
}

bool BodyDecoder::decode(QByteArray &out, qint64 room, bool ended)
{
    while (m_state != State::Failed && m_state != State::Done) {
        const qint64 held = pending();
        const auto at = [&](qsizetype i) { return quint8(m_in.at(m_at + i)); };
        if (m_state == State::Start) {
            // Two bytes tell the form: gzip's magic, a zlib header (its check bits), else raw.
            if (held < 2 && !ended)
                break;
            if (held == 0) {
                m_state = State::Done;
                break;
            }
            Form form = Form::Raw;
            if (held >= 2 && at(0) == 0x1f && at(1) == 0x8b)
                form = Form::Gzip;
            else if (held >= 2 && (at(0) & 0x0f) == 8 && (at(0) >> 4) <= 7 && ((at(0) << 8) | at(1)) % 31 == 0)
                form = Form::Zlib;
            if (!begin(form))
                m_state = State::Failed;
            continue;
        }
        if (m_state == State::BetweenMembers) {
            // Another gzip member, or bytes after the body's end.
            if (held >= 2 || (held == 1 && at(0) != 0x1f) || ended) {
                if (held >= 2 && at(0) == 0x1f && at(1) == 0x8b) {
                    if (!begin(Form::Gzip))
                        m_state = State::Failed;
                    continue;
                }
                m_state = State::Done;
            }
            break;
        }
        // Inflating.
        if (room <= 0 || (held == 0 && !ended))
            break;
        z_stream_s &z = *m_z;
        const qsizetype chunk = qsizetype(std::min<qint64>(room, 64 * 1024));
        const qsizetype was = out.size();
        out.resize(was + chunk);
        // No more input than would pass the dry limit: a body that yields nothing is stopped there.
        const qint64 give = std::min<qint64>(held, kMaxDry + 1 - m_dry);
        z.next_in = reinterpret_cast<Bytef *>(m_in.data() + m_at);
        z.avail_in = uInt(std::min<qint64>(give, std::numeric_limits<uInt>::max()));
        z.next_out = reinterpret_cast<Bytef *>(out.data() + was);
        z.avail_out = uInt(chunk);
        const uInt given = z.avail_in;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype consumed = qsizetype(given - z.avail_in);
        const qsizetype made = chunk - qsizetype(z.avail_out);
        out.resize(was + made);
        if (rc == Z_DATA_ERROR && m_form == Form::Zlib && !m_produced && made == 0) {
            // Raw deflate whose first bytes happen to read as a zlib header: from the start again
            // (every byte since is still here). Not once anything came out, however it was cut.
            m_at = 0;
            m_dry = 0;
            if (!begin(Form::Raw))
                m_state = State::Failed;
            continue;
        }
        m_at += consumed;
        room -= made;
        m_produced = m_produced || made > 0;
        m_dry = made > 0 ? 0 : m_dry + consumed;
        if (m_dry > kMaxDry) {
            m_state = State::Failed;
            break;
        }
        if (rc == Z_STREAM_END) {
            m_state = m_form == Form::Gzip ? State::BetweenMembers : State::Done;
            continue;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            m_state = State::Failed;
            break;
        }
        if (consumed == 0 && made == 0)
            break; // needs more input (or, with the input ended, it is cut)
    }
    compact();
    return m_state != State::Failed;
}

void BodyDecoder::compact()
{
    // Decoded input goes, but for a zlib header's second guess, which needs it all.
    const bool keepDecoded = m_form == Form::Zlib && !m_produced;
    if (m_state == State::Done || m_state == State::Failed) {
        m_in = QByteArray();
        m_at = 0;
    } else if (!keepDecoded && m_at > 0 && (m_at == m_in.size() || m_at >= kMaxDry / 2)) {
        m_in.remove(0, m_at);
        m_at = 0;
    }
}

bool BodyDecoder::complete() const
{
    return m_state == State::Done || m_state == State::BetweenMembers || (m_state == State::Start && m_fed == 0);
}

} // namespace net
