// The description view on the rows the program shows: a 25-item feed served
// on 127.0.0.1 is read by the feed parser (the script the program loads) into
// a feed database, and the display descriptions of its first page are
// written into the item page, laid out at 613 and painted by our HTML view.
// Against it, the same texts with their tags stripped by libxml2's HTML
// parser and drawn line by line: by cairo (an outside rival), and by the
// D3DX font of our software device (an in-house reference, which moves
// whenever that font's code does). Rows per second and the ratios.

#include "screens/feedlist/tests/FeedFixture.h"
#include "screens/feedlist/wie.h"

#include "platform/d3d9/D3DX.h"
#include "platform/d3d9/Direct3D.h"
#include "platform/base/Utf.h"
#include "platform/com/ComPtr.h"
#include "platform/html/HtmlTree.h"
#include "platform/html/HtmlView.h"
#include "toolkit/render/bench/Rounds.h"

#include <cairo.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 25;
constexpr int Width = 613;
constexpr int LineHeight = 16;

void collect_text(xmlNode* node, std::string& out)
{
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE && node->content) out += reinterpret_cast<const char*>(node->content);
        collect_text(node->children, out);
    }
}

std::string stripped(const std::string& html)
{
    htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    std::string text;
    if (doc) collect_text(xmlDocGetRootElement(doc), text);
    xmlFreeDoc(doc);
    return text;
}

// Lines of at most 100 characters, broken at blanks.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.size(), start + 100);
        if (end < text.size()) {
            const std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > start) end = blank;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The display descriptions of the first page, as the list gets them.
std::vector<std::string> parsed_rows()
{
    test::FeedFixture feed(Rows);
    std::vector<std::string> rows;
    for (const RSSData::tRSSItem& item : feed.first_page(Rows)) rows.push_back(item.display_description);
    return rows;
}

}  // namespace

int main()
{
    const std::vector<std::string> descriptions = parsed_rows();
    if (descriptions.size() != std::size_t(Rows)) {
        std::puts("the feed parser gave no page of rows");
        return 1;
    }
    auto d3d = plat::ComPtr<IDirect3D9>::adopt(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = Width + 21;
    pp.BackBufferHeight = 300;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    plat::ComPtr<IDirect3DDevice9> device;
    plat::ComPtr<ID3DXFont> font;
    D3DXFONT_DESCW desc{};
    desc.Height = -12;
    desc.Weight = 400;
    std::memcpy(desc.FaceName, u"Arial", 10);
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &pp, device.put())) ||
        FAILED(D3DXCreateFontIndirectW(device.get(), &desc, font.put()))) {
        std::puts("no device");
        return 1;
    }
    std::vector<std::uint32_t> texels;
    int height_sum = 0;

    auto view_page = [&](int) {
        height_sum = 0;
        for (const std::string& html : descriptions) {
            auto tree = plat::html::parse_document(std::string(UI::ItemPage) + html);
            plat::html::HtmlView view;
            view.load(*tree, UI::ItemStyle);
            const int height = std::max(112, view.layout(Width));
            height_sum += height;
            const int w = Width + 21, h = height + 21;
            texels.assign(std::size_t(w) * h, 0);
            view.paint(texels.data(), w, h, w * 4, 2, 2);
        }
    };
    // Arial is Liberation Sans in the device's face table: both draw one face.
    auto cairo_page = [&](int) {
        for (const std::string& html : descriptions) {
            const std::vector<std::string> lines = lines_of(stripped(html));
            const int w = Width + 21, h = int(lines.size()) * LineHeight + 21;
            texels.assign(std::size_t(w) * h, 0);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(texels.data()), CAIRO_FORMAT_RGB24, w, h, w * 4);
            cairo_t* cr = cairo_create(surface);
            cairo_set_source_rgb(cr, 0x12 / 255.0, 0x12 / 255.0, 0x12 / 255.0);
            cairo_paint(cr);
            cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 12);
            cairo_set_source_rgb(cr, 0xbc / 255.0, 0xbc / 255.0, 0xbc / 255.0);
            int y = 2;
            for (const std::string& line : lines) {
                cairo_move_to(cr, 2, y + 12);
                cairo_show_text(cr, line.c_str());
                y += LineHeight;
            }
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    };
    auto font_page = [&](int) {
        for (const std::string& html : descriptions) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff121212u, 1.0f, 0);
            int y = 2;
            for (const std::string& line : lines_of(stripped(html))) {
                RECT rect{2, y, 2 + Width, y + LineHeight};
                font->DrawTextW(nullptr, plat::utf8_to_utf16(line).c_str(), -1, &rect,
                                DT_LEFT | DT_SINGLELINE | DT_NOCLIP, 0xffbcbcbcu);
                y += LineHeight;
            }
        }
    };

    const bench::Rates outside = bench::interleaved_rates(view_page, cairo_page);
    const bench::Rates in_house = bench::interleaved_rates(view_page, font_page);
    std::printf("rows: the feed parser's, %d of a fixture feed; laid out at %d, %.1f px high on average\n", Rows,
                Width, double(height_sum) / Rows);
    const auto line = [](const char* what, double rows_per_second) {
        std::printf("  %-58s %9.1f rows/s\n", what, rows_per_second);
    };
    std::printf("against the outside rival:\n");
    line("HTML view (parse, lay out, paint)", outside.ours * Rows);
    line("the text stripped by libxml2, drawn by cairo", outside.rival * Rows);
    std::printf("  ratio (view / cairo): %.2f\n", outside.ours / outside.rival);
    std::printf("against the in-house reference:\n");
    line("HTML view (parse, lay out, paint)", in_house.ours * Rows);
    line("the text stripped by libxml2, drawn by our D3DX font", in_house.rival * Rows);
    std::printf("  ratio (view / D3DX font): %.2f\n", in_house.ours / in_house.rival);
    return 0;
}
