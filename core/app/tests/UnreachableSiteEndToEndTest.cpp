// A new user whose video site cannot be reached, end to end, on an X server
// that xvfb-run starts for the run: the feed host names a port on 127.0.0.1
// that a socket holds without listening, so every fetch is refused. The start page
// says the site cannot be reached (not that the channel has no new clips);
// once the site answers, opening the channel again shows its clips. A
// frame after each step is saved as artifacts/e2e-unreachable-<n>-<step>.png.

#include "components/common/feeddb/CppSQLite3DB.h"
#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;
using Point = Screen::Point;
using Size = Screen::Size;

const std::string feeds_path = "/feeds/base/standardfeeds/";
const std::vector<feed_testing::FeedItem> popular_items{
    {"Lighthouse keepers at work", "http://www.example.com/watch?v=1", ""},
    {"Snow on the tea terraces", "http://www.example.com/watch?v=2", ""},
    {"Street market at dawn", "http://www.example.com/watch?v=3", ""},
};
const char* const site_channels[] = {"most_popular", "most_viewed", "recently_featured", "most_discussed",
                                     "most_recent", "most_responded", "top_favorites", "top_rated"};

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Point popular_node{73, 161};
constexpr Point list_origin{205, 30};
constexpr Size list_size{615, 660};
// The warning page's line, centred in the list area: its icon, then its text up to its OK button.
constexpr Point warning_icon{215, 350};
constexpr Size warning_icon_size{25, 60};
constexpr Point warning_text{240, 350};
constexpr Size warning_text_size{510, 60};

int red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
int green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }
bool is_bright(std::uint32_t p) { return red(p) > 180 && green(p) > 180 && blue(p) > 180; }
// The warning's text: light grey.
bool is_text(std::uint32_t p) { return std::min({red(p), green(p), blue(p)}) > 120; }
// The warning icon: the skin's orange red.
bool is_warning_icon(std::uint32_t p) { return red(p) > 180 && green(p) > 90 && green(p) < 130 && blue(p) < 100; }

// A port of 127.0.0.1 held by a socket that does not listen: connections to it are refused.
class ClosedPort {
public:
    ClosedPort()
    {
        // Not handed to the program: its copy would keep the port from the site.
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~ClosedPort() { release(); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    // Lets the port go, for the site to take it.
    void release()
    {
        if (m_socket >= 0) ::close(m_socket);
        m_socket = -1;
    }

    int port = 0;

private:
    int m_socket = -1;
};

// The video site, once it answers, on the port it was refused at.
class Site {
public:
    Site()
    {
        const std::string popular = feed_testing::feed_xml(popular_items), empty = feed_testing::feed_xml({});
        for (const char* channel : site_channels) {
            const std::string body = std::string(channel) == "most_popular" ? popular : empty;
            m_server.Get(feeds_path + channel, [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "application/rss+xml");
            });
        }
    }
    ~Site()
    {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
    bool start(int port)
    {
        if (!m_server.bind_to_port("127.0.0.1", port)) return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        return true;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
};

class UnreachableSiteEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                           FILTERS_MODULE, QUANDREL_MODULE}));
        ASSERT_GT(closed.port, 0);
        ASSERT_TRUE(feed_testing::set_feed_settings("127.0.0.1:" + std::to_string(closed.port), std::nullopt));
    }

    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms))
            screen.save(window(), app_testing::artifact_path("e2e-unreachable-failed.png"));
    }

    bool start()
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        return wait_until([&] {
            const Screen::WindowId w = screen.main_window();
            return screen.viewable(w) && screen.size(w).width >= 1024;
        }, 120s);
    }
    Screen::WindowId window() { return screen.main_window(); }
    void shot(const std::string& name)
    {
        EXPECT_TRUE(screen.save(window(), app_testing::artifact_path("e2e-unreachable-" + name + ".png"))) << name;
    }
    template <class Test>
    int pixels(Point at, Size size, Test test)
    {
        const auto all = screen.pixels(window(), at, size);
        return int(std::count_if(all.begin(), all.end(), test));
    }
    bool settled(Point at, Size size) { return screen.at_rest(window(), at, size); }
    // The inked columns of the warning's text; 0 while no warning stands in the list area.
    int warning_text_width()
    {
        if (pixels(warning_icon, warning_icon_size, is_warning_icon) < 20) return 0;
        return screen.columns(window(), warning_text, warning_text_size, is_text);
    }
    int count(const std::string& sql)
    {
        CppSQLite3DB db;
        db.open((profile.data_folder() + "/Rss.db").c_str());
        return db.execScalar(sql.c_str());
    }
    std::string how_it_ended() { return app_testing::how_it_ended(program, profile / "err.txt", debug_log); }

    ClosedPort closed;
    Site site;
    FreshProfile profile;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

TEST_F(UnreachableSiteEndToEnd, ThePageSaysTheSiteCannotBeReachedAndItsClipsComeWhenItIs)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_until([&] { return pixels({32, 131}, {85, 12}, is_bright) > 20; }, 60s)) << "the tree is drawn";
    // The start page's fetch is refused: a warning stands where the list would be.
    ASSERT_TRUE(wait_until([&] {
        return warning_text_width() > 0 && settled(list_origin, list_size) && settled({0, 25}, {180, 380});
    }, 60s)) << how_it_ended();
    shot("1-unreachable");
    // "There are currently no new clips of this channel." inks about 170
    // columns, the unreachable site's longer text about 290.
    EXPECT_GT(warning_text_width(), 230) << "the page says the site cannot be reached, not that it has no clips";
    EXPECT_EQ(count("select count(*) from rssitem"), 0);

    // The site is back: the channel, opened again, fetches and shows its clips.
    closed.release();
    ASSERT_TRUE(site.start(closed.port));
    ASSERT_TRUE(wait_until([&] { return settled({0, 25}, {180, 380}); }, 20s));
    screen.click(window(), popular_node);
    ASSERT_TRUE(wait_until([&] { return count("select count(*) from rssitem") == 3; }, 60s)) << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 3 rows"); }, 20s))
        << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return warning_text_width() == 0 && settled(list_origin, list_size); }, 20s))
        << "the warning is gone";
    shot("2-back");

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
