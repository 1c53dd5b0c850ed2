/*
 * Represents an XMPP XML element tree: a name, a namespace, attributes kept in order, a text, and
 * ordered children. A tree is built in one of three ways: with chained setters, by parsing bytes
 * through QXmlStreamReader (fromXml), or by copying a Stanza tree (fromStanza). toXml serialises
 * it and writes a namespace declaration only where it differs from the parent's. Child lookups and
 * equality treat an element with no declared namespace as belonging to its parent's, and the
 * root's parent counts as kClientNs. Both builders use explicit stacks capped at kMaxDepth, and
 * they drop whitespace-only text from elements that have children.
 */
#include "platform/xmpp/Element.h"

#include "platform/xmpp/Stanza.h"

#include <QVarLengthArray>
#include <QXmlStreamReader>
#include <ostream>
#include <vector>

namespace xmpp {

Element::Element(const QString &name, const QString &xmlns) : m_name(name), m_xmlns(xmlns) {}

Element Element::withText(const QString &name, const QString &text, const QString &xmlns)
{
    Element e(name, xmlns);
    e.m_text = text;
    return e;
}

Element &Element::setXmlns(const QString &xmlns)
{
    m_xmlns = xmlns;
    return *this;
}

QString Element::attribute(const QString &name) const
{
    for (const auto &a : m_attributes) {
        if (a.first == name)
            return a.second;
    }
    return {};
}

bool Element::hasAttribute(const QString &name) const
{
    for (const auto &a : m_attributes) {
        if (a.first == name)
            return true;
    }
    return false;
}

Element &Element::setAttribute(const QString &name, const QString &value)
{
    // The namespace is never stored as an attribute, so write() emits it only once, as a
    // declaration.
    if (name == QLatin1String("xmlns"))
        return setXmlns(value);
    // A linear search; replacing a value keeps the attribute's first position, which is the order
    // write() emits.
    for (auto &a : m_attributes) {
        if (a.first == name) {
            a.second = value;
            return *this;
        }
    }
    m_attributes.append({name, value});
    return *this;
}

Element &Element::removeAttribute(const QString &name)
{
    // Removes every entry with that name, including duplicates appended directly by fromStanza.
    m_attributes.removeIf([&](const QPair<QString, QString> &a) { return a.first == name; });
    return *this;
}

Element &Element::setText(const QString &text)
{
    m_text = text;
    return *this;
}

Element &Element::addChild(const Element &child)
{
    m_children.append(child);
    return *this;
}

Element &Element::addChild(Element &&child)
{
    m_children.append(std::move(child));
    return *this;
}

bool Element::matches(const Element &c, const QString &name, const QString &xmlns) const
{
    if (c.m_name != name)
        return false;
    // An empty xmlns argument matches a child in any namespace.
    if (xmlns.isEmpty() || c.m_xmlns == xmlns)
        return true;
    // An undeclared namespace is the parent's.
    return c.m_xmlns.isEmpty() && (m_xmlns == xmlns || (m_xmlns.isEmpty() && xmlns == kClientNs));
}

const Element *Element::child(const QString &name, const QString &xmlns) const
{
    for (const Element &c : m_children) {
        if (matches(c, name, xmlns))
            return &c;
    }
    return nullptr;
}

Element *Element::child(const QString &name, const QString &xmlns)
{
    // Reuses the const search; const is removed only because this object is itself non-const.
    return const_cast<Element *>(static_cast<const Element *>(this)->child(name, xmlns));
}

QList<const Element *> Element::childrenNamed(const QString &name, const QString &xmlns) const
{
    QList<const Element *> out;
    for (const Element &c : m_children) {
        if (matches(c, name, xmlns))
            out.append(&c);
    }
    return out;
}

QString Element::childText(const QString &name, const QString &xmlns) const
{
    const Element *c = child(name, xmlns);
    // A missing child and a child with no text both give an empty string.
    return c ? c->m_text : QString();
}

namespace {

// XML 1.0 Char production: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF].
inline bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

inline void appendUtf8(QByteArray &out, char32_t c)
{
    // Example: U+20AC takes the three-byte branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C give E2 82 AC.
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

void Element::appendEscaped(QByteArray &out, const QString &s, bool attribute)
{
    const QChar *p = s.constData();
    const qsizetype n = s.size();
    // The loop walks UTF-16 code units and joins a surrogate pair into one code point, so U+1F600
    // arrives as D83D DE00 and is written as four bytes.
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && p[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(p[i].unicode(), p[i + 1].unicode());
                ++i;
            } else {
                continue; // a lone surrogate cannot be written
            }
        } else if (QChar::isLowSurrogate(c)) {
            continue;
        }
        // XML 1.0 cannot carry characters outside Char even as references, so U+0000 or U+FFFE is
        // dropped instead of escaped.
        if (!isXmlChar(c))
            continue;
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': attribute ? out.append("&quot;") : out.append('"'); break;
        case '\'': attribute ? out.append("&apos;") : out.append('\''); break;
        // Attribute-value normalisation would turn raw whitespace into blanks.
        case '\t': attribute ? out.append("&#9;") : out.append('\t'); break;
        case '\n': attribute ? out.append("&#10;") : out.append('\n'); break;
        // A raw CR would be turned into LF by the parser's end-of-line handling, in text as well
        // as in attributes, so it is always written as a reference.
        case '\r': out.append("&#13;"); break;
        default: appendUtf8(out, c);
        }
    }
}

void Element::write(QByteArray &out, const QString &parentNs) const
{
    const QByteArray name = m_name.toUtf8();
    out.append('<').append(name);
    // An element with no namespace, or with its parent's, writes no declaration. An iq in
    // kClientNs under a kClientNs parent is written as a bare <iq>.
    if (!m_xmlns.isEmpty() && m_xmlns != parentNs) {
        out.append(" xmlns=\"");
        appendEscaped(out, m_xmlns, true);
        out.append('"');
    }
    for (const auto &a : m_attributes) {
        out.append(' ').append(a.first.toUtf8()).append("=\"");
        appendEscaped(out, a.second, true);
        out.append('"');
    }
    // No text and no children give a self-closing tag, so an element holding only an empty string
    // reads back without text.
    if (m_text.isEmpty() && m_children.isEmpty()) {
        out.append("/>");
        return;
    }
    out.append('>');
    // All of the element's text comes before its first child, as one string.
    appendEscaped(out, m_text, false);
    // Children are compared against the namespace in effect here, whether declared or inherited.
    const QString &ns = m_xmlns.isEmpty() ? parentNs : m_xmlns;
    for (const Element &c : m_children)
        c.write(out, ns);
    out.append("</").append(name).append('>');
}

QByteArray Element::toXml(const QString &parentNs) const
{
    QByteArray out;
    // A null element serialises to empty bytes, not to a tag.
    if (isNull())
        return out;
    out.reserve(128);
    write(out, parentNs);
    return out;
}

namespace {

// Equal trees, comparing the namespace each element is in (declared or inherited).
bool sameTree(const Element &a, const QString &nsA, const Element &b, const QString &nsB)
{
    // An element with no namespace under kClientNs equals one that declares kClientNs outright.
    const QString &effA = a.xmlns().isEmpty() ? nsA : a.xmlns();
    const QString &effB = b.xmlns().isEmpty() ? nsB : b.xmlns();
    // Attributes are compared as ordered lists, so the same pairs in a different order make the
    // trees unequal.
    if (a.name() != b.name() || effA != effB || a.attributes() != b.attributes() || a.text() != b.text() ||
        a.children().size() != b.children().size())
        return false;
    for (qsizetype i = 0; i < a.children().size(); ++i) {
        if (!sameTree(a.children().at(i), effA, b.children().at(i), effB))
            return false;
    }
    return true;
}

} // namespace

bool Element::operator==(const Element &o) const { return sameTree(*this, kClientNs, o, kClientNs); }

void PrintTo(const Element &e, std::ostream *os) { *os << e.toXml().constData(); }

namespace {

// Indentation between children is not text.
void settleText(Element &e, QString &text)
{
    // Only an element with children loses whitespace-only text. The line break and indentation
    // between two children are dropped, but a leaf holding " " keeps it.
    if (!e.children().isEmpty() && text.trimmed().isEmpty())
        text.clear();
    e.setText(text);
}

// Both readers build the tree with an explicit stack of open elements: outside input decides the
// depth, so no walk over it recurses.
struct OpenElement {
    Element element;
    QString text;
};

void closeTop(std::vector<OpenElement> &open, Element &root)
{
    // The element is moved out before pop_back destroys the slot.
    OpenElement top = std::move(open.back());
    open.pop_back();
    settleText(top.element, top.text);
    // The element that closes last becomes the root.
    if (open.empty())
        root = std::move(top.element);
    else
        open.back().element.addChild(std::move(top.element));
}

} // namespace

Element Element::fromXml(const QByteArray &xml)
{
    QXmlStreamReader r(xml);
    std::vector<OpenElement> open;
    Element root;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (!root.isNull() || int(open.size()) >= kMaxDepth)
                return {}; // a second root, or deeper than any stanza
            Element e(r.name().toString(), r.namespaceUri().toString());
            for (const QXmlStreamAttribute &a : r.attributes())
                e.setAttribute(a.qualifiedName().toString(), a.value().toString());
            open.push_back({std::move(e), {}});
        } else if (r.isCharacters()) {
            // Text before the root is ignored. The reader may report text in pieces around
            // children, so <a>x<b/>y</a> gives a the text "xy".
            if (!open.empty())
                open.back().text += r.text();
        } else if (r.isEndElement()) {
            if (open.empty())
                return {};
            closeTop(open, root);
        }
    }
    // Anything but whitespace and comments after the root is malformed.
    if (r.hasError() || !open.empty())
        return {};
    return root;
}

Element Element::fromStanza(const Stanza &stanza)
{
    if (stanza.isNull())
        return {};
    struct Frame {
        OpenElement open;
        // A cursor over the children, so a frame resumes where it left off after each child is
        // finished.
        Stanza next; // the next child of this element still to copy
    };
    std::vector<Frame> stack;
    // Siblings mostly share their name and their parent's namespace: one string for each, shared.
    QByteArray lastName;
    QString lastNameText;
    auto start = [&](const Stanza &s, const QString &parentNs) {
        const char *name = s.nameUtf8();
        if (lastNameText.isNull() || lastName != name) {
            lastName = name;
            lastNameText = QString::fromUtf8(name);
        }
        const char *ns = s.nsUtf8();
        // A missing namespace, or one equal to the parent's, reuses the parent's QString. The root
        // is therefore stored with kClientNs, not empty.
        const bool inherited = !ns || QAnyStringView::equal(parentNs, QUtf8StringView(ns));
        Element e(lastNameText, inherited ? parentNs : QString::fromUtf8(ns));
        for (int i = 0, n = s.attributeCount(); i < n; ++i) {
            // An element keeps attributes by name alone: one in a namespace is not copied, so it
            // never reads as the attribute of its local name.
            if (s.attributeNsAt(i))
                continue;
            const auto [name, value] = s.attributeAt(i);
            // expat refuses a repeated attribute and keeps "xmlns" as the namespace: appended as
            // they come, without a search per attribute.
            e.m_attributes.append({QString::fromUtf8(name), QString::fromUtf8(value)});
        }
        // The frame starts with the element's own text and its first child; its children are
        // copied on later turns.
        stack.push_back({{std::move(e), s.text()}, s.firstChild()});
    };
    start(stanza, kClientNs);
    Element root;
    while (!stack.empty()) {
        Frame &top = stack.back();
        // When no child is left, the element closes just as in closeTop.
        if (top.next.isNull()) {
            Frame done = std::move(stack.back());
            stack.pop_back();
            settleText(done.open.element, done.open.text);
            if (stack.empty())
                root = std::move(done.open.element);
            else
                stack.back().open.element.addChild(std::move(done.open.element));
            continue;
        }
        const Stanza c = top.next;
        // The cursor advances before start(), because push_back may reallocate the stack and
        // invalidate top.
        top.next = c.nextSibling();
        // The depth limit is checked only when there is another child to descend into.
        if (int(stack.size()) >= kMaxDepth)
            return {};
        // Copied by value, because start() pushes onto the stack that top lives in.
        const QString parentNs = top.open.element.xmlns();
        start(c, parentNs);
    }
    return root;
}

} // namespace xmpp
