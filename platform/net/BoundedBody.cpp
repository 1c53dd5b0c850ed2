#include "platform/net/BoundedBody.h"

#include "platform/net/CurlReply.h"

#include <QNetworkReply>
#include <algorithm>

namespace net {

BoundedBody *BoundedBody::attach(QNetworkReply *reply, qint64 limit, std::function<void()> overLimit)
{
    return new BoundedBody(reply, limit, std::move(overLimit));
}

BoundedBody *BoundedBody::of(const QNetworkReply *reply)
{
    return reply ? reply->findChild<BoundedBody *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

BoundedBody::BoundedBody(QNetworkReply *reply, qint64 limit, std::function<void()> overLimit)
    : QObject(reply), m_reply(reply), m_limit(std::max<qint64>(0, limit)), m_overLimit(std::move(overLimit))
{
    // Zero would mean no bound at all.
    const qint64 readAhead = std::clamp<qint64>(m_limit + 1, 1, kReadAhead);
    reply->setReadBufferSize(readAhead);
    if (auto *curl = qobject_cast<CurlReply *>(reply))
        curl->limitEncodedBody(encodedLimit(m_limit), [this] { over(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (!readMore())
            over();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > m_limit)
            over();
    });
}

bool BoundedBody::readMore()
{
    // One byte past the limit is enough to know; the rest stays unread. What is there is read
    // straight into the body, which grows by doubling (a read of the whole room would allocate the
    // limit's size on every call).
    const qint64 want = m_over ? 0 : std::min(m_limit + 1 - m_body.size(), m_reply->bytesAvailable());
    if (want > 0) {
        const qsizetype at = m_body.size();
        if (m_body.capacity() < at + want)
            m_body.reserve(std::max<qsizetype>(at + want, 2 * m_body.capacity()));
        m_body.resize(at + want);
        const qint64 got = m_reply->read(m_body.data() + at, want);
        m_body.resize(at + std::max<qint64>(0, got));
    }
    return !m_over && m_body.size() <= m_limit;
}

void BoundedBody::over()
{
    if (m_over)
        return;
    m_over = true;
    m_body = QByteArray();
    disconnect(m_reply, nullptr, this, nullptr);
    if (m_overLimit)
        m_overLimit();
}

std::optional<QByteArray> BoundedBody::take()
{
    if (!readMore()) {
        m_over = true;
        m_body = QByteArray();
        return std::nullopt;
    }
    return std::exchange(m_body, QByteArray());
}

} // namespace net
