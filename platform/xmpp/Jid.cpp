/*
 * Splits address text into node, domain and resource and joins them back; parse refuses text where
 * a separator is followed or preceded by nothing, and equality ignores case only in node and
 * domain.
 */
#include "platform/xmpp/Jid.h"

namespace xmpp {

Jid::Jid(const QString &node, const QString &domain, const QString &resource)
    : m_node(node), m_domain(domain), m_resource(resource)
{
}

Jid Jid::parse(const QString &text)
{
    // The resource starts at the first '/'; the node ends at the last '@' before it.
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString bare = slash < 0 ? text : text.left(slash);
    const QString resource = slash < 0 ? QString() : text.mid(slash + 1);
    const qsizetype at = bare.lastIndexOf(QLatin1Char('@'));
    const QString node = at < 0 ? QString() : bare.left(at);
    const QString domain = at < 0 ? bare : bare.mid(at + 1);
    // Example: "a@b@c/x" gives node "a@b", domain "c", resource "x"; "a@b/", "@b" and "" all
    // return the default Jid, whose empty domain makes it invalid.
    if (domain.isEmpty() || (at >= 0 && node.isEmpty()) || (slash >= 0 && resource.isEmpty()))
        return {};
    return Jid(node, domain, resource);
}

QString Jid::bareString() const
{
    return m_node.isEmpty() ? m_domain : m_node + QLatin1Char('@') + m_domain;
}

QString Jid::full() const
{
    return m_resource.isEmpty() ? bareString() : bareString() + QLatin1Char('/') + m_resource;
}

bool Jid::sameBare(const Jid &o) const
{
    return m_node.compare(o.m_node, Qt::CaseInsensitive) == 0 &&
           m_domain.compare(o.m_domain, Qt::CaseInsensitive) == 0;
}

} // namespace xmpp
