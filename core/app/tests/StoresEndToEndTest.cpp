// The program's own stores when something is wrong with them, on an X
// server that xvfb-run starts for the run, each tried as its user meets it:
// a feed database damaged three ways, a data folder that cannot be made, a
// damaged line in the settings hive, folder settings of a profile copied
// from another home, and a disk that fills up under a refresh. Each start
// tells the user in a message box, which the test sees and answers, and
// keeps what can be read. Frames: artifacts/e2e-stores-<case>-<n>-<step>.png.

#include "DamagedFile.h"
#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/feeddb/CppSQLite3DB.h"
#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "core/app/testing/SmallDisk.h"
#include "core/feedcontent/CGenerateDBInfo.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/base/Time.h"
#include "platform/base/Utf.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/registry/RegistryStore.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;
using Point = Screen::Point;
using Size = Screen::Size;
namespace fs = std::filesystem;

// Where the settings window's parts are in the 1024 x 768 main window.
constexpr Point settings_button{980, 756};
constexpr Point feeds_tab{69, 667};
constexpr Point item_number_field{455, 645};
constexpr Point apply_button{971, 722};

// Set by main: whether this process has mounts of its own, where a small
// file system may be mounted for a test (else why not).
std::string private_mounts_problem = "not tried";

int red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
int green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }
bool is_bright(std::uint32_t p) { return red(p) > 180 && green(p) > 180 && blue(p) > 180; }
bool is_accent(std::uint32_t p) { return red(p) > 140 && red(p) > green(p) + 50 && green(p) > blue(p) && blue(p) < 100; }
bool is_lit(std::uint32_t p) { return std::max({red(p), green(p), blue(p)}) > 40; }

std::string text_of(const std::string& path) { return plat::read_file(path).bytes; }

// A line about the clip, from the words of the site's titles.
std::string description_of(const std::string& title)
{
    static const char* const scenes[] = {"harbour seals at low tide", "a night train across the plain",
                                         "bread in a clay oven",      "a storm over the salt flats",
                                         "the lighthouse keeper's log", "snow on the tea terraces",
                                         "a street market at dawn",   "canal boats in winter"};
    return title + ": " + scenes[std::hash<std::string>{}(title) % std::size(scenes)] + ", among today's most watched.";
}

// The converted media address of a clip: the site's, with a long signature
// that takes address_size bytes (a row that large fills a page with a few).
std::string converted_address(const std::string& media_url, std::size_t address_size)
{
    std::string address = media_url + "?signature=";
    for (std::size_t i = std::hash<std::string>{}(media_url); address.size() < address_size; i = i * 6364136223846793005u + 1)
        address += "0123456789abcdef"[i >> 60];
    return address;
}

// A feed database as the program leaves it: the standard folders and
// channels, and items in one channel.
std::int64_t make_feed_database(const std::string& path, const std::string& channel_title,
                                const std::vector<feed_testing::FeedItem>& items, std::size_t address_size)
{
    CGenerateDBInfo content;
    EXPECT_EQ(content.Generate(path.c_str()), 0);
    content.Close();
    CRSSDBMgr db;
    EXPECT_EQ(db.Open(path.c_str()), 0);
    std::list<RSSData::tRSSChannel> channels;
    db.FindChannelsByTitle(channel_title, &channels);
    EXPECT_EQ(channels.size(), 1u) << channel_title;
    if (channels.empty())
        return 0;
    const RSSData::tRSSChannel& channel = channels.front();
    std::int64_t time = std::int64_t(plat::filetime_now());
    for (const feed_testing::FeedItem& feed_item : items) {
        RSSData::tRSSItem item;
        item.type = 3;
        item.folder_id = channel.folder_id();
        item.channel_id = channel.id;
        item.title = feed_item.title;
        item.link = feed_item.link;
        item.original_media_url = feed_item.media_url;
        item.convert_media_url = converted_address(feed_item.media_url, address_size);
        item.display_description = description_of(feed_item.title);
        item.create_time = item.modify_time = time++;
        EXPECT_EQ(db.InsertItem(&item), 0);
    }
    db.Close();
    return channel.id;
}

class StoresEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
    }
    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms))
            if (Screen::WindowId w = screen.main_window())
                screen.save(w, app_testing::artifact_path("e2e-stores-failed.png"));
    }

    void start() { program.emplace(std::vector<std::string>{}, profile / "err.txt"); }
    // The message box the program shows before its window: a window with the
    // caption, smaller than the main window.
    Screen::WindowId message_box(const std::string& caption_start)
    {
        Screen::WindowId found = 0;
        wait_until([&] {
            for (Screen::WindowId w : screen.windows_titled(caption_start))
                if (screen.size(w).width < 1000)
                    return (found = w) != 0;
            return false;
        }, 120s);
        return found;
    }
    // Seen (saved as a frame, its text in the debug log), then answered with Enter.
    void answer(Screen::WindowId box, const std::string& shot_name, const std::string& says)
    {
        ASSERT_TRUE(wait_until([&] { return screen.at_rest(box, {0, 0}, screen.size(box)); }, 20s));
        EXPECT_TRUE(screen.save(box, app_testing::artifact_path("e2e-stores-" + shot_name + ".png")));
        EXPECT_TRUE(wait_until([&] { return logged("start-up: told the user: " + says); }, 10s))
            << "the message says: " << says << "\n" << how_it_ended();
        screen.press(box, {XK_Return});
        EXPECT_TRUE(wait_until([&] { return !screen.viewable(box); }, 20s)) << "Enter answers the message";
    }
    Screen::WindowId main_window()
    {
        Screen::WindowId w = 0;
        wait_until([&] { return screen.viewable(w = screen.main_window()) && screen.size(w).width >= 1024; }, 120s);
        return screen.viewable(w) ? w : 0;
    }
    void quit(Screen::WindowId w)
    {
        screen.press(w, {XK_Alt_L, XK_x});
        EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
    }
    template <class Test>
    int pixels(Screen::WindowId w, Point at, Size size, Test test)
    {
        const auto all = screen.pixels(w, at, size);
        return int(std::count_if(all.begin(), all.end(), test));
    }
    bool logged(const std::string& fragment) { return debug_log.holds(fragment); }
    std::string how_it_ended() { return app_testing::how_it_ended(program, profile / "err.txt", debug_log); }
    std::string database() const { return profile.data_folder() + "/Rss.db"; }
    int count(const std::string& sql)
    {
        CppSQLite3DB db;
        db.open(database().c_str());
        return db.execScalar(sql.c_str());
    }

    FreshProfile profile;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;
};

// Damaged as the issue found it: each start says so and names the file, the
// damaged file stays beside the new one byte for byte, and the items on the
// pages the damage spared are in the list.
TEST_F(StoresEndToEnd, ADamagedFeedDatabaseIsSaidKeptAndWorkedAround)
{
    plat::TempFolder made;
    const std::string sound = made / "Rss.db";
    make_feed_database(sound, "popular", feed_testing::numbered_items(400), 100);
    const std::vector<feeddb_test::PageUse> pages = feeddb_test::page_map(sound);
    const struct {
        const char* name;
        feeddb_test::Damage damage;
    } cases[] = {
        {"truncated", feeddb_test::Damage::TruncatedToHalf},
        {"garbage", feeddb_test::Damage::GarbageOverMiddle},
        {"leaves", feeddb_test::Damage::TwoItemLeaves},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(profile.data_folder());
        fs::create_directories(profile.data_folder());
        fs::copy_file(sound, database());
        const std::vector<std::uint32_t> hit = feeddb_test::damage(database(), c.damage);
        const std::string damaged = text_of(database());
        const int spared = feeddb_test::rows_spared(pages, "rssitem", hit);
        ASSERT_GT(spared, 0);
        ASSERT_LT(spared, 400);

        start();
        const Screen::WindowId box = message_box("Strimo");
        ASSERT_NE(box, 0u) << "the damage is told; " << how_it_ended();
        answer(box, std::string("db-") + c.name + "-1-message", "Strimo: The feed database \"" + database() +
                                                                   "\" is damaged");
        const Screen::WindowId w = main_window();
        ASSERT_NE(w, 0u) << how_it_ended();
        EXPECT_TRUE(wait_until([&] { return pixels(w, {205, 30}, {615, 190}, is_lit) > 5000; }, 30s))
            << "the first rows show; " << how_it_ended();
        ASSERT_TRUE(wait_until([&] { return screen.at_rest(w, {0, 0}, {1024, 768}); }, 30s));
        EXPECT_TRUE(screen.save(w, app_testing::artifact_path(std::string("e2e-stores-db-") + c.name + "-2-list.png")));
        quit(w);

        EXPECT_EQ(count("select count(*) from rssitem"), spared) << "every item the damage spared is there";
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(profile.data_folder()))
            if (entry.path().filename().string().starts_with("Rss.db.damaged-"))
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(text_of(kept[0]) == damaged) << "the damaged file is kept as it was";
        EXPECT_TRUE(logged("is kept, as it was, as \"" + kept[0].string() + "\"")) << "the message names where";
    }
}

// A data folder that cannot be made ends the start with a message naming it
// and why, before anything is opened or made; nothing lands in the folder
// the program was started from.
TEST_F(StoresEndToEnd, ADataFolderThatCannotBeMadeEndsTheStartWithAMessage)
{
    std::ofstream(profile / "data") << "a file where the data folder should be";
    plat::TempFolder started_in;
    const std::string exe = fs::absolute(app_testing::program_path()).string();
    plat::ScopedEnvironment program_named("STRIMO_EXE", exe.c_str());
    const fs::path was = fs::current_path();
    fs::current_path(started_in.path());
    start();
    fs::current_path(was);
    const Screen::WindowId box = message_box("Build   Directory");
    ASSERT_NE(box, 0u) << "the folder is told; " << how_it_ended();
    answer(box, "folder-1-message", "Build   Directory" + (profile / "data") + "   Fail!: Strimo cannot make \"" +
                                        (profile / "data") + "\" (Not a directory)");
    EXPECT_EQ(program->wait(60s), 1) << how_it_ended();
    EXPECT_TRUE(fs::is_empty(started_in.path())) << "nothing relative to the current folder";
    for (const auto& entry : fs::recursive_directory_iterator(profile.home()))
        EXPECT_NE(entry.path().filename(), "Rss.db") << entry.path();
}

// One damaged line between good values: the values around it are read (the
// settings window shows them and writes them back), a setting changed there
// is kept, and the line goes, as it stood, to the hive's side file.
TEST_F(StoresEndToEnd, ADamagedSettingsLineCostsOnlyThatLine)
{
    FreshProfile::set_value(u"RetrieveRSSTime", 30);
    FreshProfile::set_value(u"RSSItemNumber", 120);
    const plat::RegistryStore hive = plat::RegistryStore::open_default(plat::Hive::CurrentUser);
    const std::string bad_line = "\"EnablePrefetch\"=dword:0000\x01\x7f garbage from a crash";
    std::string text = text_of(hive.file().string());
    const auto after_first = text.find('\n', text.find("\"RetrieveRSSTime\""));
    ASSERT_NE(after_first, std::string::npos) << text;
    text.insert(after_first + 1, bad_line + "\n");
    ASSERT_EQ(plat::write_file_atomic(hive.file().string(), text), 0);

    start();
    const Screen::WindowId box = message_box("Strimo");
    ASSERT_NE(box, 0u) << "the line is told; " << how_it_ended();
    answer(box, "hive-1-message", "Strimo: Line ");
    const Screen::WindowId w = main_window();
    ASSERT_NE(w, 0u) << how_it_ended();
    // A click given while the window is still laying itself out is lost.
    ASSERT_TRUE(wait_until([&] { return screen.at_rest(w, {0, 0}, {1024, 768}); }, 30s));

    screen.click(w, settings_button);
    ASSERT_TRUE(wait_until([&] {
        return screen.at_rest(w, {0, 600}, {1024, 168}) && pixels(w, {27, 640}, {132, 14}, is_accent) > 200;
    }, 30s)) << "the settings window slides in";
    screen.click(w, feeds_tab);
    // The feeds tab is known by its own highlight: the general page's texts are bright there too.
    ASSERT_TRUE(wait_until([&] {
        return pixels(w, {27, 660}, {132, 14}, is_accent) > 200 && pixels(w, {405, 638}, {56, 14}, is_bright) > 300;
    }, 10s)) << "the feeds tab shows its field";
    // The field shows the 120 stored after the damaged line: its last digit becomes 5.
    screen.click(w, item_number_field);
    screen.press(w, {XK_End});
    screen.press(w, {XK_BackSpace});
    screen.press(w, {XK_5});
    // The field's caret blinks: its typed digits rest over a tenth of a second.
    ASSERT_TRUE(wait_until([&] { return screen.at_rest(w, {400, 637}, {70, 18}, 100ms); }, 10s));
    EXPECT_TRUE(screen.save(w, app_testing::artifact_path("e2e-stores-hive-2-settings.png")));
    screen.click(w, apply_button);
    EXPECT_TRUE(wait_until([&] { return FreshProfile::value(u"RSSItemNumber") == 125u; }, 20s))
        << "the value after the damaged line was read, and the change is kept; " << how_it_ended();
    EXPECT_EQ(FreshProfile::value(u"RetrieveRSSTime"), 30u) << "the value before the damaged line was read";
    quit(w);

    EXPECT_EQ(text_of(hive.file().string()).find("garbage"), std::string::npos);
    EXPECT_NE(text_of(hive.damaged_file().string()).find("\n" + bad_line + "\n"), std::string::npos)
        << "the line is kept as it stood";
}

// A profile copied from another home names folders that are not there: one
// is made, the other cannot be and the default takes its place; the user is
// told which, and the settings keep what is used.
TEST_F(StoresEndToEnd, FolderSettingsOfAnotherHomeAreMadeOrReplacedAndTold)
{
    plat::TempFolder other_home;
    std::ofstream(other_home / "Videos") << "a file, not a folder";
    const std::string cache = other_home / ".local/share/Corvalen/Strimo/ContentCache/";
    const std::string downloads = other_home / "Videos/MyDownload";
    FreshProfile::set_text(u"ContentCacheFolder", plat::utf8_to_utf16(cache));
    FreshProfile::set_text(u"DownloadFolder", plat::utf8_to_utf16(downloads));

    start();
    const Screen::WindowId box = message_box("Strimo");
    ASSERT_NE(box, 0u) << "the folders are told; " << how_it_ended();
    answer(box, "folders-1-message", "Strimo: The content cache folder \"" + cache + "\" was not there; Strimo made it.");
    EXPECT_TRUE(logged("The download folder \"" + downloads + "\" cannot be used here (" + (other_home / "Videos/") +
                       ": Not a directory). Strimo uses \"" + profile.data_folder() + "/MyDownload\" instead."));
    const Screen::WindowId w = main_window();
    ASSERT_NE(w, 0u) << how_it_ended();
    quit(w);

    EXPECT_TRUE(fs::is_directory(cache));
    EXPECT_EQ(FreshProfile::text(u"ContentCacheFolder"), plat::utf8_to_utf16(cache));
    EXPECT_EQ(FreshProfile::text(u"DownloadFolder"), plat::utf8_to_utf16(profile.data_folder() + "/MyDownload"));
}

// A refresh whose writes fail for lack of room is not counted as done: the
// channel stays due, the debug log says why, and the next start fetches it
// and stores it. The items already there stay readable.
TEST_F(StoresEndToEnd, ARefreshThatCouldNotBeStoredIsNotCountedAsDone)
{
    if (!private_mounts_problem.empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << private_mounts_problem;
    app_testing::SmallDisk disk(profile / "data", "1m");
    if (!disk.problem().empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << disk.problem();
    feed_testing::FeedSite site;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE}));
    ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
    FreshProfile::set_value(u"EnablePrefetch", 0);
    fs::create_directories(profile.data_folder());
    // Every channel is fresh but the one the window opens on, whose items the site serves again.
    const std::vector<feed_testing::FeedItem> items = feed_testing::numbered_items(40);
    const std::int64_t channel = make_feed_database(database(), "popular", items, 1000);
    ASSERT_NE(channel, 0);
    {
        CppSQLite3DB db;
        db.open(database().c_str());
        const std::string now = std::to_string(plat::filetime_now());
        ASSERT_EQ(db.execDML(("UPDATE rsschannel SET last_update_time = " + now + " WHERE id != " +
                              std::to_string(channel) + ";").c_str()), 0);
    }
    const std::string path = "/feeds/base/standardfeeds/most_popular";
    site.serve(path, feed_testing::feed_xml(items));
    const std::string fetched = "select last_update_time > 0 from rsschannel where id = " + std::to_string(channel);

    // No room for the refresh's transaction, room for a statement or two.
    ASSERT_TRUE(disk.fill_but(20 * 1024));
    start();
    Screen::WindowId w = main_window();
    ASSERT_NE(w, 0u) << how_it_ended();
    ASSERT_TRUE(site.wait_for_request(path));
    EXPECT_TRUE(wait_until([&] { return logged("feed updater: channel " + std::to_string(channel) + " (" +
                                               site.url(path) + "?"); }, 60s))
        << "the log says why the refresh was not stored; " << how_it_ended();
    EXPECT_TRUE(logged("was not stored: SQLITE_FULL"));
    EXPECT_EQ(count(fetched), 0) << "the channel stays due";
    EXPECT_EQ(count("select count(*) from rssitem where channel_id = " + std::to_string(channel)), 40);
    EXPECT_TRUE(wait_until([&] { return pixels(w, {205, 30}, {615, 190}, is_lit) > 5000; }, 30s))
        << "the items stored before show";
    EXPECT_TRUE(screen.save(w, app_testing::artifact_path("e2e-stores-disk-1-full.png")));
    quit(w);

    // With room again the next start fetches the channel, and its new item is stored.
    disk.empty();
    site.serve(path, feed_testing::feed_xml(feed_testing::numbered_items(41)));
    start();
    w = main_window();
    ASSERT_NE(w, 0u) << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return count(fetched) == 1; }, 60s)) << how_it_ended();
    EXPECT_EQ(count("select count(*) from rssitem where channel_id = " + std::to_string(channel)), 41);
    quit(w);
}

}

// Mounts made by a test stay in this process (and the program it starts):
// the process takes a mount namespace of its own before any thread starts.
int main(int argc, char** argv)
{
    private_mounts_problem = app_testing::enter_private_mounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
