#include "platform/xmpp/StanzaTree.h"

#include "platform/xmpp/Stanza.h"

#include <cstring>
#include <dlfcn.h>
#include <expat.h>
#include <mutex>
#include <unordered_map>

namespace xmpp {

StanzaTreeBuilder::StanzaTreeBuilder(char separator, uint64_t maxElements, uint64_t maxAttributes)
    : m_separator(separator), m_maxElements(maxElements), m_maxAttributes(maxAttributes)
{
}

void StanzaTreeBuilder::setBounds(uint64_t maxElements, uint64_t maxAttributes)
{
    m_maxElements = maxElements;
    m_maxAttributes = maxAttributes;
}

uint32_t StanzaTreeBuilder::addString(const char *s, size_t len)
{
    const auto offset = uint32_t(m_tree->strings.size());
    m_tree->strings.append(s, len);
    m_tree->strings.push_back('\0');
    return offset;
}

bool StanzaTreeBuilder::start(const char *name, const char **attributes)
{
    if (!m_tree)
        m_tree = std::make_shared<StanzaTree>();
    StanzaTree &t = *m_tree;
    size_t count = 0;
    while (attributes && attributes[count * 2])
        ++count;
    if (t.nodes.size() + 1 > m_maxElements || t.attributes.size() + count > m_maxAttributes) {
        m_refusal = t.nodes.size() + 1 > m_maxElements ? "incoming stanza has too many elements"
                                                        : "incoming stanza has too many attributes";
        clear();
        return false;
    }
    const auto index = uint32_t(t.nodes.size());
    StanzaTree::Node n;
    const char *local = m_separator ? std::strchr(name, m_separator) : nullptr;
    const StanzaTree::Node *parent = m_open.empty() ? nullptr : &t.nodes[m_open.back().node];
    if (local) {
        const size_t nsLength = size_t(local - name);
        // Children almost always share their parent's namespace: stored once.
        const uint32_t parentNs = parent ? parent->ns : StanzaTree::kNone;
        if (parentNs != StanzaTree::kNone && std::strncmp(t.str(parentNs), name, nsLength) == 0 &&
            t.str(parentNs)[nsLength] == '\0')
            n.ns = parentNs;
        else
            n.ns = addString(name, nsLength);
        ++local;
    } else {
        local = name;
    }
    // Siblings mostly share their name too.
    const uint32_t sibling = m_open.empty() ? StanzaTree::kNone : m_open.back().lastChild;
    if (sibling != StanzaTree::kNone && std::strcmp(t.str(t.nodes[sibling].name), local) == 0)
        n.name = t.nodes[sibling].name;
    else
        n.name = addString(local, std::strlen(local));
    n.attributes = uint32_t(t.attributes.size());
    n.attributeCount = uint32_t(count);
    for (size_t i = 0; i < count; ++i) {
        // Attributes in a namespace keep their local name, as libstrophe reads them.
        const char *a = attributes[i * 2];
        const char *sep = m_separator ? std::strchr(a, m_separator) : nullptr;
        if (sep)
            a = sep + 1;
        const uint32_t aName = addString(a, std::strlen(a));
        const uint32_t aValue = addString(attributes[i * 2 + 1], std::strlen(attributes[i * 2 + 1]));
        t.attributes.push_back({aName, aValue});
    }
    t.nodes.push_back(n);
    if (!m_open.empty()) {
        Open &p = m_open.back();
        if (p.lastChild != StanzaTree::kNone)
            t.nodes[p.lastChild].next = index;
        else
            t.nodes[p.node].firstChild = index;
        p.lastChild = index;
    }
    m_open.push_back({index, StanzaTree::kNone});
    return true;
}

void StanzaTreeBuilder::text(const char *s, int len)
{
    if (m_open.empty() || len <= 0)
        return;
    StanzaTree &t = *m_tree;
    StanzaTree::Node &n = t.nodes[m_open.back().node];
    if (n.text == StanzaTree::kNone) {
        n.text = uint32_t(t.texts.size());
        t.texts.emplace_back();
    }
    t.texts[n.text].append(s, size_t(len));
    t.textBytes += uint64_t(len);
}

bool StanzaTreeBuilder::end()
{
    if (m_open.empty())
        return false;
    m_open.pop_back();
    return m_open.empty();
}

std::shared_ptr<StanzaTree> StanzaTreeBuilder::take()
{
    m_open.clear();
    return std::move(m_tree);
}

void StanzaTreeBuilder::clear()
{
    m_tree.reset();
    m_open.clear();
}

namespace {

template <typename F>
F realExpat(const char *name)
{
    // The next definition after this program's own: expat's.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Readers by parser. Never destroyed: other libraries free their parsers as late as exit.
std::mutex &readersMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

std::unordered_map<void *, std::shared_ptr<StanzaReader>> &readers()
{
    static auto *map = new std::unordered_map<void *, std::shared_ptr<StanzaReader>>;
    return *map;
}

std::shared_ptr<StanzaReader> readerOf(void *parser)
{
    std::lock_guard lock(readersMutex());
    const auto it = readers().find(parser);
    return it == readers().end() ? nullptr : it->second;
}

bool isStreamHeader(const char *name, char separator)
{
    static const std::string streams = "http://etherx.jabber.org/streams";
    return std::strncmp(name, streams.c_str(), streams.size()) == 0 && name[streams.size()] == separator &&
           std::strcmp(name + streams.size() + 1, "stream") == 0;
}

thread_local bool t_adopting = false;
thread_local std::shared_ptr<StanzaReader> t_adopted;
thread_local std::shared_ptr<const StanzaTree> t_delivering;

} // namespace

struct StanzaReader::Hooks {
    static void setUserData(StanzaReader &r, void *userData) { r.m_userData = userData; }
    static void setElementHandlers(StanzaReader &r, XML_StartElementHandler start, XML_EndElementHandler end)
    {
        r.m_start = start;
        r.m_end = end;
    }
    static void setTextHandler(StanzaReader &r, XML_CharacterDataHandler handler) { r.m_text = handler; }
    // A new stream (after TLS or SASL): nothing of the last one is kept.
    static void reset(StanzaReader &r)
    {
        r.m_depth = 0;
        r.m_skipping = false;
        r.m_refusal = "";
        r.m_builder.clear();
    }

    static void start(void *userData, const XML_Char *name, const XML_Char **attributes)
    {
        auto *r = static_cast<StanzaReader *>(userData);
        // The stream's own element goes straight to libstrophe.
        if (r->m_depth++ == 0) {
            if (r->m_start)
                r->m_start(r->m_userData, name, attributes);
            return;
        }
        if (r->m_skipping)
            return;
        // A stream header inside the stream would hold every later stanza as its child.
        if (r->m_depth == 2 && isStreamHeader(name, r->m_separator)) {
            r->m_skipping = true;
            r->m_refusal = "unsupported-stanza-type";
            return;
        }
        if (!r->m_builder.start(name, attributes)) {
            r->m_skipping = true;
            r->m_refusal = r->m_builder.refusal();
        }
    }

    static void end(void *userData, const XML_Char *name)
    {
        auto *r = static_cast<StanzaReader *>(userData);
        if (r->m_depth <= 0)
            return;
        if (--r->m_depth == 0) {
            if (r->m_end)
                r->m_end(r->m_userData, name);
            return;
        }
        if (r->m_skipping) {
            if (r->m_depth == 1)
                r->m_skipping = false;
            return;
        }
        if (r->m_builder.end())
            r->deliver();
    }

    static void text(void *userData, const XML_Char *s, int len)
    {
        auto *r = static_cast<StanzaReader *>(userData);
        // Between stanzas (keep-alive blanks) there is nothing to keep, as for libstrophe.
        if (r->m_depth >= 2 && !r->m_skipping)
            r->m_builder.text(s, len);
    }
};

StanzaReader::StanzaReader(char separator)
    : m_separator(separator), m_builder(separator, UINT64_MAX, UINT64_MAX)
{
}

std::shared_ptr<StanzaReader> StanzaReader::adopt(const std::function<void()> &make)
{
    t_adopting = true;
    t_adopted.reset();
    make();
    t_adopting = false;
    return std::move(t_adopted);
}

Stanza StanzaReader::delivering() { return t_delivering ? Stanza(t_delivering) : Stanza(); }

void StanzaReader::deliver()
{
    // libstrophe's handlers may reset the parser; this reader and its tree outlive the call.
    const auto self = shared_from_this();
    const std::shared_ptr<const StanzaTree> tree = m_builder.take();
    if (!tree || !m_start || !m_end)
        return;
    const StanzaTree &t = *tree;
    t_delivering = tree;
    std::string name;
    const auto qualified = [&](const StanzaTree::Node &n) {
        name.clear();
        if (n.ns != StanzaTree::kNone) {
            name += t.str(n.ns);
            name += m_separator;
        }
        name += t.str(n.name);
        return name.c_str();
    };
    std::vector<const char *> attributes;
    const bool whole = t.nodes.size() <= kWholeElements && t.attributes.size() <= kWholeAttributes &&
                       t.textBytes <= kWholeTextBytes;
    if (whole) {
        // In document order, each element's text in one piece (before its children).
        std::vector<uint32_t> open;
        uint32_t i = 0;
        for (bool done = false; !done;) {
            const StanzaTree::Node &n = t.nodes[i];
            attributes.clear();
            for (uint32_t a = n.attributes; a < n.attributes + n.attributeCount; ++a) {
                attributes.push_back(t.str(t.attributes[a].name));
                attributes.push_back(t.str(t.attributes[a].value));
            }
            attributes.push_back(nullptr);
            m_start(m_userData, qualified(n), attributes.data());
            if (n.text != StanzaTree::kNone && m_text)
                m_text(m_userData, t.texts[n.text].data(), int(t.texts[n.text].size()));
            if (n.firstChild != StanzaTree::kNone) {
                open.push_back(i);
                i = n.firstChild;
                continue;
            }
            for (;;) {
                const StanzaTree::Node &c = t.nodes[i];
                m_end(m_userData, qualified(c));
                if (i == 0) {
                    done = true;
                    break;
                }
                if (c.next != StanzaTree::kNone) {
                    i = c.next;
                    break;
                }
                i = open.back();
                open.pop_back();
            }
        }
    } else {
        // The bare element: what libstrophe dispatches on (name, namespace, type, id, sender).
        const StanzaTree::Node &n = t.nodes[0];
        for (uint32_t a = n.attributes; a < n.attributes + n.attributeCount; ++a) {
            const char *an = t.str(t.attributes[a].name);
            for (const char *kept : {"id", "type", "from", "to"}) {
                if (std::strcmp(an, kept) == 0) {
                    attributes.push_back(an);
                    attributes.push_back(t.str(t.attributes[a].value));
                }
            }
        }
        attributes.push_back(nullptr);
        m_start(m_userData, qualified(n), attributes.data());
        m_end(m_userData, qualified(n));
    }
    t_delivering.reset();
}

} // namespace xmpp

// expat's functions that libstrophe imports, defined over the library's own. Calls for any parser
// not adopted above pass straight through.
extern "C" {

XML_Parser XMLCALL XML_ParserCreate_MM(const XML_Char *encoding, const XML_Memory_Handling_Suite *memsuite,
                                       const XML_Char *namespaceSeparator)
{
    using Fn = XML_Parser (*)(const XML_Char *, const XML_Memory_Handling_Suite *, const XML_Char *);
    static const Fn real = xmpp::realExpat<Fn>("XML_ParserCreate_MM");
    XML_Parser p = real(encoding, memsuite, namespaceSeparator);
    if (p && xmpp::t_adopting && namespaceSeparator) {
        xmpp::t_adopting = false; // the connection's parser only
        auto reader = std::make_shared<xmpp::StanzaReader>(*namespaceSeparator);
        {
            std::lock_guard lock(xmpp::readersMutex());
            xmpp::readers()[p] = reader;
        }
        xmpp::t_adopted = std::move(reader);
    }
    return p;
}

void XMLCALL XML_ParserFree(XML_Parser parser)
{
    using Fn = void (*)(XML_Parser);
    static const Fn real = xmpp::realExpat<Fn>("XML_ParserFree");
    std::shared_ptr<xmpp::StanzaReader> dropped;
    {
        std::lock_guard lock(xmpp::readersMutex());
        const auto it = xmpp::readers().find(parser);
        if (it != xmpp::readers().end()) {
            dropped = std::move(it->second);
            xmpp::readers().erase(it);
        }
    }
    real(parser);
}

XML_Bool XMLCALL XML_ParserReset(XML_Parser parser, const XML_Char *encoding)
{
    using Fn = XML_Bool (*)(XML_Parser, const XML_Char *);
    static const Fn real = xmpp::realExpat<Fn>("XML_ParserReset");
    const XML_Bool ok = real(parser, encoding);
    if (const auto r = xmpp::readerOf(parser))
        xmpp::StanzaReader::Hooks::reset(*r);
    return ok;
}

void XMLCALL XML_SetUserData(XML_Parser parser, void *userData)
{
    using Fn = void (*)(XML_Parser, void *);
    static const Fn real = xmpp::realExpat<Fn>("XML_SetUserData");
    if (const auto r = xmpp::readerOf(parser)) {
        xmpp::StanzaReader::Hooks::setUserData(*r, userData);
        real(parser, r.get());
        return;
    }
    real(parser, userData);
}

void XMLCALL XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end)
{
    using Fn = void (*)(XML_Parser, XML_StartElementHandler, XML_EndElementHandler);
    static const Fn real = xmpp::realExpat<Fn>("XML_SetElementHandler");
    if (const auto r = xmpp::readerOf(parser)) {
        xmpp::StanzaReader::Hooks::setElementHandlers(*r, start, end);
        real(parser, &xmpp::StanzaReader::Hooks::start, &xmpp::StanzaReader::Hooks::end);
        return;
    }
    real(parser, start, end);
}

void XMLCALL XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler)
{
    using Fn = void (*)(XML_Parser, XML_CharacterDataHandler);
    static const Fn real = xmpp::realExpat<Fn>("XML_SetCharacterDataHandler");
    if (const auto r = xmpp::readerOf(parser)) {
        xmpp::StanzaReader::Hooks::setTextHandler(*r, handler);
        real(parser, &xmpp::StanzaReader::Hooks::text);
        return;
    }
    real(parser, handler);
}

} // extern "C"
