#pragma once
// The fixture of every end-to-end test: the real program on a user's desktop.
// Each test has a fresh profile, a loopback video site, a folder for its
// media, the program's debug log, the X display with a window manager on it
// (and a tray when the test asks), and the program once started; it sees and
// drives the main window as a user would and waits on what the program
// shows or logs, never on the clock. A failed test leaves the window's last
// frame as artifacts/e2e-<name>-failed.png and the whole debug log beside it
// (-failed.log).

#include "core/app/testing/Colours.h"
#include "core/app/testing/DebugLog.h"
#include "core/app/testing/Desktop.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/Places.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "core/app/testing/SiteMedia.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/fs/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app_testing {

using Point = Screen::Point;
using Size = Screen::Size;

// The site's standard channels, which a fresh profile lists in its site folder.
inline constexpr const char* standard_channels[] = {"most_popular", "most_viewed",    "recently_featured",
                                                    "most_discussed", "most_recent", "most_responded",
                                                    "top_favorites",  "top_rated"};
inline const std::string feeds_path = "/feeds/base/standardfeeds/";

// The COM modules the test was built with (STRIMO_MODULES, registered by
// STRIMO_REGSVR) in the profile's registry.
::testing::AssertionResult register_modules();

class EndToEnd : public ::testing::Test {
protected:
    // What the fixture readies before the test: the COM modules the test
    // was built with and feed settings that name the site, or nothing.
    enum class Ready { Site, Nothing };
    // name: the test's, in the names of its frames.
    explicit EndToEnd(std::string name, Ready ready = Ready::Site);

    void SetUp() final;
    // The test's own set-up after the fixture's (what the site serves, the
    // settings a user had): it runs unless the fixture's failed, and a
    // fatal failure in it ends the test.
    virtual void prepare() {}
    // A failed test's last frame and debug log; the program ends before the members go.
    void TearDown() override;

    // A system tray for the rest of the test (XEmbed, as trayer and the
    // desktop panels offer); false when none came up.
    bool start_tray();

    // The site serves a still made by ffmpeg at /media/thumb.jpg; false when ffmpeg failed.
    bool serve_thumbnail();
    // The site serves a clip made by ffmpeg at path (/media/<file>); its
    // bytes, empty when ffmpeg failed.
    std::string serve_clip(const std::string& path, const FlvClip& clip);
    // Every standard channel lists one item (one_clip_feed) with the
    // description, its clip made and served at path, the thumbnail served;
    // the clip's bytes, empty when ffmpeg failed.
    std::string serve_one_clip(const std::string& description, const FlvClip& clip,
                               const std::string& path = "/media/clip.flv");
    // Every standard channel serves the feed.
    void serve_on_every_channel(const std::string& feed);
    // Every standard channel lists the clips at these paths of the site, in
    // order, each with the thumbnail at thumbnail_path.
    void serve_clips(const std::vector<std::string>& paths, const std::string& thumbnail_path = "/media/thumb.jpg");

    // Starts the program and goes on at once (a message box may come first).
    void launch(std::vector<std::string> args = {}, Network network = Network::Shared);
    // Starts the program; its main window once shown as wide as the program
    // makes it (the update check's dialog comes and goes first), 0 when it
    // does not show within two minutes.
    Screen::WindowId start(std::vector<std::string> args = {}, Network network = Network::Shared);
    // The main window once shown (as start waits for it); 0 when it does not show within the limit.
    Screen::WindowId shown_window(std::chrono::milliseconds limit = std::chrono::minutes(2));
    Screen::WindowId window() { return screen.main_window(); }
    // The message box the program shows before its main window (titled by
    // its caption, smaller than the main window) once shown; 0 when none
    // shows within two minutes.
    Screen::WindowId message_box(const std::string& caption_start);
    // Alt+X on the main window ends the program with 0 within a minute.
    void quit();

    // The window's frame as artifacts/e2e-<name>-<step>.png (a message box's when given).
    void shot(const std::string& step);
    void shot(Screen::WindowId w, const std::string& step);

    // The main window's pixels of a rectangle, how many pass a test, whether any does.
    std::vector<std::uint32_t> pixels(Point at, Size size);
    int count(Point at, Size size, const Screen::PixelTest& test);
    bool any(Point at, Size size, const Screen::PixelTest& test) { return count(at, size, test) > 0; }
    // The pixel at a point passes the test.
    bool pixel_is(Point at, const Screen::PixelTest& test);
    bool at_rest(Point at, Size size);
    // The test picture's bars (cyan, magenta) stand still in the rectangle:
    // the window that shows the picture has arrived there. The picture
    // inside moves, its bars do not, so the place comes to rest where a
    // look at every pixel would wait for a still frame.
    bool picture_rests(Point at, Size size);
    // Clicks once, where the rectangle around the point has come to rest.
    void click_at_rest(Point at, Point rest, Size rest_size);
    // A click on the first row's star makes its item a favourite; once its
    // video is fetched a click on My Favorites opens the favourites' page.
    void star_the_first_row_and_open_the_favourites();
    // Types the text's characters (keys of the same names), one at a time.
    void type(const std::string& text);

    // The program's download folder holds a file of these bytes (named
    // title, with any extension, when a title is given).
    bool downloaded(const std::string& bytes, const std::string& title = {});
    // For a failure's message: how the program ended, or that it runs, and its debug log's end.
    std::string how_it_ended();

    feed_testing::FeedSite site;
    FreshProfile profile;
    plat::TempFolder media;
    DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<Tray> tray;
    std::optional<ProgramUnderTest> program;   // last: it ends before the site goes

private:
    std::string m_name;
    Ready m_ready;
};

}
