#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct z_stream_s;

namespace net {

// A gzip or deflate body decoded as its bytes come, in whatever pieces: gzip members one after
// another, "deflate" with its zlib wrapper or without (as some servers send it), bytes after the
// end ignored. Decodes no more than the room it is given, so a small body that decodes to
// gigabytes costs no more than that room at a time.
class BodyDecoder {
public:
    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder &) = delete;
    BodyDecoder &operator=(const BodyDecoder &) = delete;

    // More of the body, kept until decoded.
    void feed(QByteArrayView bytes);
    // Appends to `out` what the fed bytes decode to, at most `room` bytes. `ended`: nothing more
    // will be fed. False once the body does not decode.
    bool decode(QByteArray &out, qint64 room, bool ended);
    // Fed bytes not decoded yet.
    qint64 pending() const { return m_in.size() - m_at; }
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
    bool m_produced = false; // until then every byte is kept, for a second guess at the form
    qint64 m_fed = 0;
};

} // namespace net
