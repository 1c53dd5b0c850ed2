#include "platform/xmpp/Stanza.h"

#include "platform/xmpp/Element.h"
#include "platform/xmpp/Jid.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstring>
#include <mutex>
#include <strophe.h>

namespace xmpp {

Stanza::Stanza(xmpp_stanza_t *stanza, std::shared_ptr<void> context)
    : m_stanza(stanza ? xmpp_stanza_clone(stanza) : nullptr), m_context(stanza ? std::move(context) : nullptr)
{
}

Stanza::Stanza(const Stanza &o)
    : m_stanza(o.m_stanza ? xmpp_stanza_clone(o.m_stanza) : nullptr), m_context(o.m_context)
{
}

Stanza::Stanza(Stanza &&o) noexcept : m_stanza(o.m_stanza), m_context(std::move(o.m_context)) { o.m_stanza = nullptr; }

Stanza &Stanza::operator=(Stanza o) noexcept
{
    std::swap(m_stanza, o.m_stanza);
    std::swap(m_context, o.m_context);
    return *this;
}

Stanza::~Stanza()
{
    // The stanza goes before the context that holds its memory.
    if (m_stanza)
        xmpp_stanza_release(m_stanza);
}

Stanza Stanza::fromXml(const QByteArray &xml)
{
    // One context for every stanza parsed outside a stream (tests, tools), made once.
    static std::shared_ptr<void> context = [] {
        xmpp_initialize();
        return std::shared_ptr<void>(xmpp_ctx_new(nullptr, nullptr), [](void *) {});
    }();
    xmpp_stanza_t *s = xmpp_stanza_new_from_string(static_cast<xmpp_ctx_t *>(context.get()), xml.constData());
    if (!s)
        return {};
    Stanza out(s, context);
    xmpp_stanza_release(s); // the handle holds its own reference
    if (!xmpp_stanza_is_tag(out.m_stanza))
        return {};
    return out;
}

Stanza Stanza::wrap(xmpp_stanza_t *s) const { return s ? Stanza(s, m_context) : Stanza(); }

QString Stanza::name() const
{
    const char *n = m_stanza ? xmpp_stanza_get_name(m_stanza) : nullptr;
    return n ? QString::fromUtf8(n) : QString();
}

bool Stanza::hasName(const char *name) const
{
    const char *n = m_stanza ? xmpp_stanza_get_name(m_stanza) : nullptr;
    return n && std::strcmp(n, name) == 0;
}

QString Stanza::ns() const
{
    const char *n = m_stanza ? xmpp_stanza_get_ns(m_stanza) : nullptr;
    return n ? QString::fromUtf8(n) : QString();
}

QString Stanza::attribute(const char *name) const
{
    const char *v = m_stanza ? xmpp_stanza_get_attribute(m_stanza, name) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

bool Stanza::hasAttribute(const char *name) const
{
    return m_stanza && xmpp_stanza_get_attribute(m_stanza, name) != nullptr;
}

QString Stanza::text() const
{
    if (!m_stanza)
        return {};
    // Almost always one text node: decode it straight.
    xmpp_stanza_t *first = xmpp_stanza_get_children(m_stanza);
    if (first && xmpp_stanza_is_text(first) && !xmpp_stanza_get_next(first)) {
        const char *t = xmpp_stanza_get_text_ptr(first);
        return t ? QString::fromUtf8(t) : QString();
    }
    QByteArray joined;
    for (xmpp_stanza_t *c = first; c; c = xmpp_stanza_get_next(c)) {
        if (xmpp_stanza_is_text(c)) {
            if (const char *t = xmpp_stanza_get_text_ptr(c))
                joined.append(t);
        }
    }
    return QString::fromUtf8(joined);
}

qsizetype Stanza::textBytes() const
{
    qsizetype n = 0;
    for (xmpp_stanza_t *c = m_stanza ? xmpp_stanza_get_children(m_stanza) : nullptr; c; c = xmpp_stanza_get_next(c)) {
        if (xmpp_stanza_is_text(c)) {
            if (const char *t = xmpp_stanza_get_text_ptr(c))
                n += qsizetype(std::strlen(t));
        }
    }
    return n;
}

bool Stanza::textEquals(const char *text) const
{
    xmpp_stanza_t *first = m_stanza ? xmpp_stanza_get_children(m_stanza) : nullptr;
    if (first && xmpp_stanza_is_text(first) && !xmpp_stanza_get_next(first)) {
        const char *t = xmpp_stanza_get_text_ptr(first);
        return t && std::strcmp(t, text) == 0;
    }
    return this->text() == QString::fromUtf8(text);
}

Stanza Stanza::child(const char *name, const char *ns) const
{
    if (!m_stanza)
        return {};
    for (xmpp_stanza_t *c = xmpp_stanza_get_children(m_stanza); c; c = xmpp_stanza_get_next(c)) {
        if (!xmpp_stanza_is_tag(c))
            continue;
        const char *n = xmpp_stanza_get_name(c);
        if (!n || std::strcmp(n, name) != 0)
            continue;
        if (ns) {
            const char *cns = xmpp_stanza_get_ns(c);
            if (!cns || std::strcmp(cns, ns) != 0)
                continue;
        }
        return wrap(c);
    }
    return {};
}

Stanza Stanza::firstChild() const
{
    xmpp_stanza_t *c = m_stanza ? xmpp_stanza_get_children(m_stanza) : nullptr;
    while (c && !xmpp_stanza_is_tag(c))
        c = xmpp_stanza_get_next(c);
    return wrap(c);
}

Stanza Stanza::nextSibling() const
{
    xmpp_stanza_t *c = m_stanza ? xmpp_stanza_get_next(m_stanza) : nullptr;
    while (c && !xmpp_stanza_is_tag(c))
        c = xmpp_stanza_get_next(c);
    return wrap(c);
}

std::optional<double> legacyStampSeconds(const QString &stamp)
{
    // "yyyyMMddTHH:mm:ss" (a blank in place of the T reads too); date and time are read apart
    // and joined in UTC.
    QString s = stamp.trimmed();
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    const QDate date = QDate::fromString(s.left(blank), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(s.mid(blank + 1).trimmed(), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return double(QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch());
}

std::optional<double> isoStampSeconds(const QString &stamp)
{
    // Qt reads a stamp without a zone as local time (and one in a daylight-saving gap as
    // nothing): the protocol's stamps are UTC, so a missing zone is one.
    QString s = stamp.trimmed();
    static const QRegularExpression zone(QStringLiteral("(?:[Zz]|[+-]\\d\\d(?::?\\d\\d)?)$"));
    const qsizetype t = s.indexOf(QLatin1Char('T'));
    if (t < 0)
        return std::nullopt;
    if (!zone.match(QStringView(s).mid(t)).hasMatch())
        s += QLatin1Char('Z');
    const QDateTime parsed = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return double(parsed.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<double> delayStamp(const Stanza &stanza)
{
    const Jid sender = Jid::parse(stanza.attribute("from"));
    if (!sender.isValid())
        return std::nullopt;
    // The server removes a sender's delay element only when its "from" is the room's address
    // exactly as it writes it; one that differs in case is passed on untouched, so it is the
    // sender's, not the room's.
    const QString room = sender.bareString();
    const auto vouched = [&](const Stanza &e) { return e.attribute("from") == room; };
    std::optional<double> legacy;
    for (Stanza c = stanza.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (c.hasName("delay") && c.ns() == kDelayNs && vouched(c)) {
            if (const auto t = isoStampSeconds(c.attribute("stamp")))
                return t;
        } else if (!legacy && c.hasName("x") && c.ns() == kLegacyDelayNs && vouched(c)) {
            legacy = legacyStampSeconds(c.attribute("stamp"));
        }
    }
    return legacy;
}

} // namespace xmpp
