/*
 * Reads a received stanza in place from a shared StanzaTree. Each Stanza is a tree pointer plus a
 * node index, and every accessor reaches names, namespaces, attributes and text through the tree's
 * string store and its firstChild/next links. fromXml builds such a tree from a single XML element
 * by feeding expat's events to a StanzaTreeBuilder. The free functions at the end turn the stamps
 * of vouched delay elements into seconds since 1970, always in UTC.
 */
#include "platform/xmpp/Stanza.h"

#include "platform/xmpp/Element.h"
#include "platform/xmpp/Jid.h"
#include "platform/xmpp/StanzaTree.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstring>
#include <mutex>
#include <expat.h>

namespace xmpp {

// An absent tree or an out-of-range node gives a null handle with node 0, so each accessor's
// single m_tree check covers both cases.
Stanza::Stanza(std::shared_ptr<const StanzaTree> tree, uint32_t node)
    : m_tree(tree && node < tree->nodes.size() ? std::move(tree) : nullptr), m_node(m_tree ? node : 0)
{
}

Stanza Stanza::fromXml(const QByteArray &xml)
{
    // The separator libstrophe gives expat: a byte no UTF-8 name holds.
    constexpr char kSeparator = '\xff';
    // With a separator, expat hands the handlers "namespace<separator>local" for a namespaced
    // name, which the builder splits on this same byte.
    XML_Parser parser = XML_ParserCreateNS(nullptr, kSeparator);
    if (!parser)
        return {};
    struct Read {
        // Elements and attributes are left unbounded here.
        StanzaTreeBuilder builder{kSeparator, UINT64_MAX, UINT64_MAX};
        std::shared_ptr<StanzaTree> tree;
        // Set when any element starts after the root has closed; the parse is then refused as a
        // whole.
        bool second = false; // a second root
    } read;
    XML_SetUserData(parser, &read);
    XML_SetElementHandler(
        parser,
        [](void *ud, const XML_Char *name, const XML_Char **attributes) {
            auto *r = static_cast<Read *>(ud);
            // Once the tree has been taken, later starts only raise the flag and never reach the
            // builder.
            if (r->tree)
                r->second = true;
            else
                r->builder.start(name, attributes);
        },
        [](void *ud, const XML_Char *) {
            auto *r = static_cast<Read *>(ud);
            // end() is true only when the outermost open element closes: the finished tree is
            // taken then, and every later end is ignored.
            if (!r->tree && r->builder.end())
                r->tree = r->builder.take();
        });
    XML_SetCharacterDataHandler(parser, [](void *ud, const XML_Char *s, int len) {
        auto *r = static_cast<Read *>(ud);
        // Text after the root has closed is dropped.
        if (!r->tree)
            r->builder.text(s, len);
    });
    // XML_TRUE marks the input as the whole document, so an element left unclosed fails here.
    const bool ok = XML_Parse(parser, xml.constData(), int(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    // Null on a parse error, on input with no element, or on more than one root.
    if (!ok || !read.tree || read.second)
        return {};
    return Stanza(std::move(read.tree));
}

// kNone from a missing child or sibling link becomes a null handle instead of an out-of-range
// index.
Stanza Stanza::at(uint32_t node) const { return node == StanzaTree::kNone ? Stanza() : Stanza(m_tree, node); }

QString Stanza::name() const { return m_tree ? QString::fromUtf8(m_tree->str(m_tree->nodes[m_node].name)) : QString(); }

bool Stanza::hasName(const char *name) const
{
    // A null handle never matches, not even an empty name.
    return m_tree && std::strcmp(m_tree->str(m_tree->nodes[m_node].name), name) == 0;
}

const char *Stanza::nameUtf8() const { return m_tree ? m_tree->str(m_tree->nodes[m_node].name) : nullptr; }

const char *Stanza::nsUtf8() const
{
    // A null handle takes the kNone path as well, giving nullptr.
    const uint32_t ns = m_tree ? m_tree->nodes[m_node].ns : StanzaTree::kNone;
    return ns == StanzaTree::kNone ? nullptr : m_tree->str(ns);
}

QString Stanza::ns() const
{
    if (!m_tree)
        return {};
    const uint32_t ns = m_tree->nodes[m_node].ns;
    return ns == StanzaTree::kNone ? QString() : QString::fromUtf8(m_tree->str(ns));
}

const char *Stanza::attributeValue(const char *name) const
{
    if (!m_tree)
        return nullptr;
    const StanzaTree::Node &n = m_tree->nodes[m_node];
    // Only an attribute in no namespace: "p:from", whatever "p" stands for, is another attribute.
    for (uint32_t a = n.attributes; a < n.attributes + n.attributeCount; ++a) {
        const StanzaTree::Attribute &at = m_tree->attributes[a];
        if (at.ns == StanzaTree::kNone && std::strcmp(m_tree->str(at.name), name) == 0)
            return m_tree->str(at.value);
    }
    return nullptr;
}

QString Stanza::attribute(const char *name) const
{
    const char *v = attributeValue(name);
    return v ? QString::fromUtf8(v) : QString();
}

bool Stanza::hasAttribute(const char *name) const { return attributeValue(name) != nullptr; }

int Stanza::attributeCount() const { return m_tree ? int(m_tree->nodes[m_node].attributeCount) : 0; }

std::pair<const char *, const char *> Stanza::attributeAt(int i) const
{
    // No null or range check: the handle must be non-null and i in [0, attributeCount()).
    const StanzaTree::Attribute &a = m_tree->attributes[m_tree->nodes[m_node].attributes + uint32_t(i)];
    return {m_tree->str(a.name), m_tree->str(a.value)};
}

const char *Stanza::attributeNsAt(int i) const
{
    const StanzaTree::Attribute &a = m_tree->attributes[m_tree->nodes[m_node].attributes + uint32_t(i)];
    return a.ns == StanzaTree::kNone ? nullptr : m_tree->str(a.ns);
}

const std::string *Stanza::ownText() const
{
    if (!m_tree)
        return nullptr;
    const uint32_t t = m_tree->nodes[m_node].text;
    return t == StanzaTree::kNone ? nullptr : &m_tree->texts[t];
}

QString Stanza::text() const
{
    const std::string *t = ownText();
    return t ? QString::fromUtf8(t->data(), qsizetype(t->size())) : QString();
}

qsizetype Stanza::textBytes() const
{
    const std::string *t = ownText();
    return t ? qsizetype(t->size()) : 0;
}

bool Stanza::textEquals(const char *text) const
{
    const std::string *t = ownText();
    // With no text stored, only the empty string matches, so textEquals("") on an empty element is
    // true.
    return t ? *t == text : *text == '\0';
}

Stanza Stanza::child(const char *name, const char *ns) const
{
    return m_tree ? find(m_tree->nodes[m_node].firstChild, name, ns) : Stanza();
}

Stanza Stanza::nextSibling(const char *name, const char *ns) const
{
    // Node 0 is the stanza itself, whose next link is never followed.
    return m_tree && m_node != 0 ? find(m_tree->nodes[m_node].next, name, ns) : Stanza();
}

Stanza Stanza::find(uint32_t node, const char *name, const char *ns) const
{
    for (uint32_t c = node; c != StanzaTree::kNone; c = m_tree->nodes[c].next) {
        const StanzaTree::Node &n = m_tree->nodes[c];
        if (std::strcmp(m_tree->str(n.name), name) != 0)
            continue;
        // With ns given, an element in no namespace never matches; with ns null, any namespace
        // matches.
        if (ns && (n.ns == StanzaTree::kNone || std::strcmp(m_tree->str(n.ns), ns) != 0))
            continue;
        return at(c);
    }
    return {};
}

Stanza Stanza::firstChild() const { return m_tree ? at(m_tree->nodes[m_node].firstChild) : Stanza(); }

Stanza Stanza::nextSibling() const
{
    // The stanza itself has no siblings.
    return m_tree && m_node != 0 ? at(m_tree->nodes[m_node].next) : Stanza();
}

std::optional<double> legacyStampSeconds(const QString &stamp)
{
    // "yyyyMMddTHH:mm:ss" (a blank in place of the T reads too); date and time are read apart
    // and joined in UTC.
    QString s = stamp.trimmed();
    // A stamp of the form yyyyMMddTHH:mm:ss becomes "yyyyMMdd HH:mm:ss" and is split at its first
    // blank.
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return std::nullopt;
    const QDate date = QDate::fromString(s.left(blank), QStringLiteral("yyyyMMdd"));
    // The trim admits several blanks between date and time.
    const QTime time = QTime::fromString(s.mid(blank + 1).trimmed(), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Only whole seconds: the format has no fraction.
    return double(QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch());
}

std::optional<double> isoStampSeconds(const QString &stamp)
{
    // Qt reads a stamp without a zone as local time (and one in a daylight-saving gap as
    // nothing): the protocol's stamps are UTC, so a missing zone is one.
    QString s = stamp.trimmed();
    // Matched only on the part from the T on, so a "-" between date fields is never taken for an
    // offset; a stamp ending in "+hh:mm", "+hhmm", "+hh" or "Z" keeps its zone, and any other gets
    // "Z" appended.
    static const QRegularExpression zone(QStringLiteral("(?:[Zz]|[+-]\\d\\d(?::?\\d\\d)?)$"));
    const qsizetype t = s.indexOf(QLatin1Char('T'));
    // A stamp without a T, such as a bare date, is not read.
    if (t < 0)
        return std::nullopt;
    if (!zone.match(QStringView(s).mid(t)).hasMatch())
        s += QLatin1Char('Z');
    const QDateTime parsed = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Milliseconds are kept as the fraction of the result.
    return double(parsed.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<double> delayStamp(const Stanza &stanza)
{
    const Jid sender = Jid::parse(stanza.attribute("from"));
    // Without a readable sender there is no address to vouch for a stamp.
    if (!sender.isValid())
        return std::nullopt;
    // The server removes a sender's delay element only when its "from" is the room's address
    // exactly as it writes it; one that differs in case is passed on untouched, so it is the
    // sender's, not the room's.
    const QString room = sender.bareString();
    // An exact QString comparison: a "from" that differs only in case is not vouched.
    const auto vouched = [&](const Stanza &e) { return e.attribute("from") == room; };
    constexpr const char *delayNs = "urn:xmpp:delay";
    // Each vouched delay is tried in order; one whose stamp does not read does not end the search.
    for (Stanza d = stanza.child("delay", delayNs); !d.isNull(); d = d.nextSibling("delay", delayNs)) {
        if (vouched(d)) {
            if (const auto t = isoStampSeconds(d.attribute("stamp")))
                return t;
        }
    }
    // Reached only when no vouched delay element gave a readable stamp.
    constexpr const char *legacyNs = "jabber:x:delay";
    for (Stanza x = stanza.child("x", legacyNs); !x.isNull(); x = x.nextSibling("x", legacyNs)) {
        if (!vouched(x))
            continue;
        if (const auto t = legacyStampSeconds(x.attribute("stamp")))
            return t;
    }
    return std::nullopt;
}

} // namespace xmpp
