// The simple reader: the HTML tokenizer's data, tag and attribute states and
// the tree builder's "in body" rules, for the plain markup of descriptions,
// building our nodes directly (gumbo and the copy of its tree cost most of a
// description's rewrite). Wherever the standard parser would take any other
// path (reopening formatting elements, closing elements other than the one
// open last, moving nodes into the head, replacing bytes, reading a
// reference it knows by a name we do not), the reader gives up and gumbo
// reads the markup: what it does build is what gumbo builds.

#include "platform/html/HtmlParsers.h"

#include "platform/base/Utf.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace plat::html {

namespace {

enum class Kind : unsigned char {
    Root,         // body (and html above it)
    Block,        // closes an open p
    Heading,      // h1..h6: a block that closes no other heading here
    ListItem,     // li
    Definition,   // dd, dt
    Formatting,   // a, b, ...: listed among the active formatting elements
    Ordinary,
    Void,         // no content, no end tag
    Rule,         // hr: void, and closes an open p
};

struct Known {
    std::string_view name;
    Kind kind;
};

// The elements the reader takes, sorted by name; any other name leaves the
// markup to gumbo.
constexpr std::array known{
    Known{"a", Kind::Formatting},      Known{"abbr", Kind::Ordinary},     Known{"address", Kind::Block},
    Known{"article", Kind::Block},     Known{"aside", Kind::Block},       Known{"b", Kind::Formatting},
    Known{"big", Kind::Formatting},    Known{"blockquote", Kind::Block},  Known{"br", Kind::Void},
    Known{"center", Kind::Block},      Known{"cite", Kind::Ordinary},     Known{"code", Kind::Formatting},
    Known{"dd", Kind::Definition},     Known{"del", Kind::Ordinary},      Known{"dfn", Kind::Ordinary},
    Known{"div", Kind::Block},         Known{"dl", Kind::Block},          Known{"dt", Kind::Definition},
    Known{"em", Kind::Formatting},     Known{"figcaption", Kind::Block},  Known{"figure", Kind::Block},
    Known{"font", Kind::Formatting},   Known{"footer", Kind::Block},      Known{"h1", Kind::Heading},
    Known{"h2", Kind::Heading},        Known{"h3", Kind::Heading},        Known{"h4", Kind::Heading},
    Known{"h5", Kind::Heading},        Known{"h6", Kind::Heading},        Known{"header", Kind::Block},
    Known{"hr", Kind::Rule},           Known{"i", Kind::Formatting},      Known{"img", Kind::Void},
    Known{"ins", Kind::Ordinary},      Known{"kbd", Kind::Ordinary},      Known{"li", Kind::ListItem},
    Known{"mark", Kind::Ordinary},     Known{"nav", Kind::Block},         Known{"ol", Kind::Block},
    Known{"p", Kind::Block},           Known{"q", Kind::Ordinary},        Known{"s", Kind::Formatting},
    Known{"samp", Kind::Ordinary},     Known{"section", Kind::Block},     Known{"small", Kind::Formatting},
    Known{"span", Kind::Ordinary},     Known{"strike", Kind::Formatting}, Known{"strong", Kind::Formatting},
    Known{"sub", Kind::Ordinary},      Known{"sup", Kind::Ordinary},      Known{"tt", Kind::Formatting},
    Known{"u", Kind::Formatting},      Known{"ul", Kind::Block},          Known{"var", Kind::Ordinary},
    Known{"wbr", Kind::Void},
};
static_assert(std::is_sorted(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.name < b.name; }));

const Known* find_known(std::string_view name)
{
    const auto at = std::lower_bound(known.begin(), known.end(), name,
                                     [](const Known& k, std::string_view n) { return k.name < n; });
    return at != known.end() && at->name == name ? &*at : nullptr;
}

// The special elements that stop the search for an open li, dd or dt:
// every special one but address, div and p.
bool stops_item_search(const Known& element)
{
    switch (element.kind) {
    case Kind::Root:
    case Kind::Heading:
    case Kind::ListItem:
    case Kind::Definition:
        return true;
    case Kind::Block:
        return element.name != "address" && element.name != "div" && element.name != "p";
    default:
        return false;
    }
}

constexpr Known body_element{"body", Kind::Root};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Code points the tokenizer passes on as they are, without a parse error
// that could change them: no C1 controls, surrogates or noncharacters.
bool kept_as_is(char32_t cp)
{
    return !(cp >= 0x80 && cp <= 0x9F) && !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0xFDD0 && cp <= 0xFDEF) &&
           (cp & 0xFFFE) != 0xFFFE && cp <= 0x10FFFF;
}

// A code point as UTF-8, through its UTF-16 units.
void append_utf8(std::string& out, char32_t cp)
{
    std::u16string units;
    if (cp >= 0x10000) {
        units += static_cast<char16_t>(0xD800 | (cp - 0x10000) >> 10);
        units += static_cast<char16_t>(0xDC00 | ((cp - 0x10000) & 0x3FF));
    } else {
        units += static_cast<char16_t>(cp);
    }
    out += utf16_to_utf8(units);
}

class Reader {
public:
    explicit Reader(std::string_view html) : m_in(html) {}

    std::unique_ptr<Node> read()
    {
        auto document = std::make_unique<Node>(NodeKind::Document);
        auto html = std::make_unique<Node>(NodeKind::Element);
        html->set_name("html");
        auto head = std::make_unique<Node>(NodeKind::Element);
        head->set_name("head");
        html->append(std::move(head));
        auto body = std::make_unique<Node>(NodeKind::Element);
        body->set_name("body");
        m_open.push_back({&html->append(std::move(body)), &body_element});
        document->append(std::move(html));
        // A byte-order mark is the decoder's to drop.
        if (m_in.starts_with("\xEF\xBB\xBF"))
            return nullptr;
        while (m_at < m_in.size()) {
            const bool read = m_in[m_at] == '<' ? tag() : text();
            if (!read)
                return nullptr;
        }
        return flush_text() ? std::move(document) : nullptr;
    }

private:
    struct Open {
        Node* node;
        const Known* element;
    };

    // A run of text up to the next tag, with its character references.
    bool text()
    {
        while (m_at < m_in.size() && m_in[m_at] != '<') {
            const std::size_t plain = m_at;
            while (m_at < m_in.size() && is_plain(m_in[m_at]))
                ++m_at;
            m_text.append(m_in.substr(plain, m_at - plain));
            if (m_at == m_in.size() || m_in[m_at] == '<')
                break;
            const char c = m_in[m_at];
            if (c == '&') {
                if (!reference(m_text, false))
                    return false;
            } else if (!non_ascii(m_text)) {
                return false;
            }
        }
        return true;
    }

    // Bytes copied as they stand: printable ASCII, tab and line feed (a
    // carriage return or form feed would be changed or count as space).
    static bool is_plain(char c)
    {
        return (c >= 0x20 && c < 0x7F && c != '&' && c != '<') || c == '\t' || c == '\n';
    }

    // One well-formed UTF-8 sequence of a code point kept as it is.
    bool non_ascii(std::string& out)
    {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(m_in[i]); };
        const unsigned char first = byte(m_at);
        int more;
        char32_t cp;
        if (first >= 0xC2 && first <= 0xDF)
            more = 1, cp = first & 0x1F;
        else if (first >= 0xE0 && first <= 0xEF)
            more = 2, cp = first & 0x0F;
        else if (first >= 0xF0 && first <= 0xF4)
            more = 3, cp = first & 0x07;
        else
            return false;
        if (m_in.size() - m_at <= static_cast<std::size_t>(more))
            return false;
        for (int i = 1; i <= more; ++i) {
            const unsigned char next = byte(m_at + i);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (next & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || !kept_as_is(cp))
            return false;
        out.append(m_in.substr(m_at, more + 1));
        m_at += more + 1;
        return true;
    }

    // The reference at "&": the basic named ones and numbers of printable
    // characters are read; "&" before anything that cannot start a
    // reference stays itself, and so does "&name=" in an attribute value
    // (historical rule). Any other name might be one of the hundreds the
    // tokenizer knows, with or without ";": gumbo reads those.
    bool reference(std::string& out, bool in_attribute)
    {
        const std::string_view rest = m_in.substr(m_at + 1);
        if (rest.empty() || (!is_alnum(rest.front()) && rest.front() != '#')) {
            out += '&';
            ++m_at;
            return true;
        }
        static constexpr std::pair<std::string_view, std::string_view> named[] = {
            {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}, {"apos;", "'"}, {"nbsp;", "\xC2\xA0"}};
        for (const auto& [name, value] : named)
            if (rest.starts_with(name)) {
                out += value;
                m_at += 1 + name.size();
                return true;
            }
        if (rest.front() == '#')
            return number(out, rest.substr(1));
        std::size_t name = 0;
        while (name < rest.size() && is_alnum(rest[name]))
            ++name;
        if (!in_attribute || name == rest.size() || rest[name] != '=')
            return false;
        out += '&';
        out += rest.substr(0, name);
        m_at += 1 + name;
        return true;
    }

    // "&#" digits ";" or "&#x" hex digits ";" naming a printable character.
    bool number(std::string& out, std::string_view digits)
    {
        const bool hex = !digits.empty() && (digits.front() == 'x' || digits.front() == 'X');
        std::size_t at = hex ? 1 : 0;
        char32_t cp = 0;
        const std::size_t first = at;
        for (; at < digits.size() && at - first < 8; ++at) {
            const char c = digits[at];
            int value;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
                value = lower(c) - 'a' + 10;
            else
                break;
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(value);
        }
        if (at == first || at == digits.size() || digits[at] != ';')
            return false;
        if (!((cp > 0x20 && cp < 0x7F) || (cp >= 0xA0 && kept_as_is(cp))))
            return false;
        append_utf8(out, cp);
        m_at += 2 + at + 1;   // "&#", the digits (with an "x"), ";"
        return true;
    }

    bool tag()
    {
        if (!flush_text())
            return false;
        m_started = true;
        const std::string_view rest = m_in.substr(m_at + 1);
        if (!rest.empty() && is_alpha(rest.front()))
            return start_tag();
        if (rest.size() > 1 && rest[0] == '/' && is_alpha(rest[1]))
            return end_tag();
        return false;   // a comment, a doctype, a "<" of text: gumbo's
    }

    // A tag name of ASCII letters and digits, lower-cased, ended by a space,
    // "/" or ">".
    bool tag_name(std::string& name)
    {
        const std::size_t from = m_at;
        while (m_at < m_in.size() && is_alnum(m_in[m_at]))
            name += lower(m_in[m_at++]);
        return m_at > from && m_at < m_in.size() && (is_space(m_in[m_at]) || m_in[m_at] == '/' || m_in[m_at] == '>');
    }

    void skip_spaces()
    {
        while (m_at < m_in.size() && is_space(m_in[m_at]))
            ++m_at;
    }

    bool start_tag()
    {
        ++m_at;
        std::string name;
        if (!tag_name(name))
            return false;
        const Known* element = find_known(name);
        if (!element)
            return false;
        auto node = std::make_unique<Node>(NodeKind::Element);
        node->set_name(std::move(name));
        bool self_closing = false;
        if (!attributes(*node, self_closing))
            return false;
        const bool is_void = element->kind == Kind::Void || element->kind == Kind::Rule;
        if (self_closing && !is_void)
            return false;   // the parser ignores the "/" and leaves it open
        if (!make_room_for(*element))
            return false;
        // Elements deep enough for the tree's nesting limit to flatten them are gumbo's.
        if (m_open.size() > max_nesting / 2)
            return false;
        Node& placed = m_open.back().node->append(std::move(node));
        if (!is_void)
            m_open.push_back({&placed, element});
        return true;
    }

    // Attributes up to the tag's end, each name once, values read with their references.
    bool attributes(Node& node, bool& self_closing)
    {
        bool spaced = true;
        for (;;) {
            const std::size_t before = m_at;
            skip_spaces();
            spaced = spaced || m_at > before;
            if (m_at == m_in.size())
                return false;
            const char c = m_in[m_at];
            if (c == '>') {
                ++m_at;
                return true;
            }
            if (c == '/') {
                if (m_at + 1 == m_in.size() || m_in[m_at + 1] != '>')
                    return false;
                self_closing = true;
                m_at += 2;
                return true;
            }
            if (!spaced || !is_alpha(c))
                return false;
            std::string name;
            while (m_at < m_in.size() && (is_alnum(m_in[m_at]) || m_in[m_at] == '-' || m_in[m_at] == '_' ||
                                          m_in[m_at] == ':' || m_in[m_at] == '.'))
                name += lower(m_in[m_at++]);
            if (m_at == m_in.size())
                return false;
            if (!is_space(m_in[m_at]) && m_in[m_at] != '=' && m_in[m_at] != '>' && m_in[m_at] != '/')
                return false;
            if (node.attribute(name))
                return false;   // the parser keeps the first; rare enough to leave
            std::string value;
            const std::size_t after_name = m_at;
            skip_spaces();
            if (m_at < m_in.size() && m_in[m_at] == '=') {
                ++m_at;
                skip_spaces();
                if (!attribute_value(value))
                    return false;
                spaced = false;
            } else {
                spaced = m_at > after_name;
            }
            node.add_attribute({std::move(name), std::move(value)});
        }
    }

    bool attribute_value(std::string& value)
    {
        if (m_at == m_in.size())
            return false;
        const char quote = m_in[m_at];
        if (quote == '"' || quote == '\'') {
            ++m_at;
            while (m_at < m_in.size() && m_in[m_at] != quote) {
                if (!value_character(value))
                    return false;
            }
            if (m_at == m_in.size())
                return false;
            ++m_at;
            return true;
        }
        const std::size_t from = m_at;
        while (m_at < m_in.size() && !is_space(m_in[m_at]) && m_in[m_at] != '>') {
            const char c = m_in[m_at];
            if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`' || !value_character(value))
                return false;
        }
        return m_at > from && m_at < m_in.size();
    }

    bool value_character(std::string& value)
    {
        const char c = m_in[m_at];
        if (c == '&')
            return reference(value, true);
        if (static_cast<unsigned char>(c) >= 0x80)
            return non_ascii(value);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
            return false;
        value += c;
        ++m_at;
        return true;
    }

    bool end_tag()
    {
        m_at += 2;
        std::string name;
        if (!tag_name(name))
            return false;
        skip_spaces();
        if (m_at == m_in.size() || m_in[m_at] != '>')
            return false;
        ++m_at;
        const Known* element = find_known(name);
        if (!element)
            return false;
        // A block, heading or item closes the p, li, dd and dt open inside
        // it (the implied end tags); apart from those, only the element open
        // last closes plainly. Any other end tag (of body or html, one that
        // closes others on its way, one with nothing to close) is gumbo's.
        const bool implies = element->kind == Kind::Block || element->kind == Kind::Heading ||
                             element->kind == Kind::ListItem || element->kind == Kind::Definition;
        while (implies && m_open.size() > 1 && m_open.back().element != element && closes_implicitly(*m_open.back().element))
            m_open.pop_back();
        if (m_open.size() < 2 || m_open.back().element != element)
            return false;
        m_open.pop_back();
        return true;
    }

    static bool closes_implicitly(const Known& element)
    {
        return element.kind == Kind::ListItem || element.kind == Kind::Definition || element.name == "p";
    }

    // What the "in body" rules do before the element goes in: an open p
    // closes before a block; an li (dd, dt) closes an open li (dd or dt)
    // before another; an a inside an a, or a heading right inside another,
    // is gumbo's. Anything closed must be the element open last.
    bool make_room_for(const Known& element)
    {
        switch (element.kind) {
        case Kind::ListItem:
        case Kind::Definition:
            for (std::size_t i = m_open.size(); i-- > 0;) {
                const Known& open = *m_open[i].element;
                const bool same = element.kind == Kind::ListItem ? open.kind == Kind::ListItem
                                                                 : open.kind == Kind::Definition;
                if (same) {
                    if (i + 1 != m_open.size())
                        return false;
                    m_open.pop_back();
                    break;
                }
                if (stops_item_search(open))
                    break;
            }
            return close_p();
        case Kind::Heading:
            if (!close_p())
                return false;
            return m_open.back().element->kind != Kind::Heading;
        case Kind::Block:
        case Kind::Rule:
            return close_p();
        case Kind::Formatting:
            return element.name != "a" || std::none_of(m_open.begin(), m_open.end(), [](const Open& o) {
                       return o.element->name == "a";
                   });
        default:
            return true;
        }
    }

    bool close_p()
    {
        const auto p = std::find_if(m_open.begin(), m_open.end(), [](const Open& o) { return o.element->name == "p"; });
        if (p == m_open.end())
            return true;
        if (p + 1 != m_open.end())
            return false;
        m_open.pop_back();
        return true;
    }

    // The text read so far into the element open last, joined to a text
    // node already there. Before the first tag or other text, spaces are
    // dropped: the parser ignores them before it opens the body.
    bool flush_text()
    {
        std::string_view text = m_text;
        if (!m_started) {
            while (!text.empty() && is_space(text.front()))
                text.remove_prefix(1);
            if (text.empty()) {
                m_text.clear();
                return true;
            }
            m_started = true;
        }
        if (text.empty())
            return true;
        Node& parent = *m_open.back().node;
        if (!parent.children().empty() && parent.children().back()->kind() == NodeKind::Text) {
            Node& last = *parent.children().back();
            last.set_text(last.text() + std::string(text));
        } else {
            auto node = std::make_unique<Node>(NodeKind::Text);
            node->set_text(std::string(text));
            parent.append(std::move(node));
        }
        m_text.clear();
        return true;
    }

    std::string_view m_in;
    std::size_t m_at{0};
    std::vector<Open> m_open;   // body, then the elements open in it
    std::string m_text;         // text read and not yet placed
    bool m_started{false};      // the parser has opened the body
};

}

std::unique_ptr<Node> parse_simple_document(std::string_view html)
{
    return Reader(html).read();
}

}
