// A new user whose video site cannot be reached, end to end, on the fixture's
// desktop (Xvfb and openbox): the feed host names a port on 127.0.0.1
// that a socket holds without listening, so every fetch is refused. The start page
// says the site cannot be reached (not that the channel has no new clips);
// once the site answers, opening the channel again shows its clips. A
// frame after each step is saved as artifacts/e2e-unreachable-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"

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
using namespace app_testing;

const std::vector<feed_testing::FeedItem> popular_items{
    {"Lighthouse keepers at work", "http://www.example.com/watch?v=1", ""},
    {"Snow on the tea terraces", "http://www.example.com/watch?v=2", ""},
    {"Street market at dawn", "http://www.example.com/watch?v=3", ""},
};

// Where things are in the 1024 x 768 main window of a fresh profile.
// The warning page's line, centred in the list area: its icon, then its text up to its OK button.
constexpr Point warning_line_icon{215, 350};
constexpr Size warning_line_icon_size{25, 60};
constexpr Point warning_text{240, 350};
constexpr Size warning_text_size{510, 60};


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
class LateSite {
public:
    LateSite()
    {
        const std::string popular = feed_testing::feed_xml(popular_items), empty = feed_testing::feed_xml({});
        for (const char* channel : standard_channels) {
            const std::string body = std::string(channel) == "most_popular" ? popular : empty;
            m_server.Get(feeds_path + channel, [body](const httplib::Request&, httplib::Response& response) {
                response.set_content(body, "application/rss+xml");
            });
        }
    }
    ~LateSite()
    {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    LateSite(const LateSite&) = delete;
    LateSite& operator=(const LateSite&) = delete;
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

class UnreachableSiteEndToEnd : public EndToEnd {
protected:
    UnreachableSiteEndToEnd() : EndToEnd("unreachable", Ready::Nothing) {}

    void prepare() override
    {
        ASSERT_TRUE(register_modules());
        ASSERT_GT(closed.port, 0);
        ASSERT_TRUE(feed_testing::set_feed_settings("127.0.0.1:" + std::to_string(closed.port), std::nullopt));
    }

    // The inked columns of the warning's text; 0 while no warning stands in the list area.
    int warning_text_width()
    {
        if (count(warning_line_icon, warning_line_icon_size, colour::warning_red) < 20) return 0;
        return screen.columns(window(), warning_text, warning_text_size, colour::pale);
    }

    ClosedPort closed;
    LateSite late_site;
};

TEST_F(UnreachableSiteEndToEnd, ThePageSaysTheSiteCannotBeReachedAndItsClipsComeWhenItIs)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({32, 131}, {85, 12}, colour::bright) > 20; }, 60s)) << "the tree is drawn";
    // The start page's fetch is refused: a warning stands where the list would be.
    ASSERT_TRUE(wait_until([&] {
        return warning_text_width() > 0 && at_rest(list_area, list_area_size) && at_rest({0, 25}, {180, 380});
    }, 60s)) << how_it_ended();
    shot("1-unreachable");
    // "There are currently no new clips of this channel." inks about 170
    // columns, the unreachable site's longer text about 290.
    EXPECT_GT(warning_text_width(), 230) << "the page says the site cannot be reached, not that it has no clips";
    EXPECT_EQ(profile.number("select count(*) from rssitem"), 0);

    // The site is back: the channel, opened again, fetches and shows its clips.
    closed.release();
    ASSERT_TRUE(late_site.start(closed.port));
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 25}, {180, 380}); }, 20s));
    screen.click(window(), popular_node);
    ASSERT_TRUE(wait_until([&] { return profile.number("select count(*) from rssitem") == 3; }, 60s)) << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 3 rows"); }, 20s))
        << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return warning_text_width() == 0 && at_rest(list_area, list_area_size); }, 20s))
        << "the warning is gone";
    shot("2-back");

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
