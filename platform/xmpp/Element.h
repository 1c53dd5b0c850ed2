#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <iosfwd>
#include <optional>


namespace xmpp {

class Stanza;

// Namespaces used by the layer and its users.
inline const QString kClientNs = QStringLiteral("jabber:client");
inline const QString kMucNs = QStringLiteral("http://jabber.org/protocol/muc");
inline const QString kMucUserNs = QStringLiteral("http://jabber.org/protocol/muc#user");
inline const QString kDelayNs = QStringLiteral("urn:xmpp:delay");
inline const QString kLegacyDelayNs = QStringLiteral("jabber:x:delay");
inline const QString kStanzasNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
inline const QString kPropertiesNs = QStringLiteral("http://www.jivesoftware.com/xmlns/xmpp/properties");

// An owned XML element: name, namespace, attributes in order, text and child elements. Stanzas
// are built as these trees to be sent (received ones are read as `Stanza` handles and copied into
// one only on request); text and attribute values are plain strings that only the serialiser
// turns into markup, escaped, so outside text never becomes markup.
// An empty namespace means "the parent's" (for a stanza: jabber:client).
class Element {
public:
    Element() = default;
    explicit Element(const QString &name, const QString &xmlns = {});
    static Element withText(const QString &name, const QString &text, const QString &xmlns = {});

    bool isNull() const { return m_name.isEmpty(); }
    const QString &name() const { return m_name; }
    const QString &xmlns() const { return m_xmlns; }
    Element &setXmlns(const QString &xmlns);

    // Attributes ("xmlns" is the namespace, not an attribute).
    QString attribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;
    Element &setAttribute(const QString &name, const QString &value);
    Element &removeAttribute(const QString &name);
    const QList<QPair<QString, QString>> &attributes() const { return m_attributes; }

    // The element's own text (the text nodes directly inside it, joined).
    const QString &text() const { return m_text; }
    Element &setText(const QString &text);

    const QList<Element> &children() const { return m_children; }
    QList<Element> &children() { return m_children; }
    Element &addChild(const Element &child);
    Element &addChild(Element &&child);

    // First child of that name (and namespace, when given); null when none.
    const Element *child(const QString &name, const QString &xmlns = {}) const;
    Element *child(const QString &name, const QString &xmlns = {});
    QList<const Element *> childrenNamed(const QString &name, const QString &xmlns = {}) const;
    // Text of the first child of that name; empty when none.
    QString childText(const QString &name, const QString &xmlns = {}) const;

    // XML text. The namespace is declared where it differs from `parentNs`.
    QByteArray toXml(const QString &parentNs = kClientNs) const;
    QString toString() const { return QString::fromUtf8(toXml()); }

    // Stanzas of this protocol are a few levels deep; deeper input is refused, never walked.
    static constexpr int kMaxDepth = 32;
    // Reads one element from XML text; null on malformed input or past kMaxDepth.
    static Element fromXml(const QByteArray &xml);
    // Copies a received stanza (and its subtree); null past kMaxDepth.
    static Element fromStanza(const Stanza &stanza);

    bool operator==(const Element &o) const;
    bool operator!=(const Element &o) const { return !(*this == o); }

    // XML escaping of text and attribute values; characters XML 1.0 cannot carry are dropped.
    static void appendEscaped(QByteArray &out, const QString &s, bool attribute);

private:
    void write(QByteArray &out, const QString &parentNs) const;
    bool matches(const Element &c, const QString &name, const QString &xmlns) const;

    QString m_name;
    QString m_xmlns;
    QList<QPair<QString, QString>> m_attributes;
    QString m_text;
    QList<Element> m_children;
};

// For test failure messages: the element as XML.
void PrintTo(const Element &e, std::ostream *os);

} // namespace xmpp
