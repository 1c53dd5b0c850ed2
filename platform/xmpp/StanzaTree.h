#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xmpp {

class Stanza;

// A growing array kept in blocks of 4,096: the first grows as a vector does (a chat line holds a
// few elements), every later one is given its room once, so growing never copies more than the
// first block nor holds twice the room it needs.
template <typename T>
class Blocks {
public:
    T &operator[](uint32_t i) { return m_blocks[i >> kShift][i & kMask]; }
    const T &operator[](uint32_t i) const { return m_blocks[i >> kShift][i & kMask]; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void push_back(const T &value)
    {
        if (m_blocks.empty() || m_blocks.back().size() == kBlock) {
            m_blocks.emplace_back();
            m_blocks.back().reserve(m_blocks.size() == 1 ? 8 : kBlock);
        }
        m_blocks.back().push_back(value);
        ++m_size;
    }

private:
    static constexpr uint32_t kShift = 12;
    static constexpr uint32_t kBlock = 1u << kShift;
    static constexpr uint32_t kMask = kBlock - 1;
    std::vector<std::vector<T>> m_blocks;
    size_t m_size = 0;
};

// One received stanza as a tree in one arena, built from the parser's events in time and memory
// linear in its size: children are appended through the open element's last child, and an
// element's text through one buffer of its own (libstrophe walks every sibling for each child and
// rescans its text for each piece, both quadratic). Nodes and attributes are kept in Blocks.
// Read-only once built.
struct StanzaTree {
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Node {
        uint32_t name = 0;            // offset in strings, NUL-terminated
        uint32_t ns = kNone;          // offset in strings; kNone when in no namespace
        uint32_t attributes = 0;      // its first attribute
        uint32_t attributeCount = 0;
        uint32_t text = kNone;        // index in texts; kNone when it has none
        uint32_t firstChild = kNone;
        uint32_t next = kNone;
    };
    struct Attribute {
        uint32_t name;  // the local name
        uint32_t ns;    // kNone for an attribute in no namespace (a default namespace never applies)
        uint32_t value;
    };
    Blocks<Node> nodes; // the stanza is nodes[0]
    Blocks<Attribute> attributes;
    // Names and values, NUL-terminated. One of kLong bytes or more is kept apart (its offset is
    // kLongString and its index in longStrings): appended to the arena it would be copied again
    // at every growth.
    std::string strings;
    std::vector<std::string> longStrings;
    uint64_t stringBytes = 0; // of both
    std::vector<std::string> texts;
    uint64_t textBytes = 0;

    static constexpr size_t kLong = 64 * 1024;
    static constexpr uint32_t kLongString = 1u << 31;
    const char *str(uint32_t offset) const
    {
        return offset & kLongString ? longStrings[offset & ~kLongString].c_str() : strings.data() + offset;
    }
};

// Builds a StanzaTree from expat's events (names as "namespace<separator>local"). Refuses, from
// then on, an element or an attribute past its bounds, and a tree whose names, values and text,
// decoded, pass its byte bound.
class StanzaTreeBuilder {
public:
    StanzaTreeBuilder(char separator, uint64_t maxElements, uint64_t maxAttributes, uint64_t maxBytes = UINT64_MAX);
    // False when the element is past the bounds (the tree is then dropped; refusal() says which).
    bool start(const char *name, const char **attributes);
    const char *refusal() const { return m_refusal; }
    // False when the text is past the byte bound (the tree is then dropped).
    bool text(const char *s, int len);
    // True when it closed the stanza itself.
    bool end();
    bool empty() const { return !m_tree || m_tree->nodes.empty(); }
    std::shared_ptr<StanzaTree> take();
    void clear();
    void setBounds(uint64_t maxElements, uint64_t maxAttributes, uint64_t maxBytes);

private:
    uint32_t addString(const char *s, size_t len);
    bool refuse(const char *why);

    char m_separator;
    uint64_t m_maxElements;
    uint64_t m_maxAttributes;
    uint64_t m_maxBytes;
    struct Open {
        uint32_t node;
        uint32_t lastChild;
    };
    std::shared_ptr<StanzaTree> m_tree;
    std::vector<Open> m_open; // the open elements, the stanza first
    const char *m_refusal = "";
};

// Where expat's unfinished token ends, read as the bytes arrive: whether what came since it began
// may have finished it. Only the kinds that can grow long are followed (tags, comments,
// processing instructions, references); for anything else, and at any byte that ends the token or
// makes it malformed, it answers "may have ended", so bytes are never held past a token's end.
class TokenEnd {
public:
    // Starts over at the first byte of a token.
    void begin() { m_kind = Kind::Opening, m_head.clear(), m_last = 0; }
    // No token is unfinished, or its kind is not followed.
    void none() { m_kind = Kind::Ended; }
    // True when the token may end within these bytes (or earlier).
    bool feed(const char *s, size_t len);
    bool ended() const { return m_kind == Kind::Ended; }

private:
    enum class Kind { Ended, Opening, StartTag, Quoted, EndTag, Comment, Instruction, Reference };
    Kind m_kind = Kind::Ended;
    std::string m_head; // the first bytes, until they tell the kind
    char m_quote = 0;
    char m_last = 0;    // the byte before, where an end takes two ("--", "?>")
};

// The reader of one libstrophe connection's stream. libstrophe keeps the connection, TLS, SASL and
// its handlers, but reads the stream with expat; libstrophe is linked statically and its calls to
// expat are wrapped at link time (-Wl,--wrap: only calls made in that link reach the hooks; every
// other expat user in the process is untouched). For a parser made by adopt(), the reader takes
// over once libstrophe has set its user data and both handlers through the hooks (all of them, or
// none is taken): each stanza is built as a StanzaTree, published for the stanza handlers while
// libstrophe delivers it (stanza()), and handed to libstrophe's own handlers whole only when small
// (the server's own stanzas: features, SASL, bind); any other stanza reaches libstrophe as its
// bare element with the attributes its dispatch reads. The bytes of an unfinished token are held
// back from expat (whose 2.5 rescans such a token from its start at every call) until they may end
// it, so the reading stays linear; a complete stanza is never held, and held bytes count against
// the stanza's byte bound.
// A DOCTYPE, an entity declaration or an undefined entity ends the stream ("restricted-xml"):
// nothing is expanded.
class StanzaReader : public std::enable_shared_from_this<StanzaReader> {
public:
    // Runs `make` (which creates a libstrophe connection) and answers the reader of the parser it
    // created on this thread; null when it made none or when any hook is missing for it.
    static std::shared_ptr<StanzaReader> adopt(const std::function<void()> &make);
    // The stanza libstrophe is delivering on this thread; null outside its stanza handlers.
    static Stanza delivering();
    // Why the last adopt() on this thread answered null (which hook libstrophe did not go
    // through); empty after one that succeeded.
    static const std::string &adoptionFailure();

    void setBounds(uint64_t maxElements, uint64_t maxAttributes, uint64_t maxBytes);
    // Why the stream must end, as the stream error condition to write ("policy-violation",
    // "restricted-xml", "undefined-condition"); empty while nothing was refused.
    const char *refusal() const { return m_refusal; }
    // What was refused, for the log.
    const std::string &refusalText() const { return m_refusalText; }
    // Ends the stream from outside (a stanza delivered that this reader did not build).
    void refuse(const char *condition, const std::string &text);

    // Calls of the parse hook, and of expat's own parse they led to.
    uint64_t parseCalls() const { return m_parseCalls; }
    uint64_t expatCalls() const { return m_expatCalls; }
    // Bytes held back from expat now.
    size_t heldBytes() const { return m_heldBytes; }

    // What libstrophe's own handlers receive in full: the server's stanzas are a few dozen
    // elements and a few kilobytes; within these its quadratic costs stay in microseconds.
    static constexpr size_t kWholeElements = 256;
    static constexpr size_t kWholeAttributes = 256;
    static constexpr uint64_t kWholeTextBytes = 64 * 1024;
    // A held token up to kPieceBytes is kept in pieces; a longer one in room taken in expat's
    // buffer, at most kMaxRoom (past it, expat takes what is held and new room is taken), with
    // kRoomSlack beyond the bound for the read that ends it.
    static constexpr size_t kPieceBytes = 2 * 1024 * 1024;
    static constexpr uint64_t kMaxRoom = 8 * 1024 * 1024;
    static constexpr size_t kRoomSlack = 64 * 1024;

    // expat's side (called from the wrapped functions and handlers only).
    struct Hooks;
    StanzaReader(void *parser, char separator);

private:
    friend struct Hooks;
    void deliver();
    void takeOver();
    int parse(const char *s, int len, int isFinal);
    // Hands expat the held bytes.
    int parseHeld(int isFinal);
    // `inBuffer`: the bytes are already in expat's buffer (XML_GetBuffer).
    int parseNow(const char *s, size_t len, int isFinal, bool inBuffer);

    void *m_parser;
    char m_separator;
    // libstrophe's user data and handlers, as it set them through the hooks since the last reset.
    void *m_userData = nullptr;
    void (*m_start)(void *, const char *, const char **) = nullptr;
    void (*m_end)(void *, const char *) = nullptr;
    void (*m_text)(void *, const char *, int) = nullptr;
    unsigned m_set = 0;      // which of them were set (bits)
    bool m_inPlace = false;  // the reader's own are on the parser
    bool m_inParse = false;  // inside the parse hook
    unsigned m_resets = 0;
    int m_depth = 0;
    bool m_skipping = false;
    const char *m_refusal = "";
    std::string m_refusalText;
    StanzaTreeBuilder m_builder;
    // Reading long tokens: what expat was given, where its unfinished token starts, and the bytes
    // held back from it.
    uint64_t m_fed = 0;
    uint64_t m_tokenStart = 0;
    TokenEnd m_token;
    // Held bytes are kept as they came up to kPieceBytes, then in room taken in expat's own
    // buffer (XML_GetBuffer), which expat parses in place (XML_ParseBuffer).
    std::vector<std::string> m_pieces;
    char *m_room = nullptr;
    size_t m_roomSize = 0;
    size_t m_heldBytes = 0;
    uint64_t m_maxHeld = UINT64_MAX;
    uint64_t m_parseCalls = 0;
    uint64_t m_expatCalls = 0;
};

// A stream read through the same hooks as a connection's, fed by the caller instead of a socket
// (libstrophe's parser is set up the same way: user data, element handlers, text handler). For
// tests, fuzzing and benchmarks of the reader itself.
class LocalStanzaStream {
public:
    LocalStanzaStream();
    ~LocalStanzaStream();
    LocalStanzaStream(const LocalStanzaStream &) = delete;
    LocalStanzaStream &operator=(const LocalStanzaStream &) = delete;

    // Feeds bytes as one read; false once the stream is refused or does not parse.
    bool feed(const char *bytes, size_t len);
    bool feed(const std::string &bytes) { return feed(bytes.data(), bytes.size()); }
    // The stanzas read so far, in order (taken).
    std::vector<Stanza> take();
    const std::shared_ptr<StanzaReader> &reader() const { return m_reader; }
    bool failed() const { return m_failed; }

private:
    static void start(void *, const char *, const char **);
    static void end(void *, const char *);
    static void text(void *, const char *, int);

    void *m_parser = nullptr;
    std::shared_ptr<StanzaReader> m_reader;
    std::vector<Stanza> m_read;
    int m_depth = 0;
    bool m_failed = false;
};

} // namespace xmpp
