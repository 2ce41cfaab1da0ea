/*
 * Runs the feed controller (UI::uiLogic) against test doubles and checks what it does, case by
 * case from tables. The Controller fixture builds each part the controller asks for in
 * uiLogicParts: downloader, prefetch manager, updater, play logic, feed window, main-window poster
 * and program starter. Every call into these parts becomes a text line in Handlers, or a record on
 * OstrelDouble, PrefetchDouble or UpdaterArgs. A test builds a controller, calls Init, then posts
 * commands, fires events or calls hooks. It compares the lines gathered by handlers.settle or
 * handlers.take with the expected ones. The last three tests call free helpers for edge cursors,
 * drag thresholds and thumbnail names without any controller.
 */
#include "components/common/regutil/ProgramKey.h"
#include "core/controller/LogicCommand.h"
#include "core/controller/uiLogic.h"

#include "components/common/feeddb/IDataActionListener.h"
#include "components/common/regutil/CUTILregEx.h"
#include "core/search/CSearchLauncher.h"
#include "core/updater/CRSSUpdater.h"
#include "core/controller/tests/CallLog.h"
#include "core/controller/tests/FeedWorld.h"
#include "outside/ostrel/testing/RefusingOstrel.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/window/Cursor.h"
#include "platform/window/Window.h"
#include "toolkit/widgets/MouseEventArgs.h"
#include "platform/registry/testing/TemporaryRegistry.h"
#include "prefetch/IPrefechManager.h"
#include "toolkit/widgets/EventSet.h"
#include "toolkit/widgets/WidgetRegistry.h"
#include "toolkit/widgets/widget.h"

#include "platform/base/DebugLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes down every call of the feed window and the play logic as a line;
// the feed view's state is the test's.
class Handlers final : public UI::uiLogicFeedWindow, public CallLog {
public:
    // Each override appends one line naming the call and its argument. The tables below compare
    // these strings exactly, so changing a format here changes every expectation that holds it.
    void OnChannelUpdated(std::int64_t channel) override { add("updated " + std::to_string(channel)); }
    // A null request is the tests' marker that the commands before it ran.
    void ShowSearchResult(std::unique_ptr<SearchRequest> request) override { add(request ? "search" : "sync"); }
    void OnChannelAdded(std::int64_t channel) override { add("added " + std::to_string(channel)); }
    void OnChannelDeleted(std::int64_t channel) override { add("deleted " + std::to_string(channel)); }
    // A null sender gives "node " with an empty name.
    void OnTreeNodeClicked(UI::EventArgs& e) override { add("node " + (e.sender ? e.sender->GetName() : "")); }
    // Reads the atomic field below, so a test can change the shown channel between commands
    // without touching the controller.
    std::int64_t ShownChannel() override { return shown; }
    bool ItemListHidden() override { return list_hidden; }
    // list() and the m_list changed in OpenPage are inherited; set_list fills them and OpenPage
    // moves their page.
    UI::FeedListState ShownList() override { return list(); }
    bool AllowsAllItems() override { return false; }
    // Ten buttons a group: the page tests expect page 23's group to start at 20.
    int PageButtonsPerGroup() override { return 10; }
    // Logs the list kind and page, then stores the page under m_lock, so a later ShownList reports
    // the page just opened. Returning true tells the controller that the page opened.
    bool OpenPage(const UI::FeedListState& l, int page) override
    {
        add("page " + std::to_string(l.kind) + " " + std::to_string(page));
        std::scoped_lock hold(m_lock);
        m_list.page = page;
        return true;
    }
    // The item list stays empty, and setting it drops what is given.
    std::vector<RSSData::tRSSItem> TreeNodeItems() override { return {}; }
    void SetTreeNodeItems(std::vector<RSSData::tRSSItem>) override {}
    void SetPageCount(int pages) override { add("pages " + std::to_string(pages)); }
    void SelectPageButton(int page) override { add("button " + std::to_string(page)); }
    void ClearView() override { add("clear"); }
    void ShowWarningPage(int page) override { add("warning " + std::to_string(page)); }
    void RefreshItem(const RSSData::tRSSItem& item) override { add("refresh " + item.title); }
    // The comma operator logs first and then yields true, so the controller sees a step back that
    // worked.
    bool OpenPreviousNode() override { return add("back"), true; }
    void DropChannelNode(std::int64_t channel) override { add("drop " + std::to_string(channel)); }
    void HideSearchTips() override { add("tips"); }

    // Hands over every line recorded since the previous take by swapping with an empty vector
    // under the lock; lines added afterwards start a fresh list. The tests use it where the lines
    // must already be there when the call returns.
    std::vector<std::string> take()
    {
        std::scoped_lock hold(m_lock);
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }
    // Once set, every line waits 2 ms before it is recorded, keeping the controller's thread busy
    // longer while other threads post. Nothing here unsets it.
    void set_slow() { m_slow = true; }

    // Hides CallLog::add, so the overrides above and the play-logic double all pass through the
    // optional delay.
    void add(std::string line)
    {
        if (m_slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        CallLog::add(std::move(line));
    }

    // The channel the feed view reports as shown; -1 is not any channel id the tests post or
    // update.
    std::atomic<std::int64_t> shown{-1};
    std::atomic<bool> list_hidden{true};

private:
    // Atomic because add reads it on whichever thread records a line.
    std::atomic<bool> m_slow{false};
};

// The play logic of files and feed items; its calls go to the handlers' lines.
class PlayLogicDouble final : public UI::uiLogicFilePlayBase {
public:
    // delivery: what the engine's thread does while the controller is released.
    PlayLogicDouble(Handlers& log, const std::function<void()>& delivery) : m_log(log), m_delivery(delivery) {}
    // No event names or engine controller are needed; the overrides below only log.
    void InitEventNames() override {}
    void CreateController() override {}
    // Logs "release" first, then runs the fixture's release_delivery if one is set. This lets a
    // test act while the controller is in the middle of closing its engine.
    void ReleaseController() override
    {
        m_log.add("release");
        if (m_delivery)
            m_delivery();
    }
    void Stop() override { m_log.add("stop"); }
    void Pause() override { m_log.add("pause"); }
    void Play() override { m_log.add("play"); }
    void Replay() override { m_log.add("replay"); }
    // Logged calls that return true make the controller treat each step as done.
    bool StopPlay() override { return m_log.add("stop play"), true; }
    void StopAndClear() override { m_log.add("stop and clear"); }
    bool Resume() override { return m_log.add("resume"), true; }
    bool Restart() override { return m_log.add("restart"), true; }
    void Spare11() override {}
    void Spare12() override {}
    void SetVolume(int percent) override { m_log.add("volume " + std::to_string(percent)); }
    // Reports 0 whatever was set; the tests read the controller's own GetVolume instead.
    int GetVolume() override { return 0; }
    void Seek(LONGLONG position) override { m_log.add("seek " + std::to_string(position)); }
    LONG OnEvent(void*, LONG, LONG, intptr_t) override { return 0; }
    // Narrows each UTF-16 unit to one char; the tests pass only ASCII paths, so "file /tmp/a
    // b.mp4" reads as typed.
    bool PlayFile(const std::u16string& path) override
    {
        return m_log.add("file " + std::string(path.begin(), path.end())), true;
    }
    bool OpenFile() override { return m_log.add("open file"), true; }
    // Logs the item's title; the repeat case expects "item " because the item it replays has an
    // empty title.
    bool PlayVideoItem(const RSSData::tRSSItem& item) override { return m_log.add("item " + item.title), true; }

private:
    Handlers& m_log;
    // A reference to the fixture's std::function rather than a copy. A test can assign
    // release_delivery after the play logic exists and still have it run, so the fixture must
    // outlive this double.
    const std::function<void()>& m_delivery;
};

// What the controller asked of its download manager.
class OstrelDouble final : public ostrel_test::RefusingOstrel {
public:
    // Records the download folder and reports success; the second argument is ignored.
    BOOL Init(const char* folder, LONG) override { return this->folder = folder, TRUE; }
    void SetMultiSource(BOOL on) override { multi = on; }

    std::string folder;
    // Stays empty until SetMultiSource runs, so a test can tell "never set" from FALSE.
    std::optional<BOOL> multi;
    // Set by the fixture's release_downloader, not by the downloader itself.
    bool released = false;
};

// Records each prefetch call as a space-terminated token in calls, in order. A test can then
// compare the manager's whole life, from init to release, as one string.
class PrefetchDouble final : public IPrefechManager {
public:
    bool Init(IOstrel* downloader, CRSSDBMgr* database, const char* images) override
    {
        // Names which pointers were null and appends the image folder as given.
        calls += "init(" + std::string(downloader ? "ostrel" : "null") + "," + (database ? "db" : "null") + "," +
                 images + ") ";
        return true;
    }
    bool Uninit() override { return calls += "uninit ", true; }
    LONG Resume() override { return calls += "resume ", 0; }
    LONG Pause() override { return calls += "pause ", 0; }
    // The wake, state and thread entries return 0 and are not recorded.
    LONG Wake(LONG, LONG) override { return 0; }
    LONG Wake() override { return 0; }
    LONG IsRunning() override { return 0; }
    void SetFavouritesFlag(bool on) override { calls += on ? "favourites(1) " : "favourites(0) "; }
    DWORD WorkerThread() override { return 0; }

    std::string calls;
};

// What the controller passed to create_updater. asked tells whether create_updater was called at
// all; it stays false when the feed database cannot be opened.
struct UpdaterArgs {
    std::uint32_t seconds = 0;
    std::int32_t items = 0;
    bool asked = false;
};

// Gives each test fresh doubles, a temporary registry and a temporary folder, plus a parts()
// builder wired to them.
class Controller : public ::testing::Test {
protected:
    // Subscribes the controller to the global UI events before each test; the global-event test
    // fires them through UI::GlobalEventSet.
    void SetUp() override { UI::uiLogic::SubscribeEvents(); }

    // The downloader and prefetch factories hand out the fixture's own doubles, and their release
    // hooks only mark them. The doubles therefore outlive the controller and can be inspected
    // after it is destroyed.
    UI::uiLogicParts parts(bool with_updater = false)
    {
        UI::uiLogicParts p;
        p.create_downloader = [this] { return &ostrel; };
        p.release_downloader = [this](IOstrel*) { ostrel.released = true; };
        p.create_prefetch = [this] { return &prefetch; };
        p.release_prefetch = [this](IPrefechManager*) { prefetch.calls += "release"; };
        // Records the arguments on every call. Only with_updater builds a real CRSSUpdater over a
        // cache folder; every other test runs with no updater.
        p.create_updater = [this, with_updater](CRSSDBMgr& db, IOstrel* o, std::uint32_t seconds, std::int32_t items) {
            updater = {seconds, items, true};
            return with_updater ? std::make_unique<CRSSUpdater>(db, o, seconds, items, folder / "cache", 1024,
                                                                std::vector<std::string>{})
                                : nullptr;
        };
        p.download_folder = folder / "downloads";
        // Ends in a slash; the unopenable-database test places its Rss.db folder directly inside
        // this folder.
        p.database_folder = folder.path() + "/";
        p.image_folder = folder / "Image";
        p.feed_window = &handlers;
        // Each play logic logs into handlers and shares the fixture's release_delivery by
        // reference.
        p.create_file_play = [this] { return std::make_unique<PlayLogicDouble>(handlers, release_delivery); };
        // The play-logic kind's notice to the builder says nothing these tests look at.
        p.post_to_main = [this](UINT message, WPARAM w, LPARAM) {
            // Other messages are logged as "main <message> <wparam>"; the lparam is dropped.
            if (message != 17414)
                handlers.add("main " + std::to_string(message) + " " + std::to_string(w));
        };
        // Logs the command line as "run" plus each argument. When opener_fails is set, it then
        // reports failure through the callback, as the failed-opener test needs.
        p.start_program = [this](const std::vector<std::string>& args, const std::function<void()>& failed) {
            std::string line = "run";
            for (const auto& a : args) line += " " + a;
            handlers.add(line);
            if (opener_fails)
                failed();
        };
        // Only compared as text in the expected "run xdg-open" line.
        p.members_page = "http://127.0.0.1:9/members";
        return p;
    }

    // Writes one DWORD value under ProgramKey in HKEY_CURRENT_USER, opened for reading and
    // writing; Init reads these values.
    static void set_value(const char16_t* name, DWORD value)
    {
        CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_READ | KEY_WRITE).SetDWORD(name, value);
    }

    // Declared first, so it is built before the members below and destroyed after them.
    plat::TemporaryRegistry registry;
    plat::TempFolder folder;
    Handlers handlers;
    bool opener_fails = false;   // the desktop's opener cannot start or ends with an error
    std::function<void()> release_delivery;   // runs inside the play logic's ReleaseController
    OstrelDouble ostrel;
    PrefetchDouble prefetch;
    UpdaterArgs updater;
};

// The play logic exists once something played.
void play_a_file(UI::uiLogic& controller)
{
    // The quotes are needed, because only a path in double quotes plays. The array is handed over
    // with the command and is never freed here.
    controller.PostLogicCommand(LogicCommand::OpenPath, WPARAM(new char16_t[]{u'"', u'a', u'"', 0}), 0);
}

// Each command is posted after resetting the mode to ViewFeeds, so a case shows both the line it
// caused and any mode it set. Widget commands act only for their widget's id: volume values only
// for 57, seek values only for 62. A double click switches to PlayVideo only for id 2.
TEST_F(Controller, CommandsReachTheirHandlersOnlyForTheirWidgets)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    // The file played here creates the play logic that the later "play", "volume" and "seek" lines
    // come from.
    EXPECT_EQ(handlers.settle(controller), (std::vector<std::string>{"file a"}));
    // Only ChannelUpdated for channel 77 reaches the feed window; 78 is dropped.
    handlers.shown = 77;
    const struct {
        UINT code;
        WPARAM wparam;
        LPARAM lparam;
        const char* line;   // null: nothing reaches the feed window or the play logic
        DWORD mode;         // the display mode after it
    } cases[] = {
        {LogicCommand::UICommand, 0, 0, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::UICommand, 34, 0, "play", UI::DisplayMode::ViewFeeds},
        {LogicCommand::WidgetDoubleClick, 2, 0, nullptr, UI::DisplayMode::PlayVideo},
        {LogicCommand::WidgetDoubleClick, 3, 0, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::WidgetDoubleClick, 0, 0, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::ListClick, 106, 3 * 256 + 2, nullptr, UI::DisplayMode::ViewFeeds},   // no such row
        {LogicCommand::ListClick, 104, 3 * 256 + 2, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::VolumeValue, 57, 40, "volume 40", UI::DisplayMode::ViewFeeds},
        {LogicCommand::VolumeValue, 62, 40, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::SeekValue, 62, 1234, "seek 1234", UI::DisplayMode::ViewFeeds},
        {LogicCommand::SeekValue, 57, 1234, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::ProgressMoved, 62, 5, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::WindowClicked, 62, 0, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::ChannelUpdated, 77, 0, "updated 77", UI::DisplayMode::ViewFeeds},
        {LogicCommand::ChannelUpdated, 78, 0, nullptr, UI::DisplayMode::ViewFeeds},
        {LogicCommand::Last + 1, 41, 0, nullptr, UI::DisplayMode::ViewFeeds},
        {1000, 41, 0, nullptr, UI::DisplayMode::ViewFeeds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " id " << c.wparam);
        controller.SetDisplayMode(UI::DisplayMode::ViewFeeds);
        // Unknown codes such as Last + 1 and 1000 are still accepted by PostLogicCommand, and then
        // do nothing.
        ASSERT_TRUE(controller.PostLogicCommand(c.code, c.wparam, c.lparam));
        const auto lines = handlers.settle(controller);
        EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        EXPECT_EQ(controller.GetDisplayMode(), c.mode);
    }
}

TEST_F(Controller, PayloadsGoToTheirHandlerOrAreFreed)
{
    UI::uiLogic controller(parts());
    controller.Init();
    // Posted and not freed here; the command carries it from then on.
    auto* text = new char16_t[]{u'"', u'a', u'"', 0};
    controller.PostLogicCommand(LogicCommand::OpenPath, WPARAM(text), 0);
    controller.PostLogicCommand(LogicCommand::SearchResult, WPARAM(new SearchRequest), 0);
    controller.PostLogicCommand(LogicCommand::DeleteWidget, WPARAM(new UI::widget("gone")), 0);
    // A search that could not reach the site (it brings no channel) says so.
    EXPECT_EQ(handlers.settle(controller), (std::vector<std::string>{"file a", "search", "warning 23"}));
    // Without a feed window the commands still free what they carry (the leak checker sees the rest).
    UI::uiLogicParts bare = parts();
    // Copies the fixture's parts and clears only the feed window, so the other doubles stay the
    // same.
    bare.feed_window = nullptr;
    UI::uiLogic alone(std::move(bare));
    alone.Init();
    alone.PostLogicCommand(LogicCommand::OpenPath, WPARAM(new char16_t[]{u'x', 0}), 0);
    alone.PostLogicCommand(LogicCommand::SearchResult, WPARAM(new SearchRequest), 0);
    alone.PostLogicCommand(LogicCommand::StorePressedItem, WPARAM(new RSSData::tRSSItem), 1);
}

// Fires global events with registered widgets as senders. Each event becomes the command for its
// sender's UI id; a sender with no registered id, or no sender at all, gives nothing.
TEST_F(Controller, GlobalEventsBecomeCommandsByTheSendersUIId)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    UI::widget video("videowindow"), list("rssitemlist"), volume("volumeslider"), seek("seekbar"), play("btnplay"),
        unknown("nobody");
    // These ids are the ones the command table uses: 2 video window, 106 item list, 57 volume, 62
    // seek bar, 34 play button.
    UI::RegisterWidget("videowindow", 2, &video);
    UI::RegisterWidget("rssitemlist", 106, &list);
    UI::RegisterWidget("volumeslider", 57, &volume);
    UI::RegisterWidget("seekbar", 62, &seek);
    UI::RegisterWidget("btnplay", 34, &play);
    const struct {
        const char* event;
        UI::widget* sender;
        intptr_t value, reserved;
        bool handled;
        const char* line;
    } cases[] = {
        {"button_clicked", &play, 0, 0, false, "play"},
        {"selectbtn_clicked", &play, 0, 0, false, "play"},
        {"button_clicked", &unknown, 0, 0, false, nullptr},
        {"button_clicked", nullptr, 0, 0, false, nullptr},
        {"widget_doubleclick", &video, 0, 0, false, nullptr},
        {"list_click", &list, 4, 1, true, nullptr},
        {"slider_moveto", &volume, 33, 0, true, "volume 33"},
        {"progressbar_moveto", &seek, 500, 0, true, nullptr},
        {"progressbar_click", &seek, 500, 0, true, "seek 500"},
        {"window_click", &play, 0, 0, false, nullptr},
        {"treenode_clicked", &play, 0, 0, false, "node btnplay"},
    };
    // Captures debug output, so the window_click trace can be checked after the loop.
    plat::DebugCapture trace;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        UI::ValueEventArgs e;
        e.sender = c.sender;
        e.value = c.value;
        e.reserved = c.reserved;
        UI::GlobalEventSet::Instance().GetEvent(c.event, true)->Fire(e);
        // Only the list, slider and progress-bar events mark themselves handled. Moving the
        // progress bar seeks nothing; only a click on it seeks.
        EXPECT_EQ(bool(e.handled), c.handled);
        EXPECT_EQ(handlers.settle(controller), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
    EXPECT_TRUE(trace.contains("window_click: btnplay"));   // the controller's trace, through the UI manager
    // Unregisters the stack widgets before they go out of scope, so the widget registry keeps no
    // pointer to them.
    for (UI::widget* w : {&video, &list, &volume, &seek, &play})
        UI::UnregisterWidget(w);
}

// A refresh needs all of these: the channel is the shown one (5), the update worked, the mode is
// ViewFeeds or Both, and the item list is hidden. Each later case breaks exactly one of them.
TEST_F(Controller, AnUpdateOfTheShownChannelRefreshesItOnlyWhenTheFeedViewShowsIt)
{
    UI::uiLogic controller(parts());
    controller.Init();
    handlers.shown = 5;
    const struct {
        std::int64_t channel;
        bool success;
        DWORD mode;
        bool list_hidden;
        bool refreshed;
    } cases[] = {
        {5, true, UI::DisplayMode::ViewFeeds, true, true},
        {5, true, UI::DisplayMode::Both, true, true},
        {5, false, UI::DisplayMode::ViewFeeds, true, false},
        {6, true, UI::DisplayMode::ViewFeeds, true, false},
        {5, true, UI::DisplayMode::PlayVideo, true, false},
        {5, true, UI::DisplayMode::ViewFeeds, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.success << " " << c.mode << " " << c.list_hidden);
        controller.SetDisplayMode(c.mode);
        handlers.list_hidden = c.list_hidden;
        controller.OnUpdated(c.channel, c.success);
        EXPECT_EQ(handlers.settle(controller),
                  c.refreshed ? std::vector<std::string>{"updated 5"} : std::vector<std::string>{});
    }
}

// A channel id past 32 bits reaches the feed view whole: one that shares
// only its low half with the shown channel is another channel.
TEST_F(Controller, AnUpdatedChannelKeepsItsWhole64BitId)
{
    UI::uiLogic controller(parts());
    controller.Init();
    // 2^32 + 5 = 4294967301, whose low 32 bits equal 5. Posting 5 first must not refresh a view
    // that shows 4294967301.
    const std::int64_t far = (std::int64_t(1) << 32) + 5;
    handlers.shown = far;
    handlers.list_hidden = true;
    controller.SetDisplayMode(UI::DisplayMode::ViewFeeds);
    controller.OnUpdated(5, true);
    EXPECT_EQ(handlers.settle(controller), std::vector<std::string>{});
    controller.OnUpdated(far, true);
    EXPECT_EQ(handlers.settle(controller), std::vector<std::string>{"updated " + std::to_string(far)});
}

// The last argument is the write's result: 0 is success, and any other value, such as 19, leaves
// the tree unchanged. Only Insert and Delete of a Channel reach the tree.
TEST_F(Controller, DatabaseNoticesOfChannelsReachTheTreeOnlyAfterAWriteThatWorked)
{
    UI::uiLogic controller(parts());
    controller.Init();
    const struct {
        int action, kind, value;
        const char* line;
    } cases[] = {
        {DataAction::Insert, DataKind::Channel, 0, "added 9"},
        {DataAction::Delete, DataKind::Channel, 0, "deleted 9"},
        {DataAction::Insert, DataKind::Channel, 19, nullptr},   // SQLITE_CONSTRAINT: nothing was added
        {DataAction::Delete, DataKind::Channel, 5, nullptr},
        {DataAction::Update, DataKind::Channel, 0, nullptr},
        {DataAction::Delete, DataKind::Folder, 0, nullptr},
        {DataAction::Insert, DataKind::Item, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.kind << " " << c.value);
        controller.OnDataAction(c.action, c.kind, 9, c.value);
        // take rather than settle: the lines must already be there when OnDataAction returns.
        EXPECT_EQ(handlers.take(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// Reading the table: item counts from 25 to 500 are kept and others become 200. Minutes become
// seconds, e.g. 10 → 600; 0, and 71582789 minutes (4294967340 seconds, past 32 bits), give 3600.
// MultiDownCount 3 or absent turns multi-source on, while 2 and 4 turn it off. EnablePrefetch 0
// pauses prefetch. PrefetchMyFavorites 0 alone turns favourites off, and HDMode 0 alone clears the
// high-definition preference.
TEST_F(Controller, InitTakesItsSettingsFromTheRegistry)
{
    const struct {
        std::optional<DWORD> items, minutes, multi, enable, favourites, hd;
        std::int32_t expect_items;
        std::uint32_t expect_seconds;
        BOOL expect_multi;
        const char* expect_prefetch;
        bool expect_hd_only;
    } cases[] = {
        {{}, {}, {}, {}, {}, {}, 200, 3600, TRUE, "favourites(1) resume ", true},
        {24, 10, 2, 0, 0, 0, 200, 600, FALSE, "favourites(0) pause ", false},
        {25, 1440, 3, 1, 1, 1, 25, 86400, TRUE, "favourites(1) resume ", true},
        {500, 60, 4, 7, 2, 5, 500, 3600, FALSE, "favourites(1) resume ", true},
        {501, 60, 3, 1, 1, {}, 200, 3600, TRUE, "favourites(1) resume ", true},
        // Stored minutes are used as stored, also outside what the settings window lets a user type;
        // only 0 (every channel refetched back to back) and a period past 32 bits are the default hour.
        {200, 5, 3, 1, 1, 1, 200, 300, TRUE, "favourites(1) resume ", true},
        {200, 2000, 3, 1, 1, 1, 200, 120000, TRUE, "favourites(1) resume ", true},
        {200, 0xFFFFFFFFu / 60, 3, 1, 1, 1, 200, 0xFFFFFFFFu / 60 * 60, TRUE, "favourites(1) resume ", true},
        {200, 0, 3, 1, 1, 1, 200, 3600, TRUE, "favourites(1) resume ", true},
        {200, 0xFFFFFFFFu / 60 + 1, 3, 1, 1, 1, 200, 3600, TRUE, "favourites(1) resume ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "items " << c.expect_items);
        // A new TemporaryRegistry for each case, so values written by one case are not read by the
        // next.
        plat::TemporaryRegistry fresh;
        const std::pair<const char16_t*, std::optional<DWORD>> values[] = {
            {u"RSSItemNumber", c.items}, {u"RetrieveRSSTime", c.minutes}, {u"MultiDownCount", c.multi},
            {u"EnablePrefetch", c.enable}, {u"PrefetchMyFavorites", c.favourites}, {u"HDMode", c.hd}};
        for (const auto& [name, value] : values)
            if (value)
                set_value(name, *value);
        // The fixture's doubles live across cases, so their records are cleared here.
        prefetch.calls.clear();
        ostrel.multi.reset();
        {
            UI::uiLogic controller(parts());
            controller.Init();
            EXPECT_TRUE(controller.FeedsProblem().empty()) << controller.FeedsProblem();
            EXPECT_EQ(controller.GetDownloader(), &ostrel);
            EXPECT_EQ(controller.GetPrefetchManager(), &prefetch);
            // The stored "I prefer high quality video." holds from the start.
            EXPECT_EQ(controller.IsHighDefinitionOnly(), c.expect_hd_only);
        }
        EXPECT_EQ(updater.items, c.expect_items);
        EXPECT_EQ(updater.seconds, c.expect_seconds);
        EXPECT_EQ(ostrel.multi, c.expect_multi);
        EXPECT_EQ(ostrel.folder, folder / "downloads");
        EXPECT_TRUE(ostrel.released);
        EXPECT_EQ(prefetch.calls, "init(ostrel,db," + folder / "Image" + ") " + c.expect_prefetch +
                                      "pause uninit release");
    }
}

TEST_F(Controller, AFeedDatabaseThatCannotBeOpenedLeavesTheProgramWithoutFeeds)
{
    // A directory at the database file's path cannot be opened as a database.
    std::filesystem::create_directories(folder / "Rss.db");   // a folder where the file should be
    UI::uiLogic controller(parts());
    controller.Init();
    // Init reports the failure as text naming the file instead of failing. It then asks for no
    // updater and builds no prefetch manager, yet still creates the downloader.
    EXPECT_NE(controller.FeedsProblem().find("Rss.db"), std::string::npos);
    EXPECT_FALSE(updater.asked);
    EXPECT_EQ(controller.GetPrefetchManager(), nullptr);
    EXPECT_EQ(controller.GetDownloader(), &ostrel);
    // Commands still run.
    play_a_file(controller);
    controller.PostUICommand(34);
    EXPECT_EQ(handlers.settle(controller), (std::vector<std::string>{"file a", "play"}));
}

// Four threads post 50 unquoted paths each while a real updater and a search run and every logged
// line is slowed. That makes 200 commands that play nothing. The controller must still be
// destroyed at the scope's end, and Instance must go from this controller to null.
TEST_F(Controller, GoesWhileCommandsTheUpdaterAndASearchRun)
{
    const auto feeds = start_feed_world();
    // Stops the test if no feed world could be started.
    ASSERT_TRUE(feeds);
    handlers.set_slow();
    {
        UI::uiLogic controller(parts(true));
        controller.Init();
        ASSERT_NE(controller.GetUpdater(), nullptr);
        controller.GetSearch()->StartSearch(u"harbour", "YouTube");
        std::vector<std::thread> posters;
        for (int p = 0; p < 4; ++p)
            posters.emplace_back([&] {
                for (int i = 1; i <= 50; ++i)
                    controller.PostLogicCommand(LogicCommand::OpenPath, WPARAM(new char16_t[]{u'x', 0}), 0);
            });
        for (auto& t : posters)
            t.join();
        EXPECT_EQ(UI::uiLogic::Instance(), &controller);
    }
    EXPECT_EQ(UI::uiLogic::Instance(), nullptr);
}


// Each case first sets the volume and settles, so that "volume" line is not counted, then posts
// one UI command. The volume stays in 0..100: 58 from 95 gives 100, and 59 from 5 gives 0.
TEST_F(Controller, UICommandsActAsTheirTableSays)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    // Window commands reach the main window as WM_SYSCOMMAND, with the matching SC_ code as
    // wparam.
    const std::string sys = "main " + std::to_string(WM_SYSCOMMAND) + " ";
    const struct {
        int id;
        int volume_before;
        std::vector<std::string> lines;
        int volume_after;
    } cases[] = {
        {6, 80, {sys + std::to_string(SC_MAXIMIZE)}, 80},
        {7, 80, {sys + std::to_string(SC_MINIMIZE)}, 80},
        {8, 80, {"main 13315 0"}, 80},
        {9, 80, {sys + std::to_string(SC_RESTORE)}, 80},
        {27, 80, {"resume"}, 80},
        {28, 80, {"restart"}, 80},
        {33, 80, {"stop play"}, 80},
        {34, 80, {"play"}, 80},
        {35, 80, {"pause"}, 80},
        {37, 80, {}, 80},
        // No settings window here: its choosers are seen over the built tree.
        {39, 80, {}, 80},
        {40, 80, {}, 80},
        {41, 80, {}, 80},   // no device reset closed a clip
        {58, 95, {"volume 100"}, 100},
        {58, 100, {"volume 100"}, 100},
        {59, 5, {"volume 0"}, 0},
        {65, 80, {"open file"}, 80},
        {74, 80, {"back"}, 80},
        {86, 80, {"back"}, 80},
        // A prompt's check box and its neighbour page nothing.
        {89, 80, {}, 80},
        {91, 80, {}, 80},
        {90, 80, {"run xdg-open http://127.0.0.1:9/members"}, 80},
        {224, 80, {}, 80},   // no search box: no text, nothing at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        controller.SetVolume(c.volume_before);
        handlers.settle(controller);
        controller.PostUICommand(c.id);
        EXPECT_EQ(handlers.settle(controller), c.lines);
        EXPECT_EQ(controller.GetVolume(), c.volume_after);
    }
}

// An opener that fails is told to the main window, which says what could
// not be opened: the site's page (0) of "Add...".
TEST_F(Controller, AFailedOpenerIsToldToTheMainWindow)
{
    // Read each time start_program runs, so it only has to be set before command 90 is posted.
    opener_fails = true;
    UI::uiLogic controller(parts());
    controller.Init();
    handlers.settle(controller);
    // UI command 90 opens members_page through xdg-open. The failure callback then posts
    // WM_OPEN_FAILED with wparam 0.
    controller.PostUICommand(90);
    EXPECT_EQ(handlers.settle(controller), (std::vector<std::string>{"run xdg-open http://127.0.0.1:9/members",
                                                                     "main " + std::to_string(WM_OPEN_FAILED) + " 0"}));
}

// A device reset closes the engine and then posts UI command 41: a clip
// that was playing or paused opens again (paused again when it was), and
// the play state is idle in between.
TEST_F(Controller, ADeviceResetReopensAPlayingOrPausedClip)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    const struct {
        int state;   // before the reset
        std::vector<std::string> lines;
    } cases[] = {
        {1, {"release", "replay"}},
        {2, {"release", "replay", "pause"}},
        {0, {"release"}},
        {3, {"release"}},   // stopped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // The settle after setting the state keeps its lines out of the reset's record.
        controller.OnPlayStateChanged(c.state);
        handlers.settle(controller);
        // Logs "release" through ReleaseController and leaves the play state at 0. That line is
        // still pending, so it leads each expected record.
        controller.CloseEngine();
        EXPECT_EQ(controller.GetPlayState(), 0);
        // Running (1) replays, and paused (2) replays and then pauses; idle (0) and stopped (3)
        // only release.
        controller.PostUICommand(41);
        EXPECT_EQ(handlers.settle(controller), c.lines);
        controller.PostUICommand(41);   // a second notice finds nothing closed
        EXPECT_EQ(handlers.settle(controller), std::vector<std::string>{});
    }
}

// Closing the engine waits for the event the engine's thread is delivering;
// what the controller does for that event must not wait for the close.
TEST_F(Controller, EventsDeliveredWhileTheEngineClosesEnd)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    const struct {
        const char* what;
        std::function<void()> event;
    } cases[] = {
        {"running", [&] { controller.OnPlayStateChanged(1); }},
        {"paused", [&] { controller.OnPlayStateChanged(2); }},
        {"stopped", [&] { controller.OnPlayStateChanged(3); }},
        {"ended", [&] { controller.OnPlayEnded(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::thread engine;
        bool ended_in_time = false;
        // Runs inside ReleaseController: it starts an engine thread that delivers the case's event
        // and waits up to 5 seconds for it. If the controller's handling of that event waited for
        // CloseEngine, the wait would time out, because CloseEngine is itself waiting here.
        release_delivery = [&] {
            std::promise<void> delivered;
            std::future<void> done = delivered.get_future();
            // The promise moves into the thread. engine is assigned here and joined by the test
            // once CloseEngine returns.
            engine = std::thread([&, delivered = std::move(delivered)]() mutable {
                c.event();
                delivered.set_value();
            });
            ended_in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        };
        controller.CloseEngine();
        engine.join();
        // Cleared so that later releases, such as the one at the controller's destruction, start
        // no thread.
        release_delivery = nullptr;
        EXPECT_TRUE(ended_in_time);
        handlers.settle(controller);
    }
}

// set_list gives kind 7, channel 4, the case's page and the case's page count. Ids 112 and 113
// step one page back or forward and select its button, clamped to the first and last page. 114
// opens the first page of the current ten-button group (23 → 20, 5 → 0), and 117 opens the shown
// page itself. With 0 pages nothing opens.
TEST_F(Controller, PageButtonsAndArrowsOpenPagesInsideTheList)
{
    UI::uiLogic controller(parts());
    controller.Init();
    const struct {
        int page, pages, id;
        std::vector<std::string> lines;
    } cases[] = {
        // 10 buttons a group: page 23 shows the group starting at 20.
        {23, 30, 114, {"page 7 20"}},
        {23, 30, 117, {"page 7 23"}},
        {5, 30, 114, {"page 7 0"}},
        {23, 30, 112, {"page 7 22", "button 22"}},
        {23, 30, 113, {"page 7 24", "button 24"}},
        {0, 30, 112, {"page 7 0", "button 0"}},
        {29, 30, 113, {"page 7 29", "button 29"}},
        {0, 0, 113, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " id " << c.id);
        handlers.set_list({7, 4, c.page, c.pages, 25});
        controller.PostUICommand(c.id);
        EXPECT_EQ(handlers.settle(controller), c.lines);
    }
}

// Only text that begins and ends with a double quote and has something between plays, without its
// quotes. Empty, unquoted, half-quoted and empty-quoted text is dropped.
TEST_F(Controller, OnlyAPathInDoubleQuotesPlays)
{
    UI::uiLogic controller(parts());
    controller.Init();
    const struct {
        std::u16string text;
        const char* line;
    } cases[] = {
        {u"\"/tmp/a b.mp4\"", "file /tmp/a b.mp4"},
        {u"/tmp/a.mp4", nullptr},
        {u"\"/tmp/a.mp4", nullptr},
        {u"\"\"", nullptr},
        {u"\"", nullptr},
        {u"", nullptr},
        {u"\"x\"", "file x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Zero-filled and one element longer than the text, so the copy is terminated.
        auto* text = new char16_t[c.text.size() + 1]{};
        std::copy(c.text.begin(), c.text.end(), text);
        controller.PostLogicCommand(LogicCommand::OpenPath, WPARAM(text), 0);
        EXPECT_EQ(handlers.settle(controller), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// Space is handled only in PlayVideo or Both, and it flips by play state: 2 plays, 1 pauses. Page
// Down and Page Up step from page 2 to 3 or 1, with its button, in any mode, yet OnKeyDown still
// returns false for them.
TEST_F(Controller, SpaceFlipsPlayAndPauseOnlyWhileAVideoShows)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    const struct {
        DWORD mode;
        int state;
        int key;
        bool handled;
        std::vector<std::string> lines;
    } cases[] = {
        {UI::DisplayMode::PlayVideo, 2, VK_SPACE, true, {"play"}},
        {UI::DisplayMode::PlayVideo, 1, VK_SPACE, true, {"pause"}},
        {UI::DisplayMode::Both, 2, VK_SPACE, true, {"play"}},
        {UI::DisplayMode::ViewFeeds, 1, VK_SPACE, false, {}},
        {UI::DisplayMode::ViewFeeds, 1, VK_NEXT, false, {"page 7 3", "button 3"}},
        {UI::DisplayMode::PlayVideo, 1, VK_PRIOR, false, {"page 7 1", "button 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << c.key);
        handlers.set_list({7, 4, 2, 10, 25});
        controller.SetDisplayMode(c.mode);
        controller.OnPlayStateChanged(c.state);
        handlers.settle(controller);
        EXPECT_EQ(controller.OnKeyDown(c.key), c.handled);
        EXPECT_EQ(handlers.settle(controller), c.lines);
    }
}

TEST_F(Controller, DisplayModeKeepsItsHighBitsAndIgnoresZero)
{
    UI::uiLogic controller(parts());
    controller.Init();
    EXPECT_EQ(controller.SetDisplayMode(0x1004), DWORD(UI::DisplayMode::ViewFeeds));
    // 0 is ignored, so the mode reported after it is still ViewFeeds.
    EXPECT_EQ(controller.SetDisplayMode(0), DWORD(UI::DisplayMode::ViewFeeds));
    EXPECT_EQ(controller.SetDisplayMode(UI::DisplayMode::Both), DWORD(UI::DisplayMode::Both));
}

// With repeat on, the item replays, volume 80 is set, and the mode stays PlayVideo. Otherwise play
// stops, the mode returns to ViewFeeds, and the list's saved page (index 2) opens in the list's
// kind: 7 for channel 4, 9 for channel -1.
TEST_F(Controller, TheEndOfPlaybackRepeatsOrReturnsToTheList)
{
    UI::uiLogic controller(parts());
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    const struct {
        bool repeat;
        std::int64_t channel;
        std::vector<std::string> lines;
        DWORD mode;
    } cases[] = {
        {true, 4, {"item ", "volume 80"}, UI::DisplayMode::PlayVideo},
        // Back to the page the user left (the third), not the list's first.
        {false, 4, {"stop play", "page 7 2"}, UI::DisplayMode::ViewFeeds},
        {false, -1, {"stop play", "page 9 2"}, UI::DisplayMode::ViewFeeds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeat << " " << c.channel);
        controller.SetDisplayMode(UI::DisplayMode::PlayVideo);
        handlers.set_list({c.channel < 0 ? 9 : 7, c.channel, 2, 3, 1});
        controller.SetRepeat(c.repeat);
        controller.OnPlayEnded();
        EXPECT_EQ(handlers.settle(controller), c.lines);
        EXPECT_EQ(controller.GetDisplayMode(), c.mode);
    }
}

// Rearming means the two kills 257 and 258 are recorded. Distance is measured from where the
// timers were last rearmed: from (100,100), (107,100) is 49 squared pixels away and counts as
// jitter, while (105,105) is 50 and rearms. (100,107) is also jitter, though it is 98 away from
// the move before it.
TEST_F(Controller, AJitterOfTheMouseDoesNotRearmTheFrames)
{
    std::vector<std::string> timers;
    UI::uiLogicParts p = parts();
    p.kill_timer = [&](UINT_PTR id) { timers.push_back("kill " + std::to_string(id)); };
    p.set_timer = [&](UINT_PTR id, UINT ms) { timers.push_back("set " + std::to_string(id) + " " + std::to_string(ms)); };
    UI::uiLogic controller(std::move(p));
    controller.Init();
    const struct {
        float x, y;
        bool rearmed;
    } moves[] = {{100, 100, true}, {107, 100, false}, {100, 107, false}, {105, 105, true}, {108, 100, false},
                 {110, 110, true}, {110, 110, false}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y);
        timers.clear();
        UI::MouseEventArgs e;
        e.position = {m.x, m.y};
        controller.OnMouseMove(e);
        // No set_timer call is expected on a move, only the two kills.
        const std::vector<std::string> rearm = {"kill 257", "kill 258"};
        EXPECT_EQ(timers, m.rearmed ? rearm : std::vector<std::string>{});
    }
}

// The UI thread's hooks and the logic thread's commands change the same
// display fields; ThreadSanitizer watches this under its label.
TEST_F(Controller, HooksAndCommandsShareTheDisplayFields)
{
    // Atomic because the timer hooks may be reached from both threads.
    std::atomic<int> timer_calls{0};
    UI::uiLogicParts p = parts();
    p.set_timer = [&](UINT_PTR, UINT) { ++timer_calls; };
    p.kill_timer = [&](UINT_PTR) { ++timer_calls; };
    UI::uiLogic controller(std::move(p));
    controller.Init();
    play_a_file(controller);
    handlers.settle(controller);
    // The UI thread's hooks run 200 times, with positions wrapping within 700 by 500.
    std::thread ui([&] {
        for (int i = 0; i < 200; ++i) {
            UI::MouseEventArgs e;
            e.position = {float(i * 10 % 700), float(i * 7 % 500)};
            controller.OnMouseMove(e);
            controller.OnKeyDown(VK_SPACE);
            controller.OnMouseWheel(120, 0, 0);
            controller.OnTimer(UI::TimerFrames);
            controller.UpdateWindowState();
        }
    });
    // Meanwhile this thread posts commands and changes the mode and the play state.
    for (int i = 0; i < 200; ++i) {
        controller.PostLogicCommand(LogicCommand::WidgetDoubleClick, 2, 0);
        controller.PostUICommand(i % 2 ? 58 : 59);
        controller.SetDisplayMode(i % 2 ? UI::DisplayMode::PlayVideo : UI::DisplayMode::Both);
        controller.OnPlayStateChanged(1 + i % 2);
    }
    ui.join();
    handlers.settle(controller);
    EXPECT_GT(timer_calls.load(), 0);
    const DWORD mode = controller.GetDisplayMode();
    // Either mode the loop set is accepted, since the order of the two threads' last changes is
    // not fixed.
    EXPECT_TRUE(mode == UI::DisplayMode::PlayVideo || mode == UI::DisplayMode::Both) << mode;
    EXPECT_GE(controller.GetVolume(), 0);
    EXPECT_LE(controller.GetVolume(), 100);
}

// Within 5 pixels of an edge (x 0..4 or 795..799 on an 800-wide client) the cursor becomes a
// resize arrow, diagonal at the corners. x 5 and 794 already get the plain arrow.
TEST(ControllerUtilities, EdgeCursorsFollowFivePixelZones)
{
    const SIZE client{800, 600}, screen{1920, 1080};
    const struct {
        POINT p;
        LPCWSTR cursor;
    } cases[] = {
        {{0, 0}, IDC_SIZENWSE},   {{799, 599}, IDC_SIZENWSE}, {{0, 599}, IDC_SIZENESW}, {{799, 0}, IDC_SIZENESW},
        {{4, 300}, IDC_SIZEWE},   {{795, 300}, IDC_SIZEWE},   {{400, 4}, IDC_SIZENS},   {{400, 595}, IDC_SIZENS},
        {{5, 300}, IDC_ARROW},    {{794, 300}, IDC_ARROW},    {{400, 300}, IDC_ARROW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(UI::EdgeCursorAt(c.p, client, screen), c.cursor);
    }
    // A client the size of the screen gets no resize cursor, even at its corner.
    EXPECT_EQ(UI::EdgeCursorAt({0, 0}, screen, screen), IDC_ARROW);
}

// The distance is Euclidean and must exceed 10: (6,8) is exactly 10 and does not start a drag,
// while (8,7) is about 10.6 and does.
TEST(ControllerUtilities, ADragStartsBeyondTenPixels)
{
    const struct {
        POINT now;
        bool starts;
    } cases[] = {{{10, 0}, false}, {{0, -10}, false}, {{6, 8}, false}, {{11, 0}, true}, {{8, 7}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now.x << "," << c.now.y);
        EXPECT_EQ(UI::DragThresholdPassed({0, 0}, c.now), c.starts);
    }
}

// Each name must lie directly in the folder with no slash or "..", end with the expected tail, and
// be the same for the same address but differ for another. Control characters are dropped, and a
// 300-character name still ends with 60 of its characters and the extension.
TEST(ControllerUtilities, ThumbnailNamesStayInTheImageFolder)
{
    const std::string folder = "/home/u/Image";
    const struct {
        std::string address;
        std::string tail;
    } cases[] = {
        {"http://host/pics/a_1.jpg", "a_1.jpg"},
        {"nopath.jpg", "nopath.jpg"},
        {"http://host/../x.jpg", "x.jpg"},
        {"../x.jpg", "x.jpg"},
        {"..", ""},
        {"http://host/a\x01\x1f" "b.jpg", "ab.jpg"},
        {"http://host/p?a=1&b=/../../etc", "etc"},
        {"http://host/" + std::string(300, 'z') + ".jpg", std::string(60, 'z') + ".jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 40));
        const std::string name = UI::ThumbnailFileName(folder, c.address);
        // rfind at position 0 is a prefix check.
        ASSERT_EQ(name.rfind(folder + "/", 0), 0u);
        const std::string file = name.substr(folder.size() + 1);
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_EQ(file.find(".."), std::string::npos);
        // ".." has an empty tail, so only the containment checks apply to it.
        EXPECT_TRUE(file.size() >= c.tail.size() && file.compare(file.size() - c.tail.size(), c.tail.size(), c.tail) == 0)
            << file;
        // The same address names the same file; another address another one.
        EXPECT_EQ(UI::ThumbnailFileName(folder, c.address), name);
        EXPECT_NE(UI::ThumbnailFileName(folder, c.address + "2"), name);
    }
}

}
