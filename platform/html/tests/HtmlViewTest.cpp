/*
 * Tests an HTML view and a picture fetcher. show() parses markup into a tree, loads it into a view
 * with a dark style sheet and lays it out at a fixed width. paint() renders into 32-bit texels
 * that start as a marker colour, so anything the view leaves untouched stands out. The view tests
 * check layout height, element boxes found by tag and index, pictures handed in by source, and
 * that hostile markup lays out and paints while reporting no picture source but its own. The
 * fetcher tests run a loopback HTTP server and start fetches whose arrivals are signalled by a
 * callback; they wait on a condition variable for enough arrivals, then take the results and
 * compare them with the requests in order.
 */
#include "platform/html/HtmlView.h"
#include "platform/html/PictureFetcher.h"

#include "platform/d3d9/ImageFile.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/html/HtmlTree.h"
#include "platform/net/testing/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// cairo keeps the fontconfig patterns of its toy faces for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using plat::html::HtmlView;

// Every layout uses this width, and it is also the row length of the painted buffers, whose pitch
// is Width * 4 bytes.
constexpr int Width = 613;
// The default style sheet; its background 0x121212 is what the paint test expects to find beside
// the picture.
constexpr std::string_view DarkPage = "*{color:#bcbcbc}body{background:#121212;font-size:12px}";

// Keeps the parsed tree alive beside the view, which is loaded from *tree; height stays 0 when the
// markup was refused and nothing was laid out.
struct Shown {
    std::unique_ptr<plat::html::Node> tree;
    HtmlView view;
    int height{0};
};

// Returns an unloaded view with a null tree when parse_document refuses the markup, so callers
// must check shown->tree before trusting height.
std::unique_ptr<Shown> show(std::string_view html, std::string_view css = DarkPage)
{
    auto shown = std::make_unique<Shown>();
    shown->tree = plat::html::parse_document(html);
    if (!shown->tree) return shown;
    shown->view.load(*shown->tree, css);
    // layout returns the content height at Width, which the tests compare with view.height() and
    // use as the number of rows to paint.
    shown->height = shown->view.layout(Width);
    return shown;
}

// Paints a whole Width x height buffer and returns it, so tests can read single texels by (x, y).
std::vector<std::uint32_t> paint(const HtmlView& view, int height)
{
    // Opaque green fills the buffer first, so a texel the view never wrote is easy to tell apart;
    // the size is computed in std::size_t before multiplying.
    std::vector<std::uint32_t> texels(std::size_t(Width) * height, 0xff00ff00u);
    view.paint(texels.data(), Width, height, Width * 4, 0, 0);
    return texels;
}

// Concatenates piece times times; zero or negative times gives an empty string.
std::string repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Bounds are loose ranges, not exact pixels: forty paragraphs must be at least 40 * 20 = 800 and
// at most 1600 tall, and a declared 90-pixel picture must give 90 to 120.
TEST(HtmlView, HeightFollowsTheContent)
{
    const struct {
        std::string name;
        std::string html;
        int min_height, max_height;
    } cases[] = {
        {"empty", "", 0, 20},
        {"one line", "<p>One line</p>", 20, 60},
        {"a fixed box", "<div style='height:300px'>tall</div>", 300, 330},
        {"forty paragraphs", repeat("<p>line</p>", 40), 40 * 20, 40 * 40},
        {"a picture of declared size", "<img src='x.png' width=130 height=90>", 90, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = show(c.html);
        EXPECT_GE(shown->height, c.min_height);
        EXPECT_LE(shown->height, c.max_height);
        // height() must keep reporting what the last layout returned.
        EXPECT_EQ(shown->view.height(), shown->height);
    }
}

// Boxes are page coordinates summed through the ancestors: with body margin 0, the div's
// margin-left 11 and padding-top 70 put the first picture at (11, 70), sized from its width and
// height attributes.
TEST(HtmlView, ElementPlacesAreSummedUpTheTree)
{
    auto shown = show("<body style='margin:0'><div style='margin-left:11px;padding-top:70px'>"
                      "<img src='a.png' width=130 height=90></div><span>x</span><img src='b.png' width=5 height=6>"
                      "</body>");
    const auto first = shown->view.element_rect("img", 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x, 11);
    EXPECT_EQ(first->y, 70);
    EXPECT_EQ(first->width, 130);
    EXPECT_EQ(first->height, 90);
    const auto second = shown->view.element_rect("img", 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 5);
    // Only two pictures exist, so index 2 finds nothing, and "img[src]" is expected to match no
    // element.
    EXPECT_FALSE(shown->view.element_rect("img", 2));
    EXPECT_FALSE(shown->view.element_rect("img[src]", 0));
    const std::vector<std::string> asked{"a.png", "b.png"};
    // Picture sources are listed in document order, one per img element.
    EXPECT_EQ(shown->view.picture_sources(), asked);
}

// A 2x1 red picture is handed to the view and must fill the picture's 20x10 box; the paragraph's
// white text is counted below it.
TEST(HtmlView, PaintsBackgroundTextAndAPictureHandedIn)
{
    auto shown = show("<body style='margin:0'><img src='red.png' width=20 height=10>"
                      "<p style='font-size:40px;color:white'>WWWW</p></body>");
    plat::DecodedImage red;
    red.width = 2;
    red.height = 1;
    red.pixels = {0xffff0000u, 0xffff0000u};
    // set_picture returns false for a source the page does not use, and true when one of its img
    // elements uses it.
    EXPECT_FALSE(shown->view.set_picture("other.png", red));
    EXPECT_TRUE(shown->view.set_picture("red.png", red));
    // The page is laid out again after the picture is set, and the returned height decides how
    // many rows are painted.
    const int height = shown->view.layout(Width);
    const auto texels = paint(shown->view, height);
    // Drops the alpha byte so texels compare as 0xRRGGBB.
    const auto at = [&](int x, int y) { return texels[std::size_t(y) * Width + x] & 0xffffffu; };
    EXPECT_EQ(at(5, 5), 0xff0000u);                 // the picture, stretched to its box
    EXPECT_EQ(at(600, 5), 0x121212u);               // the page's background
    int white = 0;
    // The scan starts at row 10, below the 10-pixel-high picture, and covers the left 200 columns
    // where the white paragraph begins.
    for (int y = 10; y < height; ++y)
        for (int x = 0; x < 200; ++x) white += at(x, y) == 0xffffffu;
    EXPECT_GT(white, 50);                           // the text
}

// Each case must either be refused by parse_document or lay out to a non-negative height and paint
// 64 rows; the only picture source it may report is a.png, so iframes, objects and style sheet
// links never show up as pictures.
TEST(HtmlView, HostileMarkupRendersWithoutRunningOrFetching)
{
    // Byte sequences that are not valid UTF-8, placed inside an ordinary paragraph.
    std::string invalid_utf8 = "<p>bad \xff\xfe\xc3 bytes \xe6\x97</p>";
    const struct {
        std::string name;
        std::string html;
    } cases[] = {
        {"script", "<script>while(1){}</script><p>after</p>"},
        {"event attributes", "<body onload='x()'><img src='a.png' onerror='y()' onload='z()'></body>"},
        {"iframe and object", "<iframe src='http://127.0.0.1:1/f'></iframe><object data='o'></object>"},
        {"style sheets", "<style>@import url(http://127.0.0.1:1/a.css);</style><link rel=stylesheet href=b.css>"},
        {"five megabytes of text", std::string(5u << 20, 'w')},
        {"10,000 nested elements", repeat("<div>", 10000) + "deep" + repeat("</div>", 10000)},
        {"invalid UTF-8", invalid_utf8},
        {"huge declared box", "<img src='a.png' width=100000 height=100000>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = show(c.html);
        if (!shown->tree) continue;   // refused by the document's limits: nothing to lay out
        EXPECT_GE(shown->height, 0);
        // Only 64 rows are painted, whatever the laid-out height, so even the huge declared box
        // paints into a small buffer.
        paint(shown->view, 64);
        for (const std::string& src : shown->view.picture_sources()) EXPECT_EQ(src, "a.png");
    }
}

// A picture fetcher whose arrivals the test waits for.
struct Fetching {
    // Arrivals are counted under this lock by the fetcher's callback, which runs on another
    // thread.
    std::mutex lock;
    std::condition_variable woken;
    int arrivals{0};
    // Declared last, so it is destroyed first, before the mutex and condition variable its
    // callback uses.
    plat::html::PictureFetcher fetcher{[this] {
        std::scoped_lock hold(lock);
        ++arrivals;
        woken.notify_all();
    }};

    // Waits up to 20 seconds for count arrivals, then takes whatever has finished, so a slow fetch
    // shows up as a short result instead of a hung test.
    std::vector<plat::html::FetchedPicture> wait_for(int count)
    {
        std::unique_lock hold(lock);
        woken.wait_for(hold, std::chrono::seconds(20), [&] { return arrivals >= count; });
        // The lock is released before take(), so a callback firing meanwhile is not blocked
        // waiting for it.
        hold.unlock();
        return fetcher.take();
    }
};

// Encodes a width x height single-colour PNG into the temporary folder and returns the file's
// bytes; the stride argument is given in pixels, equal to width.
std::string png_bytes(const plat::TempFolder& dir, int width, int height)
{
    std::vector<std::uint32_t> pixels(std::size_t(width) * height, 0xff3366ccu);
    std::string error;
    const std::string path = dir / "made.png";
    EXPECT_TRUE(plat::encode_image_file(path, plat::ImageFileKind::Png, pixels.data(), width, height, width, error));
    return plat::read_file(path).bytes;
}

TEST(PictureFetcher, FetchesLocalAndWebPicturesOnly)
{
    plat::TempFolder dir;
    const std::string picture = png_bytes(dir, 4, 3);
    const std::string blank_path = dir / "with blanks.png";
    ASSERT_EQ(plat::write_file_atomic(blank_path, picture), 0);
    // A valid PNG whose 4000x4000 size is expected to be refused even though the server returns
    // it.
    std::string huge_header = png_bytes(dir, 4000, 4000);
    plat::LoopbackServer<> server;
    std::vector<std::string> requests;
    std::mutex requests_lock;
    server.server.set_logger([&](const httplib::Request& req, const httplib::Response&) {
        std::scoped_lock hold(requests_lock);
        requests.push_back(req.path);
    });
    server.server.Get("/p.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(picture, "image/png");
    });
    server.server.Get("/huge.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(huge_header, "image/png");
    });
    server.server.Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
        // One byte over max_picture_bytes, so the size cap alone refuses it.
        res.set_content(std::string(plat::html::max_picture_bytes + 1, 'x'), "image/png");
    });
    server.start();
    // dir.path() is absolute and starts with '/', so this gives a file URL with an empty host.
    std::string file_form = "file://" + dir.path() + "/with%20blanks.png";
    const struct {
        std::string src;
        bool ok;
    } cases[] = {
        {server.url("/p.png"), true},
        {blank_path, true},
        {file_form, true},
        {server.url("/missing.png"), false},
        {server.url("/huge.png"), false},
        {server.url("/big.png"), false},
        {"ftp://127.0.0.1/p.png", false},
        {"javascript:alert(1)", false},
        {"relative.png", false},
        {"file://otherhost/etc/passwd", false},
    };
    Fetching fetching;
    for (const auto& c : cases) fetching.fetcher.fetch(c.src);
    // Waits for one arrival per case; results are expected in the order the fetches were started.
    const auto done = fetching.wait_for(int(std::size(cases)));
    ASSERT_EQ(done.size(), std::size(cases));
    for (std::size_t i = 0; i < done.size(); ++i) {
        SCOPED_TRACE(cases[i].src);
        EXPECT_EQ(done[i].src, cases[i].src);
        EXPECT_EQ(done[i].ok, cases[i].ok) << done[i].error;
        if (cases[i].ok) {
            // Every source expected to succeed is the same 4x3 picture.
            EXPECT_EQ(done[i].image.width, 4);
        }
    }
    // The server logs a request after answering it, so the client may ask the
    // next picture before the last one is logged: compare what was asked, not when.
    std::scoped_lock hold(requests_lock);
    std::sort(requests.begin(), requests.end());
    // Only the four server paths may ever be requested; the other sources must fail without
    // reaching this server.
    const std::vector<std::string> asked{"/big.png", "/huge.png", "/missing.png", "/p.png"};
    EXPECT_EQ(requests, asked);
}

// The rows of a list share what was refused for the cap: an oversized
// picture is fetched once, however many views ask for it, until the list
// forgets (its next refresh); a picture that fits is fetched by each view.
TEST(PictureFetcher, APictureOverTheCapIsFetchedOnceUntilForgotten)
{
    plat::TempFolder dir;
    const std::string small = png_bytes(dir, 4, 3);
    plat::LoopbackServer<> server;
    std::atomic<int> big_asked{0}, small_asked{0};
    server.server.Get("/big.jpg", [&](const httplib::Request&, httplib::Response& res) {
        ++big_asked;
        res.set_content(std::string(2 * plat::html::max_picture_bytes, 'x'), "image/jpeg");
    });
    server.server.Get("/small.png", [&](const httplib::Request&, httplib::Response& res) {
        ++small_asked;
        res.set_content(small, "image/png");
    });
    server.start();
    // One record of refused pictures is shared by every fetcher created in show(), as the rows of
    // one list share it.
    const auto refused = std::make_shared<plat::html::RefusedPictures>();
    // One view after the other, as a list shown again makes its rows anew.
    const auto show = [&] {
        std::mutex lock;
        std::condition_variable woken;
        int arrivals = 0;
        plat::html::PictureFetcher view([&] {
            std::scoped_lock hold(lock);
            ++arrivals;
            woken.notify_all();
        }, refused);
        view.fetch(server.url("/big.jpg"));
        view.fetch(server.url("/small.png"));
        std::unique_lock hold(lock);
        woken.wait_for(hold, std::chrono::seconds(20), [&] { return arrivals >= 2; });
        hold.unlock();
        const auto done = view.take();
        EXPECT_EQ(done.size(), 2u);
        // Results keep fetch order: the big picture is refused and the small one decoded.
        EXPECT_TRUE(done.size() == 2 && !done[0].ok && done[1].ok);
    };
    // Three views in turn: the server sees the big picture requested once, because later views
    // find it in the shared record, while the small picture is requested by each view.
    for (int views = 1; views <= 3; ++views) show();
    EXPECT_EQ(big_asked, 1) << "refused once, then known";
    EXPECT_EQ(small_asked, 3);
    // After forget(), the record is empty, so the fourth view requests the big picture again and
    // big_asked reaches 2.
    refused->forget();
    show();
    EXPECT_EQ(big_asked, 2) << "asked again after the refresh";
}

// The handler holds its request for up to 300 x 100 ms = 30 seconds unless released. The fetcher
// is destroyed 200 ms after starting the fetch, and the whole scope must end within 5 seconds, so
// destruction cannot wait for the stalled request.
TEST(PictureFetcher, AStalledPictureDoesNotHoldUpItsOwner)
{
    std::atomic<bool> release{false};
    plat::LoopbackServer<> server;
    server.server.Get("/stall.png", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        res.status = 404;
    });
    server.start();
    const auto begun = std::chrono::steady_clock::now();
    {
        Fetching fetching;
        fetching.fetcher.fetch(server.url("/stall.png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // take() returns at once with nothing rather than waiting for the stalled picture.
        EXPECT_TRUE(fetching.fetcher.take().empty());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    // Lets the stalled handler finish so the server can stop when it is destroyed.
    release = true;
}

}
