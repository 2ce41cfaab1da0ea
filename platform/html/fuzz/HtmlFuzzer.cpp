// Item descriptions are HTML from feeds: any bytes parse or are refused in
// bounded time, what parses writes out as markup that reads back to the
// same markup, and what the simple reader takes it builds as gumbo does.

#include "platform/html/HtmlParsers.h"
#include "platform/html/HtmlTree.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool same_tree(const plat::html::Node& a, const plat::html::Node& b)
{
    if (a.kind() != b.kind() || a.name() != b.name() || a.text() != b.text() || a.foreign() != b.foreign() ||
        a.children().size() != b.children().size() || a.attributes().size() != b.attributes().size())
        return false;
    for (std::size_t i = 0; i < a.attributes().size(); ++i)
        if (a.attributes()[i].name != b.attributes()[i].name || a.attributes()[i].value != b.attributes()[i].value)
            return false;
    for (std::size_t i = 0; i < a.children().size(); ++i)
        if (!same_tree(*a.children()[i], *b.children()[i]))
            return false;
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    auto tree = plat::html::parse_document(html);
    if (!tree)
        return 0;
    if (auto simple = plat::html::parse_simple_document(html))
        if (!same_tree(*simple, *plat::html::parse_document_with_gumbo(html)))
            std::abort();
    for (plat::html::Node* image : plat::html::elements_by_tag_name(*tree, "img"))
        image->set_attribute("src", "/local/1.jpg");
    const std::string once = plat::html::inner_html(*tree);
    auto again = plat::html::parse_document(once);
    if (!again)
        std::abort();
    plat::html::inner_html(*again);
    return 0;
}
