#pragma once
// The two readers behind parse_document, without its limits: the simple
// reader, which takes the plain markup most descriptions are (paragraphs,
// blocks, lists, links, pictures, inline formatting, properly nested) and
// builds the tree gumbo would, and gumbo itself for everything else.

#include "platform/html/HtmlTree.h"

#include <memory>
#include <string_view>

namespace plat::html {

// The document gumbo would make of `html`, or null when the markup holds
// anything the simple reader leaves to gumbo: comments, doctypes, tables,
// forms, scripts, head elements, character references other than the basic
// ones, end tags that do not close the element open last, elements that
// close others implicitly in any but the plainest way, bytes that are not
// well-formed UTF-8 text.
std::unique_ptr<Node> parse_simple_document(std::string_view html);

// gumbo's parse of a whole document, copied into our nodes.
std::unique_ptr<Node> parse_document_with_gumbo(std::string_view html);

}
