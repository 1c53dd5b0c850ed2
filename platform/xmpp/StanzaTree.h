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
        uint32_t name;
        uint32_t value;
    };
    Blocks<Node> nodes; // the stanza is nodes[0]
    Blocks<Attribute> attributes;
    std::string strings;
    std::vector<std::string> texts;
    uint64_t textBytes = 0;

    const char *str(uint32_t offset) const { return strings.data() + offset; }
};

// Builds a StanzaTree from expat's events (names as "namespace<separator>local"). Refuses, from
// then on, an element or an attribute past its bounds.
class StanzaTreeBuilder {
public:
    StanzaTreeBuilder(char separator, uint64_t maxElements, uint64_t maxAttributes);
    // False when the element is past the bounds (the tree is then dropped; refusal() says which).
    bool start(const char *name, const char **attributes);
    const char *refusal() const { return m_refusal; }
    void text(const char *s, int len);
    // True when it closed the stanza itself.
    bool end();
    bool empty() const { return !m_tree || m_tree->nodes.empty(); }
    std::shared_ptr<StanzaTree> take();
    void clear();
    void setBounds(uint64_t maxElements, uint64_t maxAttributes);

private:
    uint32_t addString(const char *s, size_t len);

    char m_separator;
    uint64_t m_maxElements;
    uint64_t m_maxAttributes;
    struct Open {
        uint32_t node;
        uint32_t lastChild;
    };
    std::shared_ptr<StanzaTree> m_tree;
    std::vector<Open> m_open; // the open elements, the stanza first
    const char *m_refusal = "";
};

// The reader of one libstrophe connection's stream. libstrophe keeps the connection, TLS, SASL and
// its handlers, but reads the stream with expat through a handful of its functions, which this
// program defines over the library's own: for a parser made by adopt(), each stanza is built as a
// StanzaTree, published for the stanza handlers while libstrophe delivers it (stanza()), and
// handed to libstrophe's own handlers whole only when small (the server's own stanzas: features,
// SASL, bind); any other stanza reaches libstrophe as its bare element with the attributes its
// dispatch reads. Every other expat parser in the process is untouched.
class StanzaReader : public std::enable_shared_from_this<StanzaReader> {
public:
    // Runs `make` (which creates a libstrophe connection) and answers the reader of the parser
    // it created on this thread; null when it made none.
    static std::shared_ptr<StanzaReader> adopt(const std::function<void()> &make);
    // The stanza libstrophe is delivering on this thread; null outside its stanza handlers.
    static Stanza delivering();

    void setBounds(uint64_t maxElements, uint64_t maxAttributes) { m_builder.setBounds(maxElements, maxAttributes); }
    // Why the stanza being read was refused (past a bound); empty while none was.
    const char *refusal() const { return m_refusal; }

    // What libstrophe's own handlers receive in full: the server's stanzas are a few dozen
    // elements and a few kilobytes; within these its quadratic costs stay in microseconds.
    static constexpr size_t kWholeElements = 256;
    static constexpr size_t kWholeAttributes = 256;
    static constexpr uint64_t kWholeTextBytes = 64 * 1024;

    // expat's side (called from the interposed functions and handlers only).
    struct Hooks;
    explicit StanzaReader(char separator);

private:
    friend struct Hooks;
    void deliver();

    char m_separator;
    void *m_userData = nullptr;
    void (*m_start)(void *, const char *, const char **) = nullptr;
    void (*m_end)(void *, const char *) = nullptr;
    void (*m_text)(void *, const char *, int) = nullptr;
    int m_depth = 0;
    bool m_skipping = false;
    const char *m_refusal = "";
    StanzaTreeBuilder m_builder;
};

} // namespace xmpp
