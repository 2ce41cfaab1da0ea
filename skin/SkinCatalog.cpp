/*
 * Holds the drawing recipe for every skin picture, keyed by bare file name, and draws them with
 * cairo. A recipe pairs a file name and a one-cell size with a draw callable that receives a cairo
 * context, the cell size and a button state. Builders such as strip, icon, surface, bar and drawn
 * wrap the painter helpers and palette colours into those callables. The catalogue is one static
 * list built on the first call to recipes(), and find_recipe hands out pointers into it. A recipe
 * draws only the single cell for the state it is given; how many cells a file holds is up to the
 * caller.
 */
#include "skin/SkinCatalog.h"

#include "skin/Glyphs.h"
#include "skin/SkinPainter.h"

#include <cairo.h>

#include <cmath>
#include <vector>

namespace skin {
namespace {

using namespace palette;

// Chooses how strip() draws a cell: glyph buttons on a light or dark ground, checkboxes on either
// ground, radio buttons, the two captioned plates and the slider thumb.
enum class Style { OnLight, OnDark, CheckDark, CheckLight, Radio, Function, Plate, Thumb };

Rgb mix(Rgb a, Rgb b, double t)
{
    // Blends a towards b linearly by t in each channel: t 0 gives a and t 1 gives b. With
    // check_box's 0.25, a face channel of 0.8 against a line channel of 0.4 becomes 0.7.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void check_box(cairo_t* cr, double w, double h, ButtonState s, bool on, bool on_light, bool round)
{
    // The box is a square three pixels smaller than the cell's shorter side, and it is centred. A
    // 16 by 16 cell gives side 13 at x = y = 1.5, and the panel below, one pixel larger, spans 1.5
    // to 15.5.
    const double side = std::fmin(w, h) - 3, x = (w - side) / 2, y = (h - side) / 2;
    // Radio buttons become a full circle, since the radius is half the side; checkboxes keep
    // slightly rounded corners.
    const double radius = round ? side / 2 : 2.5;
    // Colours start from the ground the control sits on. The states below then override the face,
    // the line or both, and later overrides win.
    Rgb face = on_light ? light_high : dark_high, line = on_light ? light_line : dark_line;
    if (s == ButtonState::Highlight)
        line = accent;
    if (s == ButtonState::Pressed)
        face = on_light ? light_low : dark;
    if (s == ButtonState::Disabled) {
        face = on_light ? light : dark_low;
        line = on_light ? light_low : dark;
    }
    // A ticked checkbox fills with the accent, deeper when pressed and softer when highlighted. A
    // radio button keeps its plain face and shows the choice only by its dot. A disabled box never
    // turns accent.
    if (on && s != ButtonState::Disabled && !round) {
        face = s == ButtonState::Pressed ? accent_deep : s == ButtonState::Highlight ? accent_soft : accent;
        line = accent_deep;
    }
    // The panel's bottom colour is the face pulled a quarter of the way towards the border colour.
    panel(cr, x, y, side + 1, side + 1, radius, face, mix(face, line, 0.25), line);
    // An unchecked box is only the empty panel, with no mark.
    if (!on)
        return;
    // The mark is white on an accent checkbox and accent on a radio's plain face. Disabled marks
    // take a muted colour that depends on the ground.
    const Rgb mark = s == ButtonState::Disabled ? (on_light ? light_line : disabled) : (round ? accent : white);
    draw_glyph(cr, round ? Glyph::Dot : Glyph::Tick, x, y, side + 1, side + 1, mark);
}

// A light captioned button drawn with one fixed colour set per state, using the accent fill when
// pressed.
void function_button(cairo_t* cr, double w, double h, ButtonState s)
{
    switch (s) {
    case ButtonState::Normal: return panel(cr, 0, 0, w, h, 3, light_high, light_low, light_line);
    case ButtonState::Highlight: return panel(cr, 0, 0, w, h, 3, white, light, accent);
    case ButtonState::Pressed: return panel(cr, 0, 0, w, h, 3, accent, accent_deep, accent_deep);
    case ButtonState::Disabled: return panel(cr, 0, 0, w, h, 3, light, light, light_low);
    }
}

// A captioned button on the dark pages: a dark plate under white text.
void plate_button(cairo_t* cr, double w, double h, ButtonState s)
{
    switch (s) {
    case ButtonState::Normal: return panel(cr, 0, 0, w, h, 3, rgb(0x3a3a3a), dark_high, rgb(0x545454));
    case ButtonState::Highlight: return panel(cr, 0, 0, w, h, 3, rgb(0x484848), rgb(0x363636), accent);
    // Pressed matches function_button's pressed look, so both kinds of plate share the same accent
    // press.
    case ButtonState::Pressed: return panel(cr, 0, 0, w, h, 3, accent, accent_deep, accent_deep);
    case ButtonState::Disabled: return panel(cr, 0, 0, w, h, 3, dark, dark, dark_high);
    }
}

void glyph_button(cairo_t* cr, double w, double h, ButtonState s, Glyph g, bool on_light)
{
    // The glyph keeps a margin of 12% of the shorter side, never less than one pixel. A 16 px
    // button gets 1.92 px on each side and a 12.16 px glyph box; a 4 px button would still get 1
    // px.
    const double inset = std::fmax(1, std::fmin(w, h) * 0.12);
    const double gx = inset, gy = inset, gw = w - 2 * inset, gh = h - 2 * inset;
    switch (s) {
    // Normal and disabled draw the glyph alone on a transparent cell, so whatever lies behind the
    // button shows through.
    case ButtonState::Normal: return draw_glyph(cr, g, gx, gy, gw, gh, on_light ? rgb(0x3a3a3a) : glyph);
    case ButtonState::Highlight:
        // Hover and press add a rounded backing whose radius is a quarter of the shorter side. It
        // is inset half a pixel; on a light ground it is a white wash at 75%.
        rounded_rect(cr, 0.5, 0.5, w - 1, h - 1, std::fmin(w, h) / 4);
        set_colour(cr, on_light ? white : dark_high, on_light ? 0.75 : 1.0);
        cairo_fill(cr);
        return draw_glyph(cr, g, gx, gy, gw, gh, on_light ? ink : white);
    case ButtonState::Pressed:
        rounded_rect(cr, 0.5, 0.5, w - 1, h - 1, std::fmin(w, h) / 4);
        set_colour(cr, accent);
        cairo_fill(cr);
        // The pressed glyph shifts half a pixel right and down, so it reads as pushed in.
        return draw_glyph(cr, g, gx + 0.5, gy + 0.5, gw, gh, white);
    case ButtonState::Disabled: return draw_glyph(cr, g, gx, gy, gw, gh, on_light ? rgb(0xa4a4a4) : disabled);
    }
}

// Draws the round knob as two filled discs: an outer one in the ring colour, then a face 1.2 px
// smaller in radius, which leaves a 1.2 px ring. A 12 px cell gives radii 5 and 3.8.
void slider_thumb(cairo_t* cr, double w, double h, ButtonState s)
{
    const double r = std::fmin(w, h) / 2 - 1;
    // The face turns accent while pressed and grey when disabled. Hover shows only through the
    // ring turning accent.
    const Rgb face = s == ButtonState::Disabled ? disabled : s == ButtonState::Pressed ? accent : white;
    cairo_arc(cr, w / 2, h / 2, r, 0, 2 * M_PI);
    set_colour(cr, s == ButtonState::Highlight ? accent : dark_line);
    cairo_fill(cr);
    cairo_arc(cr, w / 2, h / 2, r - 1.2, 0, 2 * M_PI);
    set_colour(cr, face);
    cairo_fill(cr);
}

// Makes a four-state recipe whose callable captures the style and glyph by value and picks the
// painter on every call. For checkbox and radio styles the glyph only says whether the control is
// on: Tick for checkboxes and Dot for radios. The default Glyph::None draws the off box.
Recipe strip(std::string_view file, int w, int h, Style style, Glyph g = Glyph::None)
{
    return {file, w, h, [style, g](cairo_t* cr, double cw, double ch, ButtonState s) {
                switch (style) {
                case Style::OnLight: return glyph_button(cr, cw, ch, s, g, true);
                case Style::OnDark: return glyph_button(cr, cw, ch, s, g, false);
                case Style::CheckDark: return check_box(cr, cw, ch, s, g == Glyph::Tick, false, false);
                case Style::CheckLight: return check_box(cr, cw, ch, s, g == Glyph::Tick, true, false);
                case Style::Radio: return check_box(cr, cw, ch, s, g == Glyph::Dot, true, true);
                case Style::Function: return function_button(cr, cw, ch, s);
                case Style::Plate: return plate_button(cr, cw, ch, s);
                case Style::Thumb: return slider_thumb(cr, cw, ch, s);
                }
            }};
}

// A single picture holding one glyph that fills the whole cell in one colour; the state argument
// is ignored.
Recipe icon(std::string_view file, int w, int h, Glyph g, Rgb c)
{
    return {file, w, h, [g, c](cairo_t* cr, double cw, double ch, ButtonState) { draw_glyph(cr, g, 0, 0, cw, ch, c); }};
}

// A panel that fills the cell, with the given corner radius and top, bottom and border colours,
// all captured by value. The state is ignored.
Recipe surface(std::string_view file, int w, int h, double radius, Rgb top, Rgb bottom, Rgb line)
{
    return {file, w, h, [=](cairo_t* cr, double cw, double ch, ButtonState) { panel(cr, 0, 0, cw, ch, radius, top, bottom, line); }};
}

Recipe bar(std::string_view file, int w, int h, Rgb top, Rgb bottom)
{
    return {file, w, h, [=](cairo_t* cr, double cw, double ch, ButtonState) {
                // A pill filled with a vertical gradient running from top at y 0 to bottom at the
                // cell's height. A radius of half the height rounds the ends fully, which is 3 px
                // for the 6 px bars.
                cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, ch);
                cairo_pattern_add_color_stop_rgb(fill, 0, top.r, top.g, top.b);
                cairo_pattern_add_color_stop_rgb(fill, 1, bottom.r, bottom.g, bottom.b);
                rounded_rect(cr, 0, 0, cw, ch, ch / 2);
                cairo_set_source(cr, fill);
                cairo_fill(cr);
                // The pattern is released only after the fill has used it.
                cairo_pattern_destroy(fill);
            }};
}

void spinner(cairo_t* cr, double w, double h, int frame)
{
    // Eight dots round a circle; the bright one walks one step per frame.
    for (int i = 0; i < 8; ++i) {
        // Dot 0 sits straight above the centre, at angle −π/2, and each next dot is an eighth turn
        // further on. The order is clockwise because cairo's y axis points down.
        const double a = -M_PI / 2 + i * M_PI / 4;
        // age counts how many frames ago dot i was the bright one, and the +8 keeps the remainder
        // non-negative for frames 0 to 7. For frame 2, dot 2 has age 0, dot 1 age 1 and dot 3 age
        // 7.
        const int age = (frame - i + 8) % 8;
        // fade runs from 1 for the current dot down to 0.125 for the oldest one.
        const double fade = 1.0 - age / 8.0;
        // Dots sit 0.34 of the cell away from the centre, and their radius grows with fade. On the
        // 48 px cell that is 2.67 px for the oldest dot and 4.56 px for the bright one.
        cairo_arc(cr, w / 2 + w * 0.34 * std::cos(a), h / 2 + h * 0.34 * std::sin(a), w * (0.05 + 0.045 * fade), 0,
                  2 * M_PI);
        // Colour and opacity also follow fade. The oldest dot stays close to the line colour at
        // alpha 0.35 + 0.65 × 0.125 ≈ 0.43, while the current dot is full, opaque accent.
        set_colour(cr, mix(dark_line, accent, fade), 0.35 + 0.65 * fade);
        cairo_fill(cr);
    }
}

Recipe loading(std::string_view file, int frame)
{
    // One 48 by 48 frame of the spinner; the catalogue's eight loading entries use frames 0 to 7,
    // one frame per file.
    return {file, 48, 48, [frame](cairo_t* cr, double w, double h, ButtonState) { spinner(cr, w, h, frame); }};
}

// Writes the fixed wordmark text in a bold face, starting at x, with its baseline at the given
// height and using cairo's simple text API.
void wordmark(cairo_t* cr, double x, double baseline, double size, Rgb c)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, baseline);
    set_colour(cr, c);
    cairo_show_text(cr, "Strimo");
}

// Lays the logo out from the height alone. It draws a square accent tile of side h − 1 at the
// left, with the play glyph inset 3 px, and puts the wordmark in ink 5 px past the tile. For 96 by
// 22 the tile is 21 px and the text starts at x 27, with size 13.64 and baseline 16.28.
void logo(cairo_t* cr, double, double h, ButtonState)
{
    rounded_rect(cr, 0.5, 0.5, h - 1, h - 1, 4);
    set_colour(cr, accent);
    cairo_fill(cr);
    draw_glyph(cr, Glyph::Play, 3, 3, h - 6, h - 6, white);
    wordmark(cr, h + 5, h * 0.74, h * 0.62, ink);
}

void thumbnail(cairo_t* cr, double w, double h, bool focus)
{
    // Focus swaps the fill colours and makes the border accent.
    panel(cr, 0, 0, w, h, 4, focus ? rgb(0x3a2a24) : dark_high, focus ? rgb(0x2a1f1b) : dark, focus ? accent : dark_line);
    if (focus) {
        // A second accent line at 55% sits one pixel inside the border, so a focused frame reads
        // as a double outline.
        rounded_rect(cr, 1.5, 1.5, w - 3, h - 3, 3);
        set_colour(cr, accent, 0.55);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

void menu_background(cairo_t* cr, double w, double h, ButtonState)
{
    // The first 54 columns hold the icons: a darker strip with a divider.
    cairo_rectangle(cr, 0, 0, w, h);
    set_colour(cr, dark);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 0, 54, h);
    set_colour(cr, dark_low);
    cairo_fill(cr);
    // The divider sits at x 53.5, so the one-pixel stroke covers exactly pixel column 53, the last
    // column of the strip.
    cairo_move_to(cr, 53.5, 0);
    cairo_line_to(cr, 53.5, h);
    set_colour(cr, dark_line);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// Lays the welcome picture out from the height. An accent disc is centred at 40% of the height
// with a radius of 16%, and a play glyph sits in an 18% box over it. The wordmark goes at 76% and
// three page dots at 88%. At 400 by 300 the disc has radius 48 and centre (200, 120).
void welcome(cairo_t* cr, double w, double h, ButtonState)
{
    panel(cr, 0, 0, w, h, 8, dark_high, dark_low, dark_line);
    cairo_arc(cr, w / 2, h * 0.40, h * 0.16, 0, 2 * M_PI);
    set_colour(cr, accent);
    cairo_fill(cr);
    // The glyph box starts 8% of the height left of centre and 9% above the disc's centre. The 18%
    // box therefore sits centred vertically and slightly right of centre.
    draw_glyph(cr, Glyph::Play, w / 2 - h * 0.08, h * 0.40 - h * 0.09, h * 0.18, h * 0.18, white);
    wordmark(cr, w / 2 - h * 0.28, h * 0.76, h * 0.12, light_high);
    // Three dots 14 px apart are centred on the middle, and the first is accent.
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, w / 2 - 14 + i * 14, h * 0.88, 3, 0, 2 * M_PI);
        set_colour(cr, i == 0 ? accent : dark_line);
        cairo_fill(cr);
    }
}

// A wash that dims a row whose item cannot play now. The row stretches it
// over its whole page, so it holds nothing a stretch would distort, and the
// item stays readable beneath it.
void offline(cairo_t* cr, double w, double h, ButtonState)
{
    // The outline is inset half a pixel so the 1 px border stroke lands on whole pixels.
    rounded_rect(cr, 0.5, 0.5, w - 1, h - 1, 6);
    cairo_set_source_rgba(cr, 0.07, 0.07, 0.07, 0.62);
    // fill_preserve keeps the path, so the same outline is then stroked as the border.
    cairo_fill_preserve(cr);
    set_colour(cr, dark_line);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void caret(cairo_t* cr, double w, double h, ButtonState)
{
    // The text cursor is the whole cell filled with ink.
    cairo_rectangle(cr, 0, 0, w, h);
    set_colour(cr, ink);
    cairo_fill(cr);
}

// No rule across it: the tree's rows start at its top, and a rule in the
// stretched middle ran through whichever row it landed on.
void sidebar(cairo_t* cr, double w, double h, Rgb top, Rgb bottom)
{
    panel(cr, 0, 0, w, h, 6, top, bottom, dark_line);
}

// Wraps a plain function whose signature already matches the recipe's draw callable.
Recipe drawn(std::string_view file, int w, int h, void (*draw)(cairo_t*, double, double, ButtonState))
{
    return {file, w, h, draw};
}

const std::vector<Recipe>& recipes()
{
    // This list is built once, on the first call, as a function-local static, so initialisation
    // happens only once even if callers run at the same time. Sizes are one cell. Names must match
    // the table entries exactly, including case, because find_recipe compares them as they are.
    static const std::vector<Recipe> all = {
        // Frames and the title bar: light, with dark title text.
        surface("TopWindowFrame.png", 64, 32, 6, light_high, light, light_line),
        surface("BottomWindowFrame.png", 64, 30, 6, light, light_low, light_line),
        surface("LeftWindowFrame.png", 8, 64, 2, light, light, light_line),
        surface("RightWindowFrame.png", 8, 64, 2, light, light, light_line),
        drawn("cursor.png", 2, 16, caret),
        // A field draws its selection over the text: a see-through wash, so the text shows.
        {"SelectStringBg.png", 8, 8, [](cairo_t* cr, double w, double h, ButtonState) {
             // Fills the whole cell with the accent at 35% opacity.
             cairo_rectangle(cr, 0, 0, w, h); set_colour(cr, accent, 0.35); cairo_fill(cr); }},
        drawn("Logo.png", 96, 22, logo),
        bar("SoundSliderBGH.png", 40, 6, dark_low, dark_high),
        surface("searchbar.png", 40, 19, 9, white, light_high, light_line),
        surface("Searchbar_highlight.png", 40, 19, 9, white, white, accent),
        surface("informationField.png", 40, 40, 4, light_high, light, light_line),
        // The tip: a light note under a top band that points up at what it
        // tells about, from inside the band's left border (30 px).
        {"TipsBg.png", 48, 28, [](cairo_t* cr, double w, double h, ButtonState) {
             // The note body starts 6 px down, which leaves the top rows free for the pointer.
             panel(cr, 0, 6, w, h - 6, 4, white, light_high, light_line);
             // The outer triangle, in the border colour, has its tip at (17, 1) and its base from
             // x 11 to 23 at y 7, one pixel into the note's top edge.
             cairo_move_to(cr, 11, 7); cairo_line_to(cr, 17, 1); cairo_line_to(cr, 23, 7); cairo_close_path(cr);
             set_colour(cr, light_line); cairo_fill(cr);
             // A white triangle 1.5 px smaller goes over it. It leaves a thin outline and covers
             // the note's border under the pointer, so the pointer opens into the note.
             cairo_move_to(cr, 12.5, 7.5); cairo_line_to(cr, 17, 3); cairo_line_to(cr, 21.5, 7.5); cairo_close_path(cr);
             set_colour(cr, white); cairo_fill(cr);
         }},
        icon("SeachDialogIcon.png", 32, 32, Glyph::Magnifier, accent),
        icon("WarningDialogIcon.png", 32, 32, Glyph::Warning, accent),
        // The tree and rows: dark, with white or grey text.
        {"sidbar_bg_left.png", 200, 240, [](cairo_t* cr, double w, double h, ButtonState) { sidebar(cr, w, h, dark, dark_low); }},
        {"sidbar_bg_right.png", 200, 240, [](cairo_t* cr, double w, double h, ButtonState) { sidebar(cr, w, h, dark_high, dark); }},
        surface("ItemBar.png", 40, 24, 3, dark_high, dark, dark_line),
        surface("ItemBar_Focus.png", 40, 24, 3, rgb(0x4a3029), rgb(0x3a2620), accent),
        surface("Page_selected.png", 17, 15, 3, accent, accent_deep, accent_deep),
        surface("Page_Unselecte.png", 17, 15, 3, dark_high, dark, dark_line),
        icon("NextPage.png", 17, 15, Glyph::ChevronRight, glyph),
        icon("LastPage.png", 17, 15, Glyph::ChevronDoubleRight, glyph),
        icon("MyFavorite.png", 16, 16, Glyph::Star, accent),
        icon("favoriteBig.png", 32, 32, Glyph::Star, accent),
        icon("favoriteBig_Gray.png", 32, 32, Glyph::Star, disabled),
        icon("YouTube.png", 16, 16, Glyph::Screen, accent_soft),
        icon("iPod.png", 16, 16, Glyph::Player, glyph),
        icon("SearchResult.png", 16, 16, Glyph::Magnifier, glyph),
        icon("mychannel.png", 16, 16, Glyph::Feed, accent),
        icon("Options.png", 16, 16, Glyph::Sliders, glyph),
        icon("MyDownload.png", 16, 16, Glyph::Download, glyph),
        surface("SelectedChannel.png", 40, 24, 3, rgb(0x57362d), rgb(0x432a23), accent),
        icon("DropDown.png", 12, 12, Glyph::ArrowDown, glyph),
        icon("Search.png", 19, 19, Glyph::Magnifier, rgb(0x3a3a3a)),
        bar("Timeline.png", 40, 6, accent_soft, accent),
        surface("RightSidebar.png", 64, 28, 4, dark_high, dark, dark_line),
        surface("PlayPanelBg.png", 360, 92, 10, rgb(0x2a2a2a), dark_low, dark_line),
        // The seek track lies over the buffered ranges: see-through, so they show.
        {"progressBg.png", 40, 6, [](cairo_t* cr, double w, double h, ButtonState) {
             // A full pill in white at 9% opacity.
             rounded_rect(cr, 0, 0, w, h, h / 2);
             cairo_set_source_rgba(cr, 1, 1, 1, 0.09);
             cairo_fill(cr);
         }},
        {"Video_Focus.png", 64, 48, [](cairo_t* cr, double w, double h, ButtonState) { thumbnail(cr, w, h, true); }},
        {"Video_normal.png", 64, 48, [](cairo_t* cr, double w, double h, ButtonState) { thumbnail(cr, w, h, false); }},
        icon("Add.png", 11, 11, Glyph::Plus, rgb(0x3a3a3a)),
        icon("Remove.png", 11, 11, Glyph::Minus, rgb(0x3a3a3a)),
        icon("SaveSearch.png", 11, 11, Glyph::Download, rgb(0x3a3a3a)),
        icon("RemoveAll.png", 11, 11, Glyph::Cross, rgb(0x3a3a3a)),
        loading("Loading0001.png", 0), loading("Loading0002.png", 1), loading("Loading0003.png", 2),
        loading("Loading0004.png", 3), loading("Loading0005.png", 4), loading("Loading0006.png", 5),
        loading("Loading0007.png", 6), loading("Loading0008.png", 7),
        icon("AddChannel_16X16.png", 16, 16, Glyph::Plus, accent),
        surface("selectBarArrow.png", 40, 14, 3, accent, accent_deep, accent_deep),
        // The settings panel and its fields: light, with dark text.
        surface("Subpanel.png", 40, 40, 4, light_high, light, light_line),
        surface("SettingInputbar.png", 30, 19, 3, white, light_high, light_line),
        icon("Prefetch_off.png", 12, 12, Glyph::PrefetchOff, glyph_dim),
        icon("Prefetch_on.png", 12, 12, Glyph::PrefetchOn, accent),
        icon("Prefetch_Finished.png", 12, 12, Glyph::PrefetchDone, rgb(0x7fae6e)),
        icon("RecentViewed.png", 16, 16, Glyph::Clock, glyph),
        // The fill of a buffered range, stretched over each range as it arrives.
        {"Buffer.png", 8, 8, [](cairo_t* cr, double w, double h, ButtonState) {
             // An opaque, solid grey; stretching a solid fill by any amount looks the same.
             cairo_rectangle(cr, 0, 0, w, h);
             set_colour(cr, rgb(0x6a6a6a));
             cairo_fill(cr);
         }},
        drawn("offlineBg.png", 160, 120, offline),
        drawn("MenuBG.png", 160, 24, menu_background),
        drawn("Tutorial.png", 400, 300, welcome),
        strip("DialogBtn.png", 80, 24, Style::Function),
        // Four-state strips.
        strip("AddToFavorite.png", 16, 16, Style::OnDark, Glyph::Star),
        strip("RemoveAFile.png", 16, 16, Style::OnDark, Glyph::Minus),
        strip("FunctionsBtn.png", 24, 19, Style::Function),
        strip("BtnFullscreen.png", 20, 20, Style::OnDark, Glyph::Fullscreen),
        strip("BtnSmallscreen.png", 20, 20, Style::OnDark, Glyph::Smallscreen),
        strip("CheckBox_On.png", 16, 16, Style::CheckDark, Glyph::Tick),
        strip("CheckBox_Off.png", 16, 16, Style::CheckDark),
        strip("CheckBox_light_On.png", 16, 16, Style::CheckLight, Glyph::Tick),
        strip("CheckBox_light_Off.png", 16, 16, Style::CheckLight),
        // The warning pages' caption buttons ("OK", "Add..."), stretched by their 5 px borders.
        strip("SettingBtn.png", 24, 16, Style::Plate),
        strip("RadioBox_On.png", 16, 16, Style::Radio, Glyph::Dot),
        strip("RadioBox_Off.png", 16, 16, Style::Radio),
        strip("OpenLocalFile.png", 16, 16, Style::OnDark, Glyph::Folder),
        strip("SyncBtn.png", 16, 16, Style::OnDark, Glyph::Sync),
        strip("Download.png", 16, 16, Style::OnDark, Glyph::Download),
        strip("Previous.png", 24, 24, Style::OnDark, Glyph::Previous),
        strip("Next.png", 24, 24, Style::OnDark, Glyph::Next),
        // One 26 px step of the control bar's transport row, like its neighbours.
        strip("Play.png", 24, 24, Style::OnDark, Glyph::Play),
        strip("Pause.png", 24, 24, Style::OnDark, Glyph::Pause),
        strip("Forward.png", 24, 24, Style::OnDark, Glyph::Forward),
        strip("Backward.png", 24, 24, Style::OnDark, Glyph::Backward),
        strip("Minmize.png", 16, 16, Style::OnLight, Glyph::Minimize),
        strip("maxmize.png", 16, 16, Style::OnLight, Glyph::Maximize),
        strip("Restore.png", 16, 16, Style::OnLight, Glyph::Restore),
        strip("Close.png", 16, 16, Style::OnLight, Glyph::Close),
        // The mute buttons sit on the light bottom frame. Each shows the state
        // the sound is in while it is shown: "btnmuteon" (the button that
        // mutes, shown while the sound plays) the speaker with its waves,
        // "btnmuteoff" (shown while muted) the crossed-out speaker.
        strip("MuteOff.png", 20, 20, Style::OnLight, Glyph::SpeakerMuted),
        strip("MuteOn.png", 20, 20, Style::OnLight, Glyph::Speaker),
        strip("Mute.png", 20, 20, Style::OnLight, Glyph::SpeakerOn),
        strip("SoundSlide.png", 12, 12, Style::Thumb),
    };
    return all;
}

}  // namespace

const Recipe* find_recipe(std::string_view file)
{
    // A linear scan by bare file name in which the first exact match wins and nullptr means no
    // recipe. The returned pointer addresses an element of the static catalogue.
    for (const auto& r : recipes())
        if (r.file == file)
            return &r;
    return nullptr;
}

}
