#include "playback/downloads/uiLogicdownload.h"

#include "FeedDbFixture.h"
#include "outside/ostrel/testing/RecordingOstrel.h"
#include "screens/video/wdownloadlist.h"
#include "screens/video/wdownloadlistitem.h"
#include "screens/video/wrightwindow.h"
#include "screens/video/wtitlewindow.h"
#include "screens/widgets/wdragwindow.h"
#include "toolkit/controls/tests/ControlRig.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/InputState.h"
#include "toolkit/widgets/MouseEventArgs.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include "platform/base/Utf.h"
#include "platform/sync/Mutex.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>

using ostrel_test::RecordingOstrel;

namespace {

class DownloadsPage : public feeddb_test::FeedDb {
protected:
    void SetUp() override
    {
        FeedDb::SetUp();
        // As in the program: the right-hand window sits inside the main window, whose root carries the panes'
        // drag windows; so the root comes before the panes.
        desk.SetSize(1024, 768);
        UI::uiMgr::Instance().SetRoot(&desk);
        desk.AddChild(&right);
        right.SetPos(825, 30);
        right.SetSize(199, 700);
        right.CreatePanes();
        UI::RegisterWidget("window-right", 96, &right);
    }

    void TearDown() override { UI::uiMgr::Instance().SetRoot(nullptr); }

    void start(IOstrel* downloader)
    {
        uiLogicdownload::Host host;
        host.downloader = [downloader] { return downloader; };
        host.download_folder = [this] { return downloads.path(); };
        host.play_item = [this](const RSSData::tRSSItem& item) { played.push_back(item.title); };
        host.open_folder = [this](const std::string& folder) { opened.push_back(folder); };
        page.Init(std::move(host), db);
    }

    std::int64_t item(const std::string& title, int status = 0)
    {
        RSSData::tRSSItem record = item_record(channel, title);
        record.set_status(status);
        record.original_media_url = "http://media.example/" + title;
        record.convert_media_url = "http://convert.example/" + title;
        EXPECT_EQ(db.InsertItem(&record), 0);
        return record.id;
    }

    // Stored as the page stores them: running until finished, unless it stood.
    static constexpr int Stood = 0;
    void download_row(std::int64_t id, int percent, std::optional<int> status = std::nullopt)
    {
        ItemDownloadRecord row;
        row.id = id;
        row.percent = percent;
        row.status = status.value_or(percent == 100 ? UI::wdownloadlistitem::FinishedState : 2);
        ASSERT_EQ(db.InsertItemDownloadInfo(row), 0);
    }

    // The record the download manager sends for a row's own task: its key and the file it names.
    DownloadTaskInfo task_for(const std::string& title, LONG quality = 2)
    {
        DownloadTaskInfo task;
        task.key = "http://media.example/" + title;
        task.quality = quality;
        task.local_path = plat::utf8_to_utf16(downloads.path() + "/" + title + ".mp4");
        return task;
    }

    std::string row_note(int index)
    {
        auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(index));
        return row->Note()->GetShowState() ? plat::utf16_to_utf8(row->Note()->GetText()) : std::string();
    }

    void write_file(const std::string& title) { std::ofstream(downloads.path() + "/" + title + ".mp4") << "video"; }

    UI::wdownloadlist& list() { return *dynamic_cast<UI::wdownloadlist*>(right.Panes()[0]->GetList()); }
    // The row of an unfinished download without a file (fetched again at
    // load), selected, with the manager's calls so far forgotten.
    UI::wdownloadlistitem* selected_running_row(std::int64_t id)
    {
        download_row(id, 10);
        start(&ostrel);
        ostrel.clear();
        auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(0));
        if (row) list().SelectAndScroll(0);
        return row;
    }

    // A press on a row's mark as the pointer makes it: the mark takes the
    // focus (from the list, which had it) before it hears the press.
    void press_mark(UI::wdownloadlistitem& row)
    {
        UI::widget* mark = row.GetMark();
        ASSERT_TRUE(mark);
        UI::SetFocusedWidget(&list());
        UI::SetFocusedWidget(mark);
        UI::MouseEventArgs e;
        mark->OnMouseDown(e);
        EXPECT_TRUE(e.handled) << "the row under the mark is not clicked too";
        UI::SetFocusedWidget(nullptr);
    }

    std::vector<std::int64_t> listed()
    {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < list().GetRowCount(); ++i)
            ids.push_back(dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(i))->Row().id);
        return ids;
    }

    std::string row_percent(int index)
    {
        auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(index));
        return plat::utf16_to_utf8(row->Percent()->GetText());
    }

    ItemDownloadRecord stored_row(std::int64_t id)
    {
        std::list<ItemDownloadRecord> rows;
        db.GetItemDownloadInfos(&rows);
        for (const auto& row : rows)
            if (row.id == id) return row;
        ADD_FAILURE() << "no download row " << id;
        return {};
    }

    // The database loses an item while its download row stays: the
    // foreign-key triggers would refuse that, so they go first.
    void lose_item(std::int64_t id)
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        std::vector<std::string> triggers;
        sqlite3_exec(
            raw, "SELECT name FROM sqlite_master WHERE type='trigger'",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                return 0;
            },
            &triggers, nullptr);
        for (const auto& name : triggers) sqlite3_exec(raw, ("DROP TRIGGER \"" + name + "\"").c_str(), nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(raw, ("DELETE FROM rssitem WHERE id=" + std::to_string(id)).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }

    // A click on the remove button of the row at index: its row starts to collapse.
    void click_remove(int index)
    {
        UI::ValueEventArgs click;
        click.sender = &list();
        click.value = index;
        click.reserved = UI::RemoveButtonCode;
        list().FireEvent("list_click", click);
    }
    // Draws the list until its collapsing row is dropped.
    void finish_removal()
    {
        const int before = list().GetRowCount();
        for (int frame = 0; frame < 100 && list().GetRowCount() == before; ++frame) list().Draw();
        ASSERT_EQ(list().GetRowCount(), before - 1);
    }

    plat::TemporaryRegistry registry;
    test::ControlScene scene;
    plat::TempFolder downloads;
    RecordingOstrel ostrel;
    std::vector<std::string> played;
    std::vector<std::string> opened;
    UI::window desk{"desk"};   // the UI root; outlives the right-hand window, which leaves it first
    UI::wrightwindow right;
    uiLogicdownload page;   // after the tree it binds to
};

// Hears every statement the feed database runs, reads and writes alike, and
// asks, from another thread, whether the render lock is free meanwhile. It
// hears each connection through SQLite's automatic extension, installed for
// the whole test program before any connection opens; only a live probe
// listens.
class RenderLockProbe {
public:
    RenderLockProbe() { live().store(this); }
    ~RenderLockProbe() { live().store(nullptr); }
    RenderLockProbe(const RenderLockProbe&) = delete;
    RenderLockProbe& operator=(const RenderLockProbe&) = delete;

    int reads()
    {
        std::scoped_lock hold(m_lock);
        return m_reads;
    }
    int writes()
    {
        std::scoped_lock hold(m_lock);
        return m_writes;
    }
    std::vector<std::string> held()
    {
        std::scoped_lock hold(m_lock);
        return m_held;
    }

    static int install(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_statement, nullptr);
        return SQLITE_OK;
    }

private:
    static std::atomic<RenderLockProbe*>& live()
    {
        static std::atomic<RenderLockProbe*> probe{nullptr};
        return probe;
    }
    static int on_statement(unsigned, void*, void* statement, void*)
    {
        if (RenderLockProbe* probe = live().load()) probe->heard(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }
    void heard(const std::string& sql)
    {
        const bool free = std::async(std::launch::async, [] {
                              if (UIRenderMutex().wait(0) != WAIT_OBJECT_0) return false;
                              UIRenderMutex().release();
                              return true;
                          }).get();
        const bool read = sql.starts_with("SELECT") || sql.starts_with("select");
        std::scoped_lock hold(m_lock);
        ++(read ? m_reads : m_writes);
        if (!free) m_held.push_back(sql);
    }

    std::mutex m_lock;
    int m_reads = 0;                  // guarded by m_lock
    int m_writes = 0;                 // guarded by m_lock
    std::vector<std::string> m_held;  // guarded by m_lock: statements run while the lock was held
};

const bool probe_installed =
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RenderLockProbe::install)) == SQLITE_OK;

}  // namespace

TEST_F(DownloadsPage, LoadListKeepsWhatCanStillBeWatchedOrFetched)
{
    // A row that stood (paused, failed, its finished file deleted) waits
    // for its play mark: it was fetched again at every start.
    const struct {
        const char* title;
        int percent;
        bool file;
        int status;
        bool listed;
        bool resumed;
        int status_after;
        std::optional<int> stored_status = std::nullopt;
    } cases[] = {
        {"finished-present", 100, true, 1280, true, false, 1280},
        {"finished-gone", 100, false, 1024, true, false, 1024},
        {"running-present", 40, true, 0, true, false, 0},
        {"running-gone", 40, false, 0, true, true, 768},
        {"running-gone-hd", 40, false, 1280, true, true, 1280},
        {"stood-gone", 40, false, 768, true, false, 768, Stood},
        {"stood-deleted", 0, false, 1280, true, false, 1280, Stood},
    };
    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> expected;
    std::vector<std::string> expected_calls;
    for (const auto& c : cases) {
        const std::int64_t id = item(c.title, c.status);
        download_row(id, c.percent, c.stored_status);
        ids.push_back(id);
        if (c.listed) expected.push_back(id);
        if (c.resumed) expected_calls.push_back("add http://media.example/" + std::string(c.title));
    }
    const std::int64_t lost = item("lost");
    download_row(lost, 40);
    lose_item(lost);
    for (const auto& c : cases)
        if (c.file) write_file(c.title);

    start(&ostrel);

    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(ostrel.calls(), expected_calls);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].title);
        EXPECT_EQ(read_item(ids[i]).status(), cases[i].status_after);
    }
    // Its file deleted while the program was closed, a finished row says so,
    // as a click on it does: it showed nothing, the row gone from the page.
    EXPECT_EQ(row_note(1), "The file was deleted");
    EXPECT_EQ(stored_row(ids[1]).percent, 0);
    EXPECT_EQ(rows("itemdownloadinfo"), int(std::size(cases)) + 1) << "the page drops rows, the database keeps them";
    const auto added = ostrel.added();
    ASSERT_EQ(added.size(), 2u);
    const DownloadTaskInfo& task = added[0].task;
    EXPECT_EQ(added[0].kind, OSTREL_KIND_USER_VIDEO);
    EXPECT_EQ(task.address, "http://convert.example/running-gone");
    EXPECT_EQ(task.title, "running-gone");
    EXPECT_EQ(task.mode, 1);
    EXPECT_EQ(task.quality, 2);
    EXPECT_EQ(plat::utf16_to_utf8(task.local_path), downloads.path() + "/running-gone.mp4");
}

TEST_F(DownloadsPage, WithoutADownloadManagerNothingIsResumedOrMarked)
{
    const std::int64_t id = item("running");
    download_row(id, 40);
    start(nullptr);
    EXPECT_EQ(listed(), std::vector<std::int64_t>{id});
    EXPECT_EQ(read_item(id).status(), 0);
}

// A task the download manager refuses (a folder it cannot write) leaves the
// item unmarked, and its row says so, stands, and asks again when its play
// mark is pressed.
TEST_F(DownloadsPage, ARefusedTaskLeavesTheItemUnmarked)
{
    const std::int64_t id = item("running");
    download_row(id, 40);
    ostrel.answer(0, 1, 0);
    start(&ostrel);
    EXPECT_EQ(ostrel.calls().size(), 1u);
    EXPECT_EQ(read_item(id).status(), 0);
    EXPECT_EQ(row_note(0), "Failed: the download did not start");
    auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(0));
    list().SelectAndScroll(0);
    ASSERT_EQ(row->GetMark(), list().PlayMark()) << "it offers to try again";

    ostrel.answer(1, 1, 0);
    UI::MouseEventArgs e;
    row->GetMark()->OnMouseDown(e);
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"add http://media.example/running",
                                                         "resume http://media.example/running",
                                                         "add http://media.example/running"}));
    EXPECT_EQ(read_item(id).status(), 768);
    EXPECT_EQ(row_note(0), "Waiting") << "it runs, waiting for its first bytes";
    EXPECT_EQ(row->GetMark(), list().PauseMark());
}

// Only the row's own task moves it: a prefetch into the cache, a play or a
// picture task of the same address names another file, and its progress,
// failure or end (the cache copy finished before the download, or its
// progress heard after the download's 100%) leaves the row as it is.
TEST_F(DownloadsPage, EventsOfOtherTasksOfTheSameAddressNeverMoveTheRow)
{
    const std::int64_t id = item("clip");
    download_row(id, 0);
    start(&ostrel);
    const DownloadTaskInfo own = task_for("clip");
    const struct {
        const char* name;
        std::string file;
    } others[] = {
        {"a prefetch into the cache", "/cache/ostrel/cache/0cc175b9c0f1b6a831c399e269772661"},
        {"a play task", ""},
        {"the same title in another folder", "/elsewhere/clip.mp4"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        DownloadTaskInfo task = own;
        task.local_path = plat::utf8_to_utf16(other.file);
        page.OnEvent(&task, EVT_DOWNLOAD_PROGRESS, 1000, 62);
        page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
        task.block.reason = "No space left on device";
        page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0);
        EXPECT_EQ(row_percent(0), "0%");
        EXPECT_EQ(row_note(0), "Waiting") << "still waiting for its own first bytes";
        EXPECT_EQ(stored_row(id).percent, 0);
        EXPECT_EQ(read_item(id).status(), 768);
    }
    DownloadTaskInfo task = own;
    page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    for (const auto& other : others) {
        DownloadTaskInfo late = own;
        late.local_path = plat::utf8_to_utf16(other.file);
        page.OnEvent(&late, EVT_DOWNLOAD_PROGRESS, 1000, 84);
    }
    EXPECT_EQ(stored_row(id).percent, 100);
    EXPECT_EQ(stored_row(id).status, UI::wdownloadlistitem::FinishedState);
    EXPECT_EQ(row_note(0), "Finished");
    EXPECT_EQ(read_item(id).status(), 1280);
}

// Every failure is said on the row in the page's words (the manager gives
// the system's), and the row stands, offering to resume; its own progress
// afterwards (resumed) clears the words. A download that reached 100 % but
// could not take its name stands too.
TEST_F(DownloadsPage, AFailureIsSaidOnItsRow)
{
    const struct {
        std::string reason;
        int percent;
        const char* said;
    } cases[] = {
        {std::strerror(ENOSPC), 40, "Failed: the disk is full"},
        {std::strerror(EFBIG), 40, "Failed: the disk is full"},
        {std::strerror(ENOENT), 100, "Failed: the folder was removed"},
        {std::strerror(EACCES), 100, "Failed: the folder cannot be written"},
        {"HTTP 404", 0, "Failed: the clip cannot be fetched"},
        {"Couldn't connect to server", 10, "Failed: the clip cannot be fetched"},
    };
    const std::int64_t id = item("clip");
    auto* row = selected_running_row(id);
    ASSERT_TRUE(row);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        DownloadTaskInfo task = task_for("clip");
        page.OnEvent(&task, EVT_DOWNLOAD_PROGRESS, 1000, c.percent);
        task.block.reason = c.reason;
        page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0);
        EXPECT_EQ(row_note(0), c.said);
        EXPECT_EQ(row_percent(0), std::to_string(std::min(c.percent, 99)) + "%") << "never shown whole";
        EXPECT_NE(plat::utf16_to_utf8(row->GetText()).find(c.said), std::string::npos) << "the row's tip says it too";
        EXPECT_EQ(row->GetMark(), list().PlayMark()) << "it stands, offering to resume";
        UI::MouseEventArgs e;
        row->GetMark()->OnMouseDown(e);
        EXPECT_EQ(row_note(0), "Waiting");
        EXPECT_EQ(row->GetMark(), list().PauseMark());
    }
}

// Two clips of one long title read alike on their rows ("Cat meets cucu...");
// each row's tip tells them apart: the whole title, the name of the file its
// download took (the second a free name beside the title's) and, for a
// failed one, why.
TEST_F(DownloadsPage, RowsOfOneTitleAreToldApartByTheirTips)
{
    const std::string title = "Cat meets cucumber and jumps higher than anyone thought";
    std::vector<RSSData::tRSSItem> items;
    for (const char* address : {"http://media.example/a", "http://media.example/b", "http://media.example/c"}) {
        RSSData::tRSSItem record = item_record(channel, title);
        record.original_media_url = address;
        ASSERT_EQ(db.InsertItem(&record), 0);
        items.push_back(record);
    }
    start(&ostrel);
    for (const auto& record : items) page.FocusCurrentItem(&record);
    const std::string file = downloads.path() + "/" + title + ".mp4";
    const struct {
        std::string took;   // the file the download manager reports, or the reason it failed
        bool failed;
        std::string tip;
    } rows[] = {
        {file, false, title + "\n" + title + ".mp4"},
        {downloads.path() + "/" + title + " (2).mp4", false, title + "\n" + title + " (2).mp4"},
        {std::strerror(ENOSPC), true, title + "\n" + title + ".mp4\nFailed: the disk is full"},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        DownloadTaskInfo task;
        task.key = items[i].original_media_url;
        task.quality = 2;
        task.local_path = plat::utf8_to_utf16(file);
        if (rows[i].failed) {
            task.block.reason = rows[i].took;
        } else {
            task.block.file = plat::utf8_to_utf16(rows[i].took);
        }
        page.OnEvent(&task, EVT_DOWNLOAD_STATE, rows[i].failed ? DOWNLOAD_FAILED : DOWNLOAD_FINISHED, 0);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plat::utf16_to_utf8(list().GetRow(int(i))->GetText()), rows[i].tip);
    }
}

TEST_F(DownloadsPage, LocalNamesLoseReservedCharactersAndEndInMp4)
{
    start(&ostrel);
    EXPECT_EQ(page.LocalFileName("a/b:c?d*e\"f<g>h|i\\j.flv"), downloads.path() + "/abcdefghij.flv.mp4");
}

TEST_F(DownloadsPage, ProgressShowsOnTheRowAndIsStored)
{
    const std::int64_t id = item("clip");
    download_row(id, 0);
    write_file("clip");
    start(&ostrel);
    DownloadTaskInfo task = task_for("clip");
    page.OnEvent(&task, EVT_DOWNLOAD_PROGRESS, 1000, 37);
    EXPECT_EQ(row_percent(0), "37%");
    EXPECT_EQ(stored_row(id).percent, 37);

    DownloadTaskInfo other = task_for("elsewhere");
    page.OnEvent(&other, EVT_DOWNLOAD_PROGRESS, 1000, 80);
    page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0);
    page.OnEvent(&task, EVT_DOWNLOAD_STATE, 2, 0);
    EXPECT_EQ(row_percent(0), "37%") << "another task, a failure and other states keep the percent";
    EXPECT_EQ(read_item(id).status(), 0);
}

TEST_F(DownloadsPage, MarkFinishedByQualityAndPriorStatus)
{
    const struct {
        LONG quality;
        int before;
        int after;
    } cases[] = {
        {2, 0, 1280}, {2, 768, 1280}, {2, 1024, 1280}, {2, 1280, 1280},
        {1, 0, 1024}, {1, 768, 1024}, {1, 1024, 1024}, {1, 1280, 1280},
    };
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string title = "clip" + std::to_string(i);
        ids.push_back(item(title, cases[i].before));
        download_row(ids.back(), 50);
        write_file(title);
    }
    start(&ostrel);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        DownloadTaskInfo task = task_for("clip" + std::to_string(i), cases[i].quality);
        page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
        EXPECT_EQ(read_item(ids[i]).status(), cases[i].after);
        EXPECT_EQ(stored_row(ids[i]).percent, 100);
        auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(int(i)));
        EXPECT_EQ(row->Row().percent, 100);
        EXPECT_FALSE(row->Percent()->GetShowState()) << "a finished row says so, with no percent";
    }
}

TEST_F(DownloadsPage, NeighboursFollowTheListOrder)
{
    std::vector<std::int64_t> ids;
    for (const char* title : {"one", "two", "three"}) {
        ids.push_back(item(title));
        download_row(ids.back(), 10);
        write_file(title);
    }
    start(&ostrel);
    RSSData::tRSSItem got;
    ASSERT_TRUE(page.GetNextItem(ids[0], got));
    EXPECT_EQ(got.title, "two");
    ASSERT_TRUE(page.GetPreviousItem(ids[2], got));
    EXPECT_EQ(got.title, "two");
    EXPECT_FALSE(page.GetPreviousItem(ids[0], got));
    EXPECT_FALSE(page.GetNextItem(ids[2], got));
    EXPECT_FALSE(page.GetNextItem(987654, got));
}

TEST_F(DownloadsPage, ADroppedItemIsQueuedOnceAndSelected)
{
    const std::int64_t shown = item("shown");
    download_row(shown, 10);
    write_file("shown");
    const std::int64_t dropped = item("dropped");
    start(&ostrel);
    right.Panes()[0]->SetFolded(true);

    page.FindItemIndex(read_item(shown));
    ASSERT_EQ(page.CurrentIndex(), 0);
    // The drop names a new item: the row shown before must not be taken for it.
    const RSSData::tRSSItem item = read_item(dropped);
    page.FocusCurrentItem(&item);
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{shown, dropped}));
    EXPECT_EQ(page.CurrentIndex(), 1);
    EXPECT_EQ(list().GetSelection(), 1);
    EXPECT_FALSE(right.Panes()[0]->IsFolded());
    const ItemDownloadRecord row = stored_row(dropped);
    EXPECT_EQ(row.type, 4);
    EXPECT_EQ(row.percent, 0);
    EXPECT_EQ(ostrel.calls(), std::vector<std::string>{"add http://media.example/dropped"});
    EXPECT_EQ(read_item(dropped).status(), 768);

    page.FocusCurrentItem(&item);
    EXPECT_EQ(listed().size(), 2u) << "a second drop selects the row it has";
    EXPECT_EQ(ostrel.calls().size(), 1u);
    page.FocusCurrentItem(nullptr);
    EXPECT_EQ(listed().size(), 2u);
}

// The dropped item's picture flies on the UI root, so it must land where the new row is in the window, once the
// list has scrolled to it: not at the row's place inside the list, which is near the window's top-left corner.
// Drops into an empty list, a short one and one longer than the pane.
TEST_F(DownloadsPage, ADroppedItemsPictureLandsOnItsNewRow)
{
    start(&ostrel);
    UI::wdownloadlist& rows = list();
    UI::widget& flying = *rows.GetDragWindow();
    ASSERT_EQ(flying.GetParent(), &desk);
    for (int n = 0; n < 15; ++n) {
        SCOPED_TRACE(n);
        const RSSData::tRSSItem dropped = read_item(item("dropped " + std::to_string(n)));
        page.FocusCurrentItem(&dropped);
        ASSERT_TRUE(rows.IsFlying());
        for (int frame = 0; frame < 300 && rows.IsFlying(); ++frame) desk.Draw();
        ASSERT_FALSE(rows.IsFlying());

        // Where the list draws the row in the landing frame, in the window's terms.
        const UI::fpoint list_at = rows.UpdateScreenOrigin();
        const UI::widget& row = *rows.GetRow(n);
        const UI::fpoint row_at{list_at.x + row.GetX(), list_at.y + row.GetY() - rows.GetScrollOffset()};
        const UI::fpoint landed = flying.UpdateScreenOrigin();
        EXPECT_FLOAT_EQ(landed.x, row_at.x);
        EXPECT_FLOAT_EQ(landed.y, row_at.y);
        EXPECT_GE(landed.y, list_at.y) << "the row is in the pane";
        EXPECT_LE(landed.y + row.GetHeight(), list_at.y + rows.GetHeight()) << "the row is in the pane";
        EXPECT_EQ(rows.GetSelection(), n);
    }
    EXPECT_GT(rows.GetContentHeight(), rows.GetHeight()) << "the last drops went past the pane's height";
}

TEST_F(DownloadsPage, TheCurrentIndexFollowsRemovals)
{
    std::vector<std::int64_t> ids;
    for (const char* title : {"a", "b", "c", "d"}) {
        ids.push_back(item(title));
        download_row(ids.back(), 10);
        write_file(title);
    }
    start(&ostrel);
    auto remove = [&](int index) {
        click_remove(index);
        finish_removal();
    };
    const struct {
        const char* name;
        const char* current;
        int removed;
        int after;
    } cases[] = {
        {"a row above the current one", "c", 0, 1},   // a b c d -> b c d
        {"a row below the current one", "b", 2, 0},   // b c d -> b c
        {"the current row", "c", 1, -1},              // b c -> b
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(HasFatalFailure());
        RSSData::tRSSItem current;
        for (int i = 0; i < list().GetRowCount(); ++i) {
            const RSSData::tRSSItem candidate = read_item(dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(i))->Row().id);
            if (candidate.title == c.current) current = candidate;
        }
        page.FindItemIndex(current);
        remove(c.removed);
        EXPECT_EQ(page.CurrentIndex(), c.after);
    }
    EXPECT_EQ(rows("itemdownloadinfo"), 1);
    EXPECT_EQ(listed().size(), 1u);
}

TEST_F(DownloadsPage, RowClicksPlayAndTheFolderButtonOpensTheFolder)
{
    const std::int64_t id = item("clip");
    download_row(id, 10);
    write_file("clip");
    start(&ostrel);
    UI::ValueEventArgs click;
    click.sender = list().GetRow(0);
    click.reserved = 1;
    list().GetRow(0)->FireEvent("listitem_click", click);
    EXPECT_EQ(played, std::vector<std::string>{"clip"});

    UI::widget* button = right.Panes()[0]->TitleBar()->FindChild("btn_mydownload-title-openlocal");
    ASSERT_TRUE(button);
    UI::EventArgs pressed;
    pressed.sender = button;
    button->FireEvent("button_clicked", pressed);
    EXPECT_EQ(opened, std::vector<std::string>{downloads.path()});
}

// A download that failed (here a full disk) stands: the row shows the
// resume mark, and a press on it hands the row's own task (its address and
// file) to the manager again. A resume by address alone was answered by any
// task of the address (a play or cache copy): the row turned running while
// its own download, failed or never accepted, stayed where it was.
TEST_F(DownloadsPage, AFailedDownloadStandsAndOffersToResume)
{
    const std::int64_t id = item("clip");
    auto* row = selected_running_row(id);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->GetMark(), list().PauseMark()) << "it runs";
    DownloadTaskInfo task = task_for("clip");
    task.block.reason = "No space left on device";
    page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0);
    EXPECT_EQ(stored_row(id).status, 0);
    ASSERT_EQ(row->GetMark(), list().PlayMark()) << "it stands";
    ostrel.answer(1, 1, 1);   // a play copy of the address answers the resume
    press_mark(*row);
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"resume http://media.example/clip", "add http://media.example/clip"}));
    ASSERT_EQ(ostrel.added().size(), 1u);
    EXPECT_EQ(plat::utf16_to_utf8(ostrel.added()[0].task.local_path), downloads.path() + "/clip.mp4") << "the row's own task";
    EXPECT_EQ(stored_row(id).status, 2);
    EXPECT_EQ(row_note(0), "Waiting");
    EXPECT_EQ(row->GetMark(), list().PauseMark());
}

// A row shows its own download whatever marks its item: the feed window
// marks an item downloaded when any copy of its clip ends (a play or
// prefetch copy in the cache), and a row still downloading showed then
// neither percentage nor word, after a restart too; a clip downloaded
// before, its row removed and the clip dropped again, showed nothing while
// it downloaded once more.
TEST_F(DownloadsPage, ARowShowsItsOwnDownloadWhateverMarksItsItem)
{
    const std::int64_t marked_meanwhile = item("marked meanwhile");
    download_row(marked_meanwhile, 10);
    const std::int64_t marked_before_a_restart = item("marked before a restart", 1280);
    download_row(marked_before_a_restart, 40);
    const RSSData::tRSSItem again = read_item(item("downloaded before", 1280));
    start(&ostrel);
    page.FocusCurrentItem(&again);
    auto* meanwhile = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(0));
    meanwhile->SetQualityMark(1280);   // as the feed window does when a cache copy ends

    const std::string titles[] = {"marked meanwhile", "marked before a restart", "downloaded before"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(titles[i]);
        auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(i));
        EXPECT_EQ(row_note(i), "Waiting");
        DownloadTaskInfo task = task_for(titles[i]);
        page.OnEvent(&task, EVT_DOWNLOAD_PROGRESS, 1000, 50 + i);
        EXPECT_EQ(row_note(i), "");
        EXPECT_TRUE(row->Percent()->GetShowState());
        EXPECT_EQ(row_percent(i), std::to_string(50 + i) + "%");
        EXPECT_NE(row->Row().status, UI::wdownloadlistitem::FinishedState);
    }
}

// A download waits for a slot until its first bytes come (the manager
// fetches three at once): its row says "Waiting", with no percentage, where
// it looked like a download under way at 0 %. A paused row waits for nothing.
TEST_F(DownloadsPage, ARowSaysItWaitsUntilItsDownloadBegins)
{
    start(&ostrel);
    const RSSData::tRSSItem dropped = read_item(item("clip"));
    page.FocusCurrentItem(&dropped);
    auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(0));
    EXPECT_EQ(row_note(0), "Waiting");
    EXPECT_FALSE(row->Percent()->GetShowState());
    DownloadTaskInfo task = task_for("clip");
    page.OnEvent(&task, EVT_DOWNLOAD_PROGRESS, 0, 0);   // its transfer begins
    EXPECT_EQ(row_note(0), "");
    EXPECT_TRUE(row->Percent()->GetShowState());
    EXPECT_EQ(row_percent(0), "0%");

    UI::MouseEventArgs e;
    ASSERT_EQ(row->GetMark(), list().PauseMark());
    row->GetMark()->OnMouseDown(e);
    EXPECT_EQ(row_note(0), "") << "paused";
    EXPECT_TRUE(row->Percent()->GetShowState());
}

// A finished row whose file the user deleted says so once clicked, offers
// to fetch it again, and plays nothing: it said "Finished" and the click
// fetched the clip anew behind a row stored as finished. A file that took a
// free name beside the title's is looked for under that name.
TEST_F(DownloadsPage, AFinishedRowWhoseFileWasDeletedSaysSo)
{
    const std::int64_t id = item("clip");
    download_row(id, 100);
    write_file("clip");
    const std::int64_t beside = item("beside");
    download_row(beside, 50);
    write_file("beside");
    start(&ostrel);
    DownloadTaskInfo task = task_for("beside");
    const std::string free_name = downloads.path() + "/beside (2).mp4";
    std::ofstream(free_name) << "video";
    task.block.file = plat::utf8_to_utf16(free_name);
    page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    std::filesystem::remove(downloads.path() + "/clip.mp4");
    std::filesystem::remove(downloads.path() + "/beside.mp4");   // another file: the row's is "beside (2).mp4"
    ASSERT_EQ(row_note(0), "Finished");
    ostrel.clear();

    const auto click = [&](int at) {
        UI::ValueEventArgs e;
        e.sender = list().GetRow(at);
        e.reserved = 1;
        list().GetRow(at)->FireEvent("listitem_click", e);
    };
    click(0);
    click(1);
    EXPECT_EQ(played, std::vector<std::string>{"beside"});
    EXPECT_EQ(row_note(0), "The file was deleted");
    EXPECT_EQ(row_note(1), "Finished");
    EXPECT_EQ(stored_row(id).percent, 0);
    EXPECT_EQ(stored_row(id).status, 0);
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"remove http://media.example/clip into " + downloads.path() + "/clip.mp4"}))
        << "the manager forgets it, and fetches nothing at its next start";
    list().SelectAndScroll(0);
    auto* row = dynamic_cast<UI::wdownloadlistitem*>(list().GetRow(0));
    ASSERT_EQ(row->GetMark(), list().PlayMark()) << "it offers to fetch it again";
    ostrel.clear();
    UI::MouseEventArgs e;
    row->GetMark()->OnMouseDown(e);
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"resume http://media.example/clip", "add http://media.example/clip"}));
    EXPECT_EQ(row_note(0), "Waiting");
}

TEST_F(DownloadsPage, TheRowMarksPauseAndResumeTheDownload)
{
    const std::int64_t id = item("clip");
    auto* row = selected_running_row(id);
    ASSERT_TRUE(row);
    auto press = [&](UI::widget* expected) {
        ASSERT_EQ(row->GetMark(), expected);
        press_mark(*row);
    };
    press(list().PauseMark());
    EXPECT_EQ(ostrel.calls(), std::vector<std::string>{"pause http://media.example/clip"});
    EXPECT_EQ(stored_row(id).status, 0);
    press(list().PlayMark());
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"pause http://media.example/clip", "resume http://media.example/clip",
                                                         "add http://media.example/clip"}));
    EXPECT_EQ(stored_row(id).status, 2);
    EXPECT_EQ(row->GetMark(), list().PauseMark());
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(row_percent(0), "10%");
    DownloadTaskInfo task = task_for("clip");
    page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    EXPECT_EQ(row->GetMark(), nullptr) << "a finished row has nothing to pause";
}

// A removed row takes its own download task with it, named by its file: a
// play or cache task of the same address goes on. Left behind, the download
// ran on unseen, or stood paused with its part file for good.
TEST_F(DownloadsPage, ARemovedRowTakesItsOwnTaskWithIt)
{
    const std::int64_t id = item("clip");
    ASSERT_TRUE(selected_running_row(id));
    click_remove(0);
    ASSERT_NO_FATAL_FAILURE(finish_removal());
    EXPECT_EQ(ostrel.calls(),
              std::vector<std::string>{"remove http://media.example/clip into " + downloads.path() + "/clip.mp4"});
    EXPECT_EQ(rows("itemdownloadinfo"), 0);
}

// An item dropped again while its removed row still collapses gets a new
// row and a new download: the drop only selected the closing row, which then
// went, and nothing was fetched.
TEST_F(DownloadsPage, AnItemDroppedAgainWhileItsRemovedRowClosesIsDownloadedAgain)
{
    const std::int64_t id = item("clip");
    ASSERT_TRUE(selected_running_row(id));
    click_remove(0);
    ASSERT_EQ(list().GetRowCount(), 1) << "the row still collapses";

    const RSSData::tRSSItem again = read_item(id);
    page.FocusCurrentItem(&again);
    for (int frame = 0; frame < 100; ++frame) list().Draw();
    EXPECT_EQ(listed(), std::vector<std::int64_t>{id});
    EXPECT_EQ(page.CurrentIndex(), 0);
    EXPECT_EQ(rows("itemdownloadinfo"), 1);
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"remove http://media.example/clip into " + downloads.path() +
                                                            "/clip.mp4",
                                                        "add http://media.example/clip"}));
}

// The page's database work happens without the render lock, so the compose
// thread never waits for SQLite: loading, progress and finish events from the
// download manager's thread, and a dropped item.
TEST_F(DownloadsPage, TheDatabaseIsReadAndWrittenWithoutTheRenderLock)
{
    const std::int64_t running = item("running");
    download_row(running, 40);   // no file: resumed at load
    const std::int64_t present = item("present");
    download_row(present, 10);
    write_file("present");
    ASSERT_TRUE(probe_installed);
    RenderLockProbe probe;
    start(&ostrel);
    std::thread events([&] {
        DownloadTaskInfo task = task_for("present");
        page.OnEvent(&task, EVT_DOWNLOAD_PROGRESS, 1000, 55);
        page.OnEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    });
    events.join();
    const RSSData::tRSSItem dropped = read_item(item("dropped"));
    page.FocusCurrentItem(&dropped);
    const std::vector<std::string> held = probe.held();
    const int reads = probe.reads(), writes = probe.writes();

    EXPECT_EQ(held, std::vector<std::string>{});
    EXPECT_GE(reads, 5) << "load (rows, items), finish (items), drop (item)";
    EXPECT_GE(writes, 7) << "resume (item, row), progress, finish (item, row), drop (insert, item, row)";
    EXPECT_EQ(read_item(running).status(), 768);
    EXPECT_EQ(stored_row(present).percent, 100);
    EXPECT_EQ(read_item(present).status(), 1280);
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{running, present, dropped.id}));
    EXPECT_EQ(row_percent(1), "100%");
}
