#pragma once
#include <QString>

namespace xmpp {

// An XMPP address "node@domain/resource", split into its three parts. The resource may hold
// any character, '/' and '@' included (room nicknames do).
class Jid {
public:
    Jid() = default;
    Jid(const QString &node, const QString &domain, const QString &resource = {});
    static Jid parse(const QString &text);

    bool isValid() const { return !m_domain.isEmpty(); }
    const QString &node() const { return m_node; }
    const QString &domain() const { return m_domain; }
    const QString &resource() const { return m_resource; }
    Jid bare() const { return Jid(m_node, m_domain); }
    Jid withResource(const QString &resource) const { return Jid(m_node, m_domain, resource); }
    QString bareString() const;
    QString full() const;
    QString toString() const { return full(); }
    bool isBare() const { return m_resource.isEmpty(); }
    // Equal bare parts (node and domain compare without case).
    bool sameBare(const Jid &o) const;

    bool operator==(const Jid &o) const { return sameBare(o) && m_resource == o.m_resource; }
    bool operator!=(const Jid &o) const { return !(*this == o); }

private:
    QString m_node;
    QString m_domain;
    QString m_resource;
};

} // namespace xmpp
