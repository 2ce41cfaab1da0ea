/*
 * Checks the parsed HTML tree from the outside: parse_document builds it, body_of and inner_html
 * write the body back out, elements_by_tag_name and element_by_id search it, and set_attribute
 * changes it. One group of tests feeds descriptions and expects their written markup to be a fixed
 * point after one parse. Another feeds hostile or truncated bytes and expects a quick ParseResult,
 * with a tree exactly when the result is Parsed. The last group writes out what parsed and
 * requires it to parse again to the same markup.
 */
#include "platform/html/HtmlTree.h"

#include "platform/base/testing/GuardedBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using plat::html::Node;
using plat::html::NodeKind;

namespace {

// Returns an empty string when parsing fails, so the caller's comparison reports a mismatch
// instead of dereferencing a null tree; the EXPECT_NE still records the failure.
std::string body_markup(std::string_view html)
{
    auto tree = plat::html::parse_document(html);
    EXPECT_NE(tree, nullptr);
    return tree ? plat::html::inner_html(*plat::html::body_of(*tree)) : std::string();
}

// Joins only Text nodes, depth first in document order, so a comment's content adds nothing:
// "a<!-- hidden -->b" yields "ab".
std::string texts_of(const Node& node)
{
    if (node.kind() == NodeKind::Text)
        return node.text();
    std::string all;
    for (const auto& child : node.children())
        all += texts_of(*child);
    return all;
}

}

TEST(HtmlTree, DescriptionsSurviveAParseOfTheirOwnMarkup)
{
    // The expected markup shows what the writer escapes: "&eacute;" comes back as its raw UTF-8
    // bytes, while "&amp;", "&lt;" and the no-break space are written as references again.
    const struct {
        const char* name;
        const char* in;
        const char* markup;   // the body's markup after one parse
        const char* text;     // the texts a reader sees
    } cases[] = {
        {"entities", "<p>Tom &amp; Jerry &lt;3 &eacute;t&eacute;&nbsp;!</p>",
         "<p>Tom &amp; Jerry &lt;3 \xC3\xA9t\xC3\xA9&nbsp;!</p>", "Tom & Jerry <3 \xC3\xA9t\xC3\xA9\xC2\xA0!"},
        {"non-ASCII", "<b>\xE6\x97\xA5\xE6\x9C\xAC</b>", "<b>\xE6\x97\xA5\xE6\x9C\xAC</b>", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"comment", "a<!-- hidden -->b", "a<!-- hidden -->b", "ab"},
        {"unclosed tags", "<div><p>one<p>two", "<div><p>one</p><p>two</p></div>", "onetwo"},
        {"script and style text", "t<script>if (a < b) x = \"&amp;\";</script><style>p > a {}</style>",
         "t<script>if (a < b) x = \"&amp;\";</script><style>p > a {}</style>",
         "tif (a < b) x = \"&amp;\";p > a {}"},
        {"quoted attributes", "<a href='x?a=1&amp;b=\"2\"' title=plain>l</a>",
         "<a href=\"x?a=1&amp;b=&quot;2&quot;\" title=\"plain\">l</a>", "l"},
        {"img without src", "<img alt=\"none\"><img src=\"\">", "<img alt=\"none\"><img src=\"\">", ""},
        {"ids already present", "<img id=\"imgid_0\" src=\"a.jpg\">", "<img id=\"imgid_0\" src=\"a.jpg\">", ""},
        {"upper-case tags", "<IMG SRC=\"A.JPG\"><BR>", "<img src=\"A.JPG\"><br>", ""},
        {"escaped markup stays text", "&lt;b&gt;not bold&lt;/b&gt;", "&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>"},
        // SVG elements named as HTML's text-only or void ones hold escaped text and children.
        {"escaped markup in SVG stays text", "<svg><style>&lt;b&gt;</style><script>&lt;i&gt;</script></svg>",
         "<svg><style>&lt;b&gt;</style><script>&lt;i&gt;</script></svg>", "<b><i>"},
        {"a line break opening a pre", "<pre>\n\nx</pre><textarea>\n\ny</textarea>",
         "<pre>\n\nx</pre><textarea>\n\ny</textarea>", "\nx\ny"},
        {"SVG elements named as void ones", "<svg><link>x</link><image>y</image></svg>",
         "<svg><link>x</link><image>y</image></svg>", "xy"},
    };
    // Each case checks three things: the first parse gives the expected body markup, parsing that
    // markup again changes nothing, and the reparsed body holds the expected text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string once = body_markup(c.in);
        EXPECT_EQ(once, c.markup);
        EXPECT_EQ(body_markup(once), once);
        auto tree = plat::html::parse_document(once);
        EXPECT_EQ(texts_of(*plat::html::body_of(*tree)), c.text);
    }
}

TEST(HtmlTree, FindsElementsByTagAndIdInDocumentOrder)
{
    auto tree = plat::html::parse_document(
        "<div id=\"a\"><img src=\"1.jpg\"><p><IMG src=\"2.png\"></p></div><img id=\"a\" src=\"3.gif\">");
    // Tag names match regardless of case: "IMG" finds both img and IMG, and attribute("SRC") finds
    // the attribute written src.
    auto images = plat::html::elements_by_tag_name(*tree, "IMG");
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(*images[1]->attribute("SRC"), "2.png");
    // Ids match exactly and in document order: the div comes before the img sharing id "a", and
    // "A" finds nothing.
    EXPECT_EQ(plat::html::element_by_id(*tree, "a")->name(), "div");
    EXPECT_EQ(plat::html::element_by_id(*tree, "A"), nullptr);
    // "*" matches every element, the implied html, head and body included.
    EXPECT_EQ(plat::html::elements_by_tag_name(*tree, "*").size(), 8u);   // html head body div img p img img
}

TEST(HtmlTree, ChangedAttributesAreWrittenOut)
{
    auto tree = plat::html::parse_document("<img src=\"http://x/1.jpg\" alt=\"a\">");
    Node* image = plat::html::elements_by_tag_name(*tree, "img").front();
    // A new attribute is appended and written lower-cased, after those already there.
    image->set_attribute("ID", "imgid_0");
    // An existing attribute keeps its place when set under a name in another case, so src stays
    // first in the output.
    image->set_attribute("Src", "/home/u/Image/12.jpg");
    EXPECT_EQ(plat::html::inner_html(*plat::html::body_of(*tree)),
              "<img src=\"/home/u/Image/12.jpg\" alt=\"a\" id=\"imgid_0\">");
}

TEST(HtmlTree, HostileInputEndsQuicklyWithAClearResult)
{
    const auto nested = [](const char* tag, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += std::string("<") + tag + ">";
        return s;
    };
    // Inputs nested past the depth limit must end as TooDeep rather than run long. nested("i><b",
    // 20000) writes "<i><b>" 20000 times, opening 40000 elements. Where markup ends up inside an
    // attribute value or style text, as in the unclosed value or "</stylex>", the divs are only
    // text and the result is Parsed.
    const struct {
        const char* name;
        std::string in;
        plat::html::ParseResult result;
    } cases[] = {
        {"deep nesting", nested("div", 100000), plat::html::ParseResult::TooDeep},
        {"nested formatting", nested("i><b", 20000), plat::html::ParseResult::TooDeep},
        {"a quote in an attribute name opens no value", "<p a\"" + nested("div", 100000) + "\">",
         plat::html::ParseResult::TooDeep},
        {"an unclosed attribute value", "<p a=\"" + nested("div", 100000), plat::html::ParseResult::Parsed},
        {"many shallow tags", std::string(20000, 'x') + [&] { std::string s; for (int i = 0; i < 50000; ++i) s += "<p>x</p>"; return s; }(),
         plat::html::ParseResult::Parsed},
        {"megabytes of text", std::string(8 << 20, 'a'), plat::html::ParseResult::Parsed},
        {"too large", std::string(plat::html::max_document_bytes + 1, 'a'), plat::html::ParseResult::TooLarge},
        {"NUL bytes", std::string("<p>a\0b</p>\0<img src=\"\0\">", 25), plat::html::ParseResult::Parsed},
        {"bad UTF-8", "<p>\xFF\xFE\xC3(\xE2\x82</p>", plat::html::ParseResult::Parsed},
        {"void elements do not nest", nested("br", 100000), plat::html::ParseResult::Parsed},
        // The parser keeps elements open past end tags naming others: this took it minutes.
        {"end tags that close nothing", [] { std::string s; for (int i = 0; i < 100000; ++i) s += "<div></x>"; return s; }(),
         plat::html::ParseResult::TooDeep},
        {"a comment ended by --!>", "<!-- --!>" + nested("div", 100000), plat::html::ParseResult::TooDeep},
        {"a text-only element a select ignores", "<select><style></select>" + nested("div", 100000) + "</style>",
         plat::html::ParseResult::TooDeep},
        {"a style in SVG holds markup", "<svg><style>" + nested("g", 100000), plat::html::ParseResult::TooDeep},
        {"an attribute name starting with =' quotes nothing", "<p ='>" + nested("div", 100000),
         plat::html::ParseResult::TooDeep},
        {"a longer end tag does not end a style", "<style></stylex>" + nested("div", 100000) + "</style>",
         plat::html::ParseResult::Parsed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::html::ParseResult result;
        auto tree = plat::html::parse_document(c.in, &result);
        EXPECT_EQ(result, c.result);
        // A tree comes back exactly when the result is Parsed, and every refusal returns null.
        EXPECT_EQ(tree != nullptr, c.result == plat::html::ParseResult::Parsed);
        if (tree)
            plat::html::inner_html(*tree);   // the writer copes as well
    }
}

// A description cut off inside an attribute's character reference: gumbo
// reads the byte after it, which faulted when the input ended at a page.
TEST(HtmlTree, ReadsNoBytePastItsInput)
{
    // Each input ends in the middle of a character reference, unquoted, quoted, without a
    // semicolon or in capitals, so a reader looking one byte ahead would touch memory past the
    // input.
    const struct {
        const char* name;
        std::string in;
    } cases[] = {
        // What the fuzzer found: a table, NUL bytes and a quoted "&amp" at the end.
        {"the fuzzer's finding",
         std::string("<table><tr><td>\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0@\0\0\0\0\0\0\0b<csript>if (a<b\xD6 x=\"&amp",
                     64)},
        {"an unquoted value", "<b x=&amp"},
        {"a quoted value", "<b x='&amp"},
        {"a reference without its semicolon", "<a href=&lt"},
        {"a reference in capitals", "<i y=&AMP"},
    };
    // The document and fragment entry points are both run on the same guarded view, because each
    // must return a tree for these inputs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::GuardedBytes guarded(c.in);
        EXPECT_NE(plat::html::parse_document(guarded.view()), nullptr);
        EXPECT_NE(plat::html::parse_fragment(guarded.view(), "div"), nullptr);
    }
}

// A description the thumbnail task rewrites is stored and parsed again by the
// description view: whatever parsed once must parse again once written out.
TEST(HtmlTree, WhatIsWrittenOutParsesAgain)
{
    const auto repeated = [](const char* text, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += text;
        return s;
    };
    // Reads the fixture in binary, so its bytes arrive unchanged; a missing file gives an empty
    // string, which the ASSERT_FALSE below turns into a failure instead of a trivial pass.
    const auto fixture = [](const char* name) {
        std::ifstream in(std::string(HTML_FIXTURES) + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        const char* name;
        std::string in;
    } cases[] = {
        // Formatting elements the parser reopens nest deeper than the markup
        // (found by fuzzing).
        {"reopened formatting", fixture("reopened-formatting.html")},
        // End tags whose names hold "<" (found by fuzzing).
        {"end tag names holding markup", fixture("end-tag-names-with-markup.html")},
        {"end tag names holding markup, made", "<p>" + repeated("<b<i>x</b<i>", 600) + "</p>"},
        {"markup in attribute values", "<p title=\"" + repeated("<b", 600) + "\">x</p>"},
        {"markup in script text", "<script>" + repeated("<b>", 600) + "</script>"},
        {"markup in style text", "<style>" + repeated("<i>", 600) + "</style>"},
        // Text the estimate once took for markup, or markup it took for text.
        {"end tags in the text of SVG elements", "<svg><style>&lt;/style&gt;" + repeated("&lt;b&gt;", 600) + "</style></svg>"},
        {"a longer end tag in style text", "<style></stylex>" + repeated("<b>", 511) + "</style>"},
        {"an end tag hidden in script text", "<script><!--<script></script>" + repeated("<b>", 511) + "--></script>"},
        {"element names holding =' ", "<p>" + repeated("<b='>x</b='>", 600) + "</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda lets a failed ASSERT end only the current case, and the loop goes on to the
        // next one.
        [&] {
            ASSERT_FALSE(c.in.empty());
            plat::html::ParseResult result;
            auto tree = plat::html::parse_document(c.in, &result);
            ASSERT_EQ(result, plat::html::ParseResult::Parsed);
            const std::string once = plat::html::inner_html(*tree);
            auto again = plat::html::parse_document(once, &result);
            EXPECT_EQ(result, plat::html::ParseResult::Parsed);
            ASSERT_NE(again, nullptr);
            // The required property is a fixed point after one round trip, not equality with the
            // input: reopened formatting elements nest deeper than the markup they came from.
            EXPECT_EQ(plat::html::inner_html(*again), once);
        }();
    }
}
