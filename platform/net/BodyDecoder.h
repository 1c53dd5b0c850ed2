#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct z_stream_s;

namespace net {

// A gzip or deflate body decoded as its bytes come, in whatever pieces: gzip members one after
// another, "deflate" with its zlib wrapper or without (as some servers send it), bytes after the
// end ignored. Decodes no more than the room it is given, so a small body that decodes to
// gigabytes costs no more than that room at a time. A body whose input runs on without output
// (empty blocks, a gzip name field or empty members without end) fails once kMaxDry of it has
// passed, so what it keeps is the bytes not decoded yet and at most kMaxDry more.
class BodyDecoder {
public:
    // The most input taken without a byte out. An honest encoder writes a block's head in a few
    // hundred bytes and a gzip member's in 10 plus its fields (the extra field at most 64 KiB, a
    // name a path's length); twice the largest of them leaves room for a few empty members or
    // flushes in a row.
    static constexpr qint64 kMaxDry = 128 * 1024;

    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    // More of the body, kept until decoded (ignored once the body has ended or failed).
    void feed(QByteArrayView bytes);
    // Appends to `out` what the fed bytes decode to, at most `room` bytes. `ended`: nothing more
    // will be fed. False once the body does not decode.
    bool decode(QByteArray &out, qint64 room, bool ended);
    // Fed bytes not decoded yet.
    qint64 pending() const { return m_in.size() - m_at; }
    // Every fed byte still held: those pending, and those decoded but kept for a second guess at
    // the form (never more than kMaxDry).
    qint64 kept() const { return m_in.size(); }
    // The body's last stream has ended; what follows it is ignored.
    bool done() const { return m_state == State::Done; }
    // With the input ended and decoded: whether the body was whole (an empty one is).
    bool complete() const;

private:
    enum class Form { Unknown, Gzip, Zlib, Raw };
    enum class State { Start, Inflating, BetweenMembers, Done, Failed };
    bool begin(Form form);
    void compact();

    std::unique_ptr<z_stream_s, void (*)(z_stream_s *)> m_z;
    Form m_form = Form::Unknown;
    State m_state = State::Start;
    QByteArray m_in;
    qsizetype m_at = 0;
    // Until then a zlib header may be raw deflate that only looks like one: its input is kept for
    // a second guess at the form.
    bool m_produced = false;
    qint64 m_dry = 0; // input taken since the last byte out
    qint64 m_fed = 0;
};

} // namespace net
