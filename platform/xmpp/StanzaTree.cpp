#include "platform/xmpp/StanzaTree.h"

#include "platform/xmpp/Stanza.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <expat.h>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xmpp {

StanzaTreeBuilder::StanzaTreeBuilder(char separator, uint64_t maxElements, uint64_t maxAttributes, uint64_t maxBytes)
    : m_separator(separator), m_maxElements(maxElements), m_maxAttributes(maxAttributes), m_maxBytes(maxBytes)
{
}

void StanzaTreeBuilder::setBounds(uint64_t maxElements, uint64_t maxAttributes, uint64_t maxBytes)
{
    m_maxElements = maxElements;
    m_maxAttributes = maxAttributes;
    m_maxBytes = maxBytes;
}

bool StanzaTreeBuilder::refuse(const char *why)
{
    m_refusal = why;
    clear();
    return false;
}

uint32_t StanzaTreeBuilder::addString(const char *s, size_t len)
{
    StanzaTree &t = *m_tree;
    t.stringBytes += len + 1;
    if (len >= StanzaTree::kLong) {
        t.longStrings.emplace_back(s, len);
        return StanzaTree::kLongString | uint32_t(t.longStrings.size() - 1);
    }
    const auto offset = uint32_t(t.strings.size());
    t.strings.reserve(t.strings.size() + len + 1); // the NUL too: one growth, not two
    t.strings.append(s, len);
    t.strings.push_back('\0');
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
    if (t.nodes.size() + 1 > m_maxElements)
        return refuse("incoming stanza has too many elements");
    if (t.attributes.size() + count > m_maxAttributes)
        return refuse("incoming stanza has too many attributes");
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
        // An attribute in a namespace keeps it: "p:from" is never "from". Those of one element
        // mostly share theirs.
        const char *a = attributes[i * 2];
        const char *sep = m_separator ? std::strchr(a, m_separator) : nullptr;
        uint32_t aNs = StanzaTree::kNone;
        if (sep) {
            const size_t nsLength = size_t(sep - a);
            const uint32_t last = i > 0 ? t.attributes[uint32_t(t.attributes.size() - 1)].ns : StanzaTree::kNone;
            if (last != StanzaTree::kNone && std::strncmp(t.str(last), a, nsLength) == 0 && t.str(last)[nsLength] == '\0')
                aNs = last;
            else
                aNs = addString(a, nsLength);
            a = sep + 1;
        }
        const uint32_t aName = addString(a, std::strlen(a));
        const uint32_t aValue = addString(attributes[i * 2 + 1], std::strlen(attributes[i * 2 + 1]));
        t.attributes.push_back({aName, aNs, aValue});
    }
    if (t.stringBytes + t.textBytes > m_maxBytes)
        return refuse("incoming stanza too large");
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

bool StanzaTreeBuilder::text(const char *s, int len)
{
    if (m_open.empty() || len <= 0)
        return true;
    StanzaTree &t = *m_tree;
    // Decoded text counts as the wire's bytes do (a reference may decode to more than it took).
    if (t.stringBytes + t.textBytes + uint64_t(len) > m_maxBytes)
        return refuse("incoming stanza too large");
    StanzaTree::Node &n = t.nodes[m_open.back().node];
    if (n.text == StanzaTree::kNone) {
        n.text = uint32_t(t.texts.size());
        t.texts.emplace_back();
    }
    t.texts[n.text].append(s, size_t(len));
    t.textBytes += uint64_t(len);
    return true;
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
// The first byte in [p, e) that is one of `stops`, or e: sixteen at a time where SSE2 is there,
// as a token of megabytes is followed read by read.
template <size_t N>
const char *findStop(const char *p, const char *e, const std::array<char, N> &stops)
{
#ifdef __SSE2__
    __m128i want[N];
    for (size_t i = 0; i < N; ++i)
        want[i] = _mm_set1_epi8(stops[i]);
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit = _mm_cmpeq_epi8(v, want[0]);
        for (size_t i = 1; i < N; ++i)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, want[i]));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; p < e; ++p) {
        for (const char c : stops) {
            if (*p == c)
                return p;
        }
    }
    return e;
}
} // namespace

bool TokenEnd::feed(const char *s, size_t len)
{
    const char *p = s;
    const char *const e = s + len;
    while (p < e) {
        switch (m_kind) {
        case Kind::Ended:
            return true;
        case Kind::Opening: {
            // "<!--" takes four bytes to tell; anything else is told by its second.
            m_head.push_back(*p++);
            const std::string &h = m_head;
            if (h[0] == '&')
                m_kind = Kind::Reference;
            else if (h[0] != '<')
                m_kind = Kind::Ended; // text, a split character, a lone CR: expat does not rescan these
            else if (h.size() < 2)
                break;
            else if (h[1] == '/')
                m_kind = Kind::EndTag;
            else if (h[1] == '?')
                m_kind = Kind::Instruction;
            else if (h[1] != '!')
                m_kind = Kind::StartTag, --p; // its second byte is already part of the tag
            else if (h.size() < 4 && std::string_view("<!--").substr(0, h.size()) == h)
                break;
            else if (h == "<!--")
                m_kind = Kind::Comment;
            else
                m_kind = Kind::Ended; // CDATA (read in pieces) or a declaration (refused)
            break;
        }
        case Kind::StartTag: {
            // Ends at ">" outside a quoted value; a "<" anywhere in it is malformed.
            const char *q = findStop(p, e, std::array{'>', '<', '\'', '"'});
            if (q == e)
                return false;
            if (*q == '>' || *q == '<')
                return m_kind = Kind::Ended, true;
            m_quote = *q;
            m_kind = Kind::Quoted;
            p = q + 1;
            break;
        }
        case Kind::Quoted: {
            const char *q = findStop(p, e, std::array{m_quote, '<'});
            if (q == e)
                return false;
            if (*q == '<')
                return m_kind = Kind::Ended, true;
            m_kind = Kind::StartTag;
            p = q + 1;
            break;
        }
        case Kind::EndTag:
        case Kind::Reference: {
            // A name, then ">" or ";": any byte a name cannot hold ends it (or makes it malformed).
            if (findStop(p, e, std::array{'>', ';', '<', '&', '\'', '"', ' ', '\t', '\r', '\n'}) != e)
                return m_kind = Kind::Ended, true;
            return false;
        }
        case Kind::Comment:
        case Kind::Instruction: {
            // A comment ends at "--" (followed by ">", or malformed), an instruction at "?>".
            const char mark = m_kind == Kind::Comment ? '-' : '?';
            const char second = m_kind == Kind::Comment ? '-' : '>';
            for (; p < e; ++p) {
                if (m_last == mark && *p == second)
                    return m_kind = Kind::Ended, true;
                m_last = *p;
            }
            return false;
        }
        }
    }
    return m_kind == Kind::Ended;
}

} // namespace xmpp

// libstrophe's calls to expat, wrapped at link time (-Wl,--wrap=...): every call of the libraries
// in this link reaches these, expat's own are __real_*. Other libraries in the process (fontconfig
// and the like) call expat directly.
extern "C" {
XML_Parser __real_XML_ParserCreate_MM(const XML_Char *, const XML_Memory_Handling_Suite *, const XML_Char *);
void __real_XML_ParserFree(XML_Parser);
XML_Bool __real_XML_ParserReset(XML_Parser, const XML_Char *);
void __real_XML_SetUserData(XML_Parser, void *);
void __real_XML_SetElementHandler(XML_Parser, XML_StartElementHandler, XML_EndElementHandler);
void __real_XML_SetCharacterDataHandler(XML_Parser, XML_CharacterDataHandler);
enum XML_Status __real_XML_Parse(XML_Parser, const char *, int, int);
}

namespace xmpp {

namespace {

// Readers by parser. Never destroyed: parsers may be freed as late as exit.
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

// The hooks libstrophe sets up its parser through, as bits of StanzaReader::m_set.
constexpr unsigned kUserData = 1, kElementHandlers = 2, kTextHandler = 4, kAllSet = 7;

} // namespace

struct StanzaReader::Hooks {
    static void setUserData(StanzaReader &r, void *userData)
    {
        r.m_userData = userData;
        r.m_set |= kUserData;
        if (!r.m_inPlace)
            __real_XML_SetUserData(static_cast<XML_Parser>(r.m_parser), userData);
        r.takeOver();
    }
    static void setElementHandlers(StanzaReader &r, XML_StartElementHandler start, XML_EndElementHandler end)
    {
        r.m_start = start;
        r.m_end = end;
        r.m_set |= kElementHandlers;
        if (!r.m_inPlace)
            __real_XML_SetElementHandler(static_cast<XML_Parser>(r.m_parser), start, end);
        r.takeOver();
    }
    static void setTextHandler(StanzaReader &r, XML_CharacterDataHandler handler)
    {
        r.m_text = handler;
        r.m_set |= kTextHandler;
        if (!r.m_inPlace)
            __real_XML_SetCharacterDataHandler(static_cast<XML_Parser>(r.m_parser), handler);
        r.takeOver();
    }
    // A new stream (after TLS or SASL): expat dropped every handler, and nothing of the last
    // stream is kept.
    static void reset(StanzaReader &r)
    {
        r.m_userData = nullptr;
        r.m_start = nullptr;
        r.m_end = nullptr;
        r.m_text = nullptr;
        r.m_set = 0;
        r.m_inPlace = false;
        ++r.m_resets;
        r.m_depth = 0;
        r.m_skipping = false;
        r.m_refusal = "";
        r.m_refusalText.clear();
        r.m_builder.clear();
        r.m_fed = 0;
        r.m_tokenStart = 0;
        r.m_token.none();
        r.m_pieces.clear();
        r.m_room = nullptr;
        r.m_roomSize = 0;
        r.m_heldBytes = 0;
    }

    static XML_Status parse(StanzaReader &r, const char *s, int len, int isFinal)
    {
        // A parser whose set-up did not all go through the hooks (after a reset) is not read.
        if (!r.m_inPlace)
            r.refuse("undefined-condition", "libstrophe set up its parser past the reader's hooks");
        else if (XML_Status(r.parse(s, len, isFinal)) != XML_STATUS_OK && !*r.m_refusal)
            r.refuse("not-well-formed", XML_ErrorString(XML_GetErrorCode(static_cast<XML_Parser>(r.m_parser))));
        // On an error libstrophe would write a stream error of its own and go on feeding a parser
        // that reads nothing more: the stream is ours to end (Stream::checkInput), so it is not told.
        return XML_STATUS_OK;
    }

    // An event expat reports outside the parse hook: the stream is being parsed past the reader.
    static bool outsideParse(StanzaReader &r)
    {
        if (r.m_inParse)
            return false;
        r.refuse("undefined-condition", "the chat stream was parsed without its reader's parse hook");
        return true;
    }

    static void start(void *userData, const XML_Char *name, const XML_Char **attributes)
    {
        auto *r = static_cast<StanzaReader *>(userData);
        if (outsideParse(*r))
            return;
        // The stream's own element goes straight to libstrophe.
        if (r->m_depth++ == 0) {
            r->m_start(r->m_userData, name, attributes);
            return;
        }
        if (r->m_skipping)
            return;
        // A stream header inside the stream would hold every later stanza as its child.
        if (r->m_depth == 2 && isStreamHeader(name, r->m_separator)) {
            r->m_skipping = true;
            r->refuse("unsupported-stanza-type", "a stream header inside the stream");
            return;
        }
        if (!r->m_builder.start(name, attributes)) {
            r->m_skipping = true;
            r->refuse("policy-violation", r->m_builder.refusal());
        }
    }

    static void end(void *userData, const XML_Char *name)
    {
        auto *r = static_cast<StanzaReader *>(userData);
        if (outsideParse(*r) || r->m_depth <= 0)
            return;
        if (--r->m_depth == 0) {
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
        if (outsideParse(*r))
            return;
        // Between stanzas (keep-alive blanks) there is nothing to keep, as for libstrophe.
        if (r->m_depth >= 2 && !r->m_skipping && !r->m_builder.text(s, len)) {
            r->m_skipping = true;
            r->refuse("policy-violation", r->m_builder.refusal());
        }
    }

    // XMPP forbids a DTD in a stream: its first byte ends the stream, before any declaration in it
    // is read, so no entity is ever defined or expanded.
    static void doctype(void *userData, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        static_cast<StanzaReader *>(userData)->refuse("restricted-xml", "the server sent a DOCTYPE");
    }
    static void entity(void *userData, const XML_Char *, int, const XML_Char *, int, const XML_Char *, const XML_Char *,
                       const XML_Char *, const XML_Char *)
    {
        static_cast<StanzaReader *>(userData)->refuse("restricted-xml", "the server declared an entity");
    }
};

StanzaReader::StanzaReader(void *parser, char separator)
    : m_parser(parser), m_separator(separator), m_builder(separator, UINT64_MAX, UINT64_MAX, UINT64_MAX)
{
}

void StanzaReader::setBounds(uint64_t maxElements, uint64_t maxAttributes, uint64_t maxBytes)
{
    m_builder.setBounds(maxElements, maxAttributes, maxBytes);
    m_maxHeld = maxBytes;
}

void StanzaReader::refuse(const char *condition, const std::string &text)
{
    if (*m_refusal)
        return;
    m_refusal = condition;
    m_refusalText = text;
    if (m_inParse)
        XML_StopParser(static_cast<XML_Parser>(m_parser), XML_FALSE);
}

void StanzaReader::takeOver()
{
    // All of libstrophe's set-up went through the hooks: the reader's own handlers replace them
    // together, and never some without the others.
    if (m_inPlace || m_set != kAllSet || !m_start || !m_end)
        return;
    auto *p = static_cast<XML_Parser>(m_parser);
    __real_XML_SetUserData(p, this);
    __real_XML_SetElementHandler(p, &Hooks::start, &Hooks::end);
    __real_XML_SetCharacterDataHandler(p, &Hooks::text);
    XML_SetStartDoctypeDeclHandler(p, &Hooks::doctype);
    XML_SetEntityDeclHandler(p, &Hooks::entity);
    m_inPlace = true;
}

namespace {
std::string describeMissing(const std::shared_ptr<StanzaReader> &r, unsigned set)
{
    if (!r)
        return "libstrophe made its parser past the reader's hooks";
    std::string missing;
    for (const auto &[bit, what] : {std::pair{kUserData, "its user data"}, std::pair{kElementHandlers, "its element handlers"},
                                    std::pair{kTextHandler, "its text handler"}}) {
        if (!(set & bit))
            missing += std::string(missing.empty() ? "" : ", ") + what;
    }
    return "libstrophe set up its parser without the reader's hooks for " + missing;
}
thread_local std::string t_missing;
} // namespace

std::shared_ptr<StanzaReader> StanzaReader::adopt(const std::function<void()> &make)
{
    t_adopting = true;
    t_adopted.reset();
    make();
    t_adopting = false;
    std::shared_ptr<StanzaReader> r = std::move(t_adopted);
    t_missing.clear();
    if (r && r->m_inPlace)
        return r;
    t_missing = describeMissing(r, r ? r->m_set : 0);
    if (r) {
        // Never a reader without all of its hooks: the parser is left as libstrophe set it up.
        std::lock_guard lock(readersMutex());
        readers().erase(r->m_parser);
    }
    return nullptr;
}

const std::string &StanzaReader::adoptionFailure() { return t_missing; }

Stanza StanzaReader::delivering() { return t_delivering ? Stanza(t_delivering) : Stanza(); }

int StanzaReader::parse(const char *s, int len, int isFinal)
{
    ++m_parseCalls;
    if (*m_refusal)
        return XML_STATUS_ERROR; // the stream ends: nothing more of it is read
    const size_t n = len > 0 ? size_t(len) : 0;
    if (m_heldBytes == 0 && (isFinal || m_fed == m_tokenStart))
        return parseNow(s, n, isFinal, false);
    // expat 2.5 scans its unfinished token again from its start at every call: the bytes are held
    // until they may end it, so expat scans it once more, whole. Bytes that may end it go at once:
    // a complete stanza is never held. (Holding until the token doubles, as expat 2.6 does without
    // knowing where tokens end, scans each byte up to twice and keeps up to three copies.)
    const bool now = isFinal || m_token.feed(s, n);
    if (now && m_heldBytes == 0)
        return parseNow(s, n, isFinal, false);
    // Every byte held is the unfinished token's: it counts against the stanza's bound, with what
    // expat already has of it.
    if (!now && m_fed - m_tokenStart + m_heldBytes + n > m_maxHeld) {
        refuse("policy-violation", "incoming stanza too large");
        return XML_STATUS_ERROR;
    }
    if (!m_room && !now && m_heldBytes + n <= kPieceBytes) {
        // A token of Prosody's size: held as it came, in pieces the heap has at hand.
        m_pieces.emplace_back(s, n);
        m_heldBytes += n;
        return XML_STATUS_OK;
    }
    if (m_room && m_heldBytes + n > m_roomSize) {
        // Out of room: expat takes what is held (one more scan of the token, which only a token
        // past kMaxRoom or a read past kRoomSlack costs).
        const uint64_t start = m_tokenStart;
        const int status = parseHeld(false);
        if (status != XML_STATUS_OK || *m_refusal)
            return status;
        if (m_tokenStart != start || m_fed == m_tokenStart || now)
            return parseNow(s, n, isFinal, false); // not the token these bytes were read for, or its end
    }
    if (!m_room) {
        // The held bytes go into expat's own buffer, where it parses them in place: for a longer
        // token, room for the rest of it as far as the bound admits and for the read that ends it
        // (its pages are taken only as bytes fill them), so nothing is copied twice.
        const uint64_t left = m_maxHeld - (m_fed - m_tokenStart);
        const size_t room = now ? m_heldBytes + n
                                : std::max(m_heldBytes + n, size_t(std::min<uint64_t>(left, kMaxRoom)) + kRoomSlack);
        m_room = static_cast<char *>(XML_GetBuffer(static_cast<XML_Parser>(m_parser), int(room)));
        if (!m_room) {
            refuse("resource-constraint", "no memory for the incoming stanza");
            return XML_STATUS_ERROR;
        }
        m_roomSize = room;
        size_t at = 0;
        for (const std::string &piece : m_pieces) {
            std::memcpy(m_room + at, piece.data(), piece.size());
            at += piece.size();
        }
        m_pieces.clear();
    }
    std::memcpy(m_room + m_heldBytes, s, n);
    m_heldBytes += n;
    return now ? parseHeld(isFinal) : XML_STATUS_OK;
}

int StanzaReader::parseHeld(int isFinal)
{
    const size_t held = std::exchange(m_heldBytes, 0);
    char *const room = std::exchange(m_room, nullptr);
    m_roomSize = 0;
    return parseNow(room, held, isFinal, true);
}

int StanzaReader::parseNow(const char *s, size_t n, int isFinal, bool inBuffer)
{
    auto *p = static_cast<XML_Parser>(m_parser);
    ++m_expatCalls;
    const unsigned resets = m_resets;
    const uint64_t base = m_fed;
    const uint64_t tokenBefore = m_tokenStart;
    const bool following = base > m_tokenStart;
    m_inParse = true;
    const XML_Status status = inBuffer ? XML_ParseBuffer(p, int(n), isFinal) : __real_XML_Parse(p, s, int(n), isFinal);
    m_inParse = false;
    if (m_resets != resets)
        return status; // a handler started a new stream
    m_fed = base + n;
    if (status != XML_STATUS_OK) {
        if (XML_GetErrorCode(p) == XML_ERROR_UNDEFINED_ENTITY)
            refuse("restricted-xml", "the server used an entity it cannot define");
        return status;
    }
    // Where expat's unfinished token starts now (its last event; documented to hold after a call).
    const XML_Index at = XML_GetCurrentByteIndex(p);
    if (at < 0 || uint64_t(at) >= m_fed || uint64_t(at) < tokenBefore) {
        m_tokenStart = m_fed;
        m_token.none();
        return status;
    }
    m_tokenStart = uint64_t(at);
    if (following && m_tokenStart == tokenBefore)
        return status; // the same token: its bytes were followed as they came
    if (m_tokenStart < base) {
        m_token.none(); // its start is no longer at hand: not followed (nor held)
        return status;
    }
    m_token.begin();
    m_token.feed(s + (m_tokenStart - base), size_t(m_fed - m_tokenStart));
    return status;
}

void StanzaReader::deliver()
{
    // libstrophe's handlers may reset the parser; this reader and its tree outlive the call.
    const auto self = shared_from_this();
    const std::shared_ptr<const StanzaTree> tree = m_builder.take();
    if (!tree)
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
    // libstrophe keeps an attribute by its local name whatever its namespace: it is given only
    // those in no namespace, the only ones XMPP's stanzas define.
    std::vector<const char *> attributes;
    const auto addAttributes = [&](const StanzaTree::Node &n, bool dispatchOnly) {
        attributes.clear();
        for (uint32_t a = n.attributes; a < n.attributes + n.attributeCount; ++a) {
            const StanzaTree::Attribute &at = t.attributes[a];
            if (at.ns != StanzaTree::kNone)
                continue;
            const char *an = t.str(at.name);
            if (dispatchOnly && std::strcmp(an, "id") != 0 && std::strcmp(an, "type") != 0 &&
                std::strcmp(an, "from") != 0 && std::strcmp(an, "to") != 0)
                continue;
            attributes.push_back(an);
            attributes.push_back(t.str(at.value));
        }
        attributes.push_back(nullptr);
        return attributes.data();
    };
    // Names and attribute values count with the text: libstrophe copies and serialises them all.
    const bool whole = t.nodes.size() <= kWholeElements && t.attributes.size() <= kWholeAttributes &&
                       t.textBytes + t.stringBytes <= kWholeTextBytes;
    if (whole) {
        // In document order, each element's text in one piece (before its children).
        std::vector<uint32_t> open;
        uint32_t i = 0;
        for (bool done = false; !done;) {
            const StanzaTree::Node &n = t.nodes[i];
            m_start(m_userData, qualified(n), addAttributes(n, false));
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
        m_start(m_userData, qualified(n), addAttributes(n, true));
        m_end(m_userData, qualified(n));
    }
    t_delivering.reset();
}

LocalStanzaStream::LocalStanzaStream()
{
    // Set up as libstrophe sets up its own (parser_reset): through the same hooks.
    m_reader = StanzaReader::adopt([this] {
        static const XML_Char kSeparator[] = {'\xff', '\0'};
        m_parser = XML_ParserCreate_MM(nullptr, nullptr, kSeparator);
        if (!m_parser)
            return;
        XML_SetUserData(static_cast<XML_Parser>(m_parser), this);
        XML_SetElementHandler(static_cast<XML_Parser>(m_parser), &start, &end);
        XML_SetCharacterDataHandler(static_cast<XML_Parser>(m_parser), &text);
    });
    m_failed = !m_reader;
}

LocalStanzaStream::~LocalStanzaStream()
{
    if (m_parser)
        XML_ParserFree(static_cast<XML_Parser>(m_parser));
}

bool LocalStanzaStream::feed(const char *bytes, size_t len)
{
    if (m_failed)
        return false;
    if (XML_Parse(static_cast<XML_Parser>(m_parser), bytes, int(len), XML_FALSE) != XML_STATUS_OK ||
        *m_reader->refusal())
        m_failed = true;
    return !m_failed;
}

std::vector<Stanza> LocalStanzaStream::take() { return std::exchange(m_read, {}); }

void LocalStanzaStream::start(void *userData, const char *, const char **) { ++static_cast<LocalStanzaStream *>(userData)->m_depth; }

void LocalStanzaStream::end(void *userData, const char *)
{
    auto *s = static_cast<LocalStanzaStream *>(userData);
    // A stanza ends: the reader publishes its tree while libstrophe's handler would run.
    if (--s->m_depth == 1) {
        const Stanza read = StanzaReader::delivering();
        if (read.isNull())
            s->m_failed = true;
        else
            s->m_read.push_back(read);
    }
}

void LocalStanzaStream::text(void *, const char *, int) {}

} // namespace xmpp

// The wrapped functions. Calls for any parser not adopted above pass straight through.
extern "C" {

XML_Parser __wrap_XML_ParserCreate_MM(const XML_Char *encoding, const XML_Memory_Handling_Suite *memsuite,
                                      const XML_Char *namespaceSeparator)
{
    XML_Parser p = __real_XML_ParserCreate_MM(encoding, memsuite, namespaceSeparator);
    if (p && xmpp::t_adopting && namespaceSeparator) {
        xmpp::t_adopting = false; // the connection's parser only
        auto reader = std::make_shared<xmpp::StanzaReader>(p, *namespaceSeparator);
        {
            std::lock_guard lock(xmpp::readersMutex());
            xmpp::readers()[p] = reader;
        }
        xmpp::t_adopted = std::move(reader);
    }
    return p;
}

void __wrap_XML_ParserFree(XML_Parser parser)
{
    std::shared_ptr<xmpp::StanzaReader> dropped;
    {
        std::lock_guard lock(xmpp::readersMutex());
        const auto it = xmpp::readers().find(parser);
        if (it != xmpp::readers().end()) {
            dropped = std::move(it->second);
            xmpp::readers().erase(it);
        }
    }
    __real_XML_ParserFree(parser);
}

XML_Bool __wrap_XML_ParserReset(XML_Parser parser, const XML_Char *encoding)
{
    const XML_Bool ok = __real_XML_ParserReset(parser, encoding);
    if (const auto r = xmpp::readerOf(parser))
        xmpp::StanzaReader::Hooks::reset(*r);
    return ok;
}

void __wrap_XML_SetUserData(XML_Parser parser, void *userData)
{
    if (const auto r = xmpp::readerOf(parser))
        xmpp::StanzaReader::Hooks::setUserData(*r, userData);
    else
        __real_XML_SetUserData(parser, userData);
}

void __wrap_XML_SetElementHandler(XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end)
{
    if (const auto r = xmpp::readerOf(parser))
        xmpp::StanzaReader::Hooks::setElementHandlers(*r, start, end);
    else
        __real_XML_SetElementHandler(parser, start, end);
}

void __wrap_XML_SetCharacterDataHandler(XML_Parser parser, XML_CharacterDataHandler handler)
{
    if (const auto r = xmpp::readerOf(parser))
        xmpp::StanzaReader::Hooks::setTextHandler(*r, handler);
    else
        __real_XML_SetCharacterDataHandler(parser, handler);
}

enum XML_Status __wrap_XML_Parse(XML_Parser parser, const char *s, int len, int isFinal)
{
    const auto r = xmpp::readerOf(parser);
    if (!r)
        return __real_XML_Parse(parser, s, len, isFinal);
    return xmpp::StanzaReader::Hooks::parse(*r, s, len, isFinal);
}

} // extern "C"
