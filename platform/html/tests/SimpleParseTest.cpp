/*
 * Checks that a lightweight HTML reader either refuses markup or builds exactly the tree gumbo
 * builds, and that parse_document always gives gumbo's tree, whichever reader did the work.
 * shape() writes a tree as text, with node kinds, attributes, a foreign flag and brackets round
 * every node's children, so two trees compare as strings. Each case states whether the simple
 * reader is expected to take the markup. A second test ties the simple reader's acceptance of deep
 * nesting to half of max_nesting.
 */
#include "platform/html/HtmlParsers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using plat::html::Node;
using plat::html::NodeKind;

namespace {

// The tree as text, each node's bounds shown: two text nodes side by side
// write out as one, and must not pass for it.
std::string shape(const Node& node)
{
    // Text and comment nodes return at once without brackets; documents and elements get "(" and
    // ")" round their children with a comma after each child, so adjacent text nodes "a" and "b"
    // write as "a","b", and can never pass for a single "ab".
    std::string out;
    switch (node.kind()) {
    case NodeKind::Document: out = "#document"; break;
    case NodeKind::Text: return "\"" + node.text() + "\"";
    case NodeKind::Comment: return "<!--" + node.text() + "-->";
    case NodeKind::Element:
        out = node.name();
        // Attributes are written in stored order, so the comparison also checks their order and
        // the spelling of names and values.
        for (const auto& attribute : node.attributes())
            out += " " + attribute.name + "=\"" + attribute.value + "\"";
        if (node.foreign())
            out += " (foreign)";
        break;
    }
    out += "(";
    for (const auto& child : node.children())
        out += shape(*child) + ",";
    return out + ")";
}

}

// The simple reader builds exactly gumbo's tree for the markup it takes,
// and leaves all else to gumbo: each case is read by both.
TEST(SimpleParse, BuildsGumbosTreeOrLeavesTheMarkupToIt)
{
    // Markup the simple reader takes, followed by markup it must refuse so gumbo reads it instead.
    const struct {
        const char* name;
        std::string_view html;
        // True when parse_simple_document must return a tree, false when it must return null.
        bool simple;   // the simple reader takes it
    } cases[] = {
        {"a description",
         "<p>Episode 7 &amp; friends: caf\xC3\xA9 &lt;live&gt;</p><div class=\"thumb\"><a href=\"http://site/watch?v=28\">"
         "<img src=\"http://pics.site/vi/7/0.jpg\" width=\"120\" height=\"90\" alt=\"still\"></a><br>Part 0</div>"
         "<p>Tags: news, music, <b>clips</b></p>",
         true},
        {"nothing", "", true},
        {"spaces only", " \n\t ", true},
        {"spaces around", "  \n <p>a</p> \n", true},
        {"text first", "  hello <b>x</b> there", true},
        {"a p closed by a p", "<p>one<p>two", true},
        {"a p closed by blocks", "<p>a<div>b</div><p>c<ul><li>x</ul><p>d<hr>e<p>f<h2>g</h2>", true},
        {"list items closing list items", "<ul><li>a<li>b<li><b>c</b></ul><ol><li>x</li><li>y</ol>", true},
        {"definitions", "<dl><dt>t<dd>d<dt>u<dd>e</dl>", true},
        {"list item past a div", "<ul><li><div>a</div><li>b</ul>", true},
        {"end tags closing p and items", "<ul><li><p>a</li><li>b</ul><div><p>c</div><dl><dd><p>d</dl><p><b>e</b></p>", true},
        {"an equals sign unquoted", "<a href=x?a=1>x</a>", false},
        {"references", "&amp; &lt; &gt; &quot; &apos; &nbsp; &#65; &#x263a; &#X1F600; &#128512; & &# &x", false},
        {"basic references", "&amp; &lt; &gt; &quot; &apos; &nbsp; &#65; &#x263a; &#X1F600; &#128512; & a & & b", true},
        {"attributes", "<a href=\"x?a=1&b=2&amp;c\" title='q \"x\"' data-x=plain>l</a><img src=a.jpg/><IMG SRC=\"A.JPG\" Alt=x>"
                       "<a href=\"x?a&copy=1\" id = spaced>m</a><span lang>n</span>", true},
        {"unclosed at the end", "<div><span>a<b>bold <i>both</i></b> after", true},
        {"non-ASCII", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 <b title=\"\xC3\xA9\">\xC3\xA9</b>", true},
        {"void elements closed", "a<br/>b<hr/>c<wbr>d<img alt=\"\" />", true},
        {"headings", "<h1>a</h1><h2>b</h2><p>x<h3>y</h3>z", true},
        {"nested formatting", "<b><i><u><s>x</s></u></i></b><a href=\"y\"><b>z</b></a><font color=red>w</font>", true},
        {"a block in a link", "<a href=\"x\"><div><p>b</p></div></a>", true},
        // gumbo's own paths:
        {"a formatting element reopened", "<p>a<b>b<p>c", false},
        {"misnested", "<b><i>x</b></i>", false},
        {"a comment", "a<!-- c -->b", false},
        {"a doctype", "<!DOCTYPE html><p>a", false},
        {"a table", "<table><tr><td>x</table>", false},
        {"legacy references", "a &copy b &eacute; c", false},
        {"an end tag closing others", "<p>a<span>b</p>", false},
        {"an end tag past an element it would not close", "<span><li>x</span>", false},
        {"a block end tag with nothing to close", "<ul><li>x</div>", false},
        {"an end tag with nothing open", "</p>x", false},
        {"an end tag of the body", "<p>a</p></body>", false},
        {"a link in a link", "<a href=1>x<a href=2>y</a></a>", false},
        {"a heading in a heading", "<h1>a<h2>b</h2></h1>", false},
        {"a self-closed div", "<div/>x", false},
        {"a carriage return", "x\r\ny", false},
        {"a list item with a p", "<ul><li><p>x<li>y</ul>", false},
        {"a byte-order mark", "\xEF\xBB\xBFx", false},
        {"a byte that is no UTF-8", "bad \xFF byte", false},
        {"an overlong sequence", "a\xC0\xAFz", false},
        {"a C1 control", "a\xC2\x85z", false},
        {"a repeated attribute", "<span class=a class=b>x</span>", false},
        {"a script", "<script>x</script>", false},
        {"an element of another kind", "<unknown>x</unknown>", false},
        {"a lone <", "a < b", false},
        {"a quote in a name", "<a b\"c=d>x</a>", false},
        {"a NUL", std::string_view("a\0b", 3), false},
        {"a number naming a control", "&#1;&#x80;", false},
    };
    // gumbo's tree is the reference in every case; the simple reader is compared with it only when
    // it returns a tree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Node> gumbo = plat::html::parse_document_with_gumbo(c.html);
        const std::unique_ptr<Node> simple = plat::html::parse_simple_document(c.html);
        EXPECT_EQ(simple != nullptr, c.simple);
        if (simple) {
            EXPECT_EQ(shape(*simple), shape(*gumbo));
        }
        // Whether or not the simple reader took the markup, parse_document must give gumbo's tree.
        const std::unique_ptr<Node> parsed = plat::html::parse_document(c.html);
        EXPECT_EQ(shape(*parsed), shape(*gumbo));
    }
}

// Nesting the tree's limit would flatten is gumbo's to read; below it the
// simple reader nests as deep as the markup.
TEST(SimpleParse, DeepMarkupIsGumbosBeyondHalfTheNestingLimit)
{
    // Each depth is compared with max_nesting / 2: below it the simple reader must take the markup
    // and match gumbo, at or above it the simple reader must refuse. The divs are left unclosed.
    for (const int depth : {100, 300}) {
        SCOPED_TRACE(depth);
        std::string html;
        for (int i = 0; i < depth; ++i)
            html += "<div>";
        html += "x";
        const std::unique_ptr<Node> gumbo = plat::html::parse_document_with_gumbo(html);
        const std::unique_ptr<Node> simple = plat::html::parse_simple_document(html);
        EXPECT_EQ(simple != nullptr, depth < plat::html::max_nesting / 2);
        if (simple) {
            EXPECT_EQ(shape(*simple), shape(*gumbo));
        }
    }
}
