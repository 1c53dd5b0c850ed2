#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <cstdint>

namespace xmpp {

struct StanzaTree;

// A read-only handle on a received stanza, read where the stream parsed it (a StanzaTree): messages
// are read from here once, without being copied into an element tree first. Copies share the
// tree, which lives as long as any handle and never changes, so a handle may outlive its stream.
// Every lookup is a fixed path below the stanza, never a walk of its whole depth.
class Stanza {
public:
    Stanza() = default;
    // The element `node` of `tree` (the stanza itself by default).
    explicit Stanza(std::shared_ptr<const StanzaTree> tree, uint32_t node = 0);

    // Parses one element from XML text (with the stream's parser, expat); null when it does not
    // parse.
    static Stanza fromXml(const QByteArray &xml);

    bool isNull() const { return !m_tree; }

    QString name() const;
    bool hasName(const char *name) const;
    // The element's namespace, declared on it or inherited (empty when in none).
    QString ns() const;
    // The attribute of that name in no namespace: a stanza's own ("from", "id", "type", a delay's
    // "stamp"). One in another namespace ("p:from") is never it.
    QString attribute(const char *name) const;
    bool hasAttribute(const char *name) const;
    // The element's own text: its text pieces joined.
    QString text() const;
    // Length in bytes of that text (without decoding it).
    qsizetype textBytes() const;
    // Whether that text is exactly `text` (UTF-8), compared without decoding it.
    bool textEquals(const char *text) const;
    // First child element of that name, in that namespace when given; null when none.
    Stanza child(const char *name, const char *ns = nullptr) const;
    // First child element, and the next element after this one (among its siblings).
    Stanza firstChild() const;
    Stanza nextSibling() const;
    // The next sibling of that name, in that namespace when given; null when none. With child(),
    // a walk over the elements of one name that skips the others without touching the handle's
    // shared count (a stanza may have a quarter of a million children).
    Stanza nextSibling(const char *name, const char *ns = nullptr) const;
    // Name and namespace as UTF-8 (the namespace null when in none).
    const char *nameUtf8() const;
    const char *nsUtf8() const;
    // Its attributes in order, as (local name, value) UTF-8 pairs, and each one's namespace (null
    // when in none).
    int attributeCount() const;
    std::pair<const char *, const char *> attributeAt(int i) const;
    const char *attributeNsAt(int i) const;

private:
    Stanza at(uint32_t node) const;
    // The first element from `node` on, along the sibling links, of that name (and namespace).
    Stanza find(uint32_t node, const char *name, const char *ns) const;
    const char *attributeValue(const char *name) const;
    const std::string *ownText() const;

    std::shared_ptr<const StanzaTree> m_tree;
    uint32_t m_node = 0;
};

// The legacy XEP-0091 stamp "yyyyMMddTHH:mm:ss", always UTC (local time never enters, so no
// daylight-saving gap can make it unreadable). None when it does not read.
std::optional<double> legacyStampSeconds(const QString &stamp);

// An XEP-0082 date and time in seconds since 1970; one without a zone is UTC. None when it does
// not read.
std::optional<double> isoStampSeconds(const QString &stamp);

// The delayed-delivery time of a stanza in seconds since 1970, as the server that stored it
// vouches for it: an XEP-0203 "delay" (ISO 8601), else a legacy XEP-0091 "x" (jabber:x:delay),
// whose "from" is exactly the bare address the stanza comes from, as the server wrote it (for a
// room's history, the room). A sender can write his own delay element, and the server passes it
// on unless its "from" is that address to the byte: any other stamp is not read.
// None when there is no such element, or when its stamp does not read.
std::optional<double> delayStamp(const Stanza &stanza);

} // namespace xmpp
