/*
 * Drives the device sync page, uiLogicsyncdevice, through its Host, using a recording download
 * manager, an EngineMaker of fake transcode engines and a temporary download folder. It checks the
 * page's queue, its rows and the files it leaves. The SyncPage fixture builds the right window and
 * starts the page with a downloader or none. Its helpers fake download-manager events, read a
 * row's text or mark by item id, and poll for changes. The tests follow an item through queueing,
 * download, transcode and copy, and cover each failure, pausing, the device status text and a
 * download that finishes while it is being added.
 */
#include "playback/devicesync/uiLogicsyncdevice.h"

#include "FakeEngine.h"
#include "FeedDbFixture.h"
#include "components/common/regutil/ProgramKey.h"
#include "outside/ostrel/testing/RecordingOstrel.h"
#include "outside/ostrel/testing/RefusingOstrel.h"
#include "screens/video/wsyncdevicelist.h"
#include "screens/video/wsyncdevicelistitem.h"
#include "screens/video/wrightwindow.h"
#include "screens/video/wtitlewindow.h"
#include "toolkit/controls/tests/ControlRig.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/genericlist/wtlist.h"
#include "toolkit/widgets/MouseEventArgs.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include "platform/base/Utf.h"
#include "platform/devices/Drives.h"
#include "platform/devices/VolumeMonitor.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/registry/Registry.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include "platform/fs/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <thread>

using ostrel_test::RecordingOstrel;
using sync_test::EngineMaker;

namespace {

// Writes HDMode as a DWORD under the program's key in HKEY_CURRENT_USER, or deletes the value when
// none is given, so a case can also test its absence.
void set_hd_mode(std::optional<DWORD> value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExW(key, u"HDMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    else
        RegDeleteValueW(key, u"HDMode");
    RegCloseKey(key);
}

// How many files in the folder end with the text.
std::size_t files_in(const std::string& folder, const std::string& ending)
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().ends_with(ending)) ++n;
    return n;
}

// Polls (up to 10 s) until the condition holds.
template <class Condition>
bool eventually(Condition condition)
{
    // 10000 rounds of at least 1 ms each, then one last check, so a condition that turns true at
    // the very end is still seen.
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Each test gets a fresh right window, registry, download folder, recording download manager and
// engine maker; every test here calls start first, which hands the page its Host.
class SyncPage : public feeddb_test::FeedDb {
protected:
    void SetUp() override
    {
        FeedDb::SetUp();
        // The right window gets its panes before it is registered under window-right; pane 1 holds
        // the device list and the title bar that the helpers read.
        right.SetSize(199, 700);
        right.CreatePanes();
        UI::RegisterWidget("window-right", 96, &right);
    }
    // Clears the volumes a test gave the VolumeMonitor singleton, so the next test does not see
    // them.
    void TearDown() override { plat::VolumeMonitor::instance().use_given_volumes({}); }

    // The downloader may be null. The finished-transcode post only increments posted, so a test
    // calls OnTranscodeFinished itself when the page should act on the end.
    void start(IOstrel* downloader)
    {
        uiLogicsyncdevice::Host host;
        host.downloader = [downloader] { return downloader; };
        host.download_folder = [this] { return downloads.path(); };
        host.post_transcode_finished = [this] { ++posted; };
        host.engine = maker.engine();
        page.Init(std::move(host), db, nullptr);
    }

    RSSData::tRSSItem item(const std::string& title)
    {
        RSSData::tRSSItem record = item_record(channel, title);
        // ++made gives each item a number of its own, shared by its two addresses, so items never
        // share a download key.
        record.original_media_url = "http://media.example/" + std::to_string(++made);
        record.convert_media_url = "http://convert.example/" + std::to_string(made);
        EXPECT_EQ(db.InsertItem(&record), 0);
        return record;
    }

    // The download manager reports the item's download: 4 finished (the
    // file is there), 6 failed.
    void download_ends(const RSSData::tRSSItem& queued, LONG state)
    {
        // The event carries the item's original address as key and downloads/TITLE.flv as path;
        // only a finished download writes the file, which the transcode then takes as its source.
        DownloadTaskInfo task;
        task.key = queued.original_media_url;
        task.local_path = plat::utf8_to_utf16(downloads.path() + "/" + queued.title + ".flv");
        if (state == DOWNLOAD_FINISHED) std::ofstream(plat::utf16_to_utf8(task.local_path)) << "flv";
        page.OnDownloadEvent(&task, EVT_DOWNLOAD_STATE, state, 0);
    }

    UI::wsyncdevicelist& list() { return *dynamic_cast<UI::wsyncdevicelist*>(right.Panes()[1]->GetList()); }

    UI::wsyncdevicelistitem* row_of(std::int64_t id)
    {
        // Linear search by the row's record id; nullptr when no row carries it.
        for (int i = 0; i < list().GetRowCount(); ++i) {
            auto* row = dynamic_cast<UI::wsyncdevicelistitem*>(list().GetRow(i));
            if (row && row->SyncRecord().id == id) return row;
        }
        return nullptr;
    }

    std::string row_text(std::int64_t id)
    {
        UI::wsyncdevicelistitem* row = row_of(id);
        // A missing row reads as <no row>, so a failed comparison shows why.
        return row ? plat::utf16_to_utf8(row->Percent()->GetText()) : "<no row>";
    }

    // Selects the row; the scroll a selection holds ends first, since a
    // held list keeps its selection.
    void select(int index)
    {
        list().ClearScrollOverride();
        list().SelectAndScroll(index);
    }

    // The mark the selected row of the item carries: "pause", "play" or "none".
    std::string mark_of(std::int64_t id)
    {
        UI::wsyncdevicelistitem* row = row_of(id);
        if (!row || !row->GetMark()) return "none";
        // Any mark other than the list's pause mark counts as play.
        return row->GetMark() == list().PauseMark() ? "pause" : "play";
    }

    // A press on the item's row mark, as the UI manager delivers it.
    void press_mark(std::int64_t id)
    {
        UI::wsyncdevicelistitem* row = row_of(id);
        ASSERT_TRUE(row && row->GetMark());
        UI::MouseEventArgs press;
        row->GetMark()->OnMouseDown(press);
        EXPECT_TRUE(press.handled) << "the row under the mark is not clicked too";
    }

    std::string device_text()
    {
        // The status text is the child named widget-myipodstatus-text in the device pane's title
        // bar.
        auto* text = dynamic_cast<UI::wtext*>(right.Panes()[1]->TitleBar()->FindChild("widget-myipodstatus-text"));
        return text ? plat::utf16_to_utf8(text->GetText()) : "<no text>";
    }

    bool queue_is(std::vector<std::int64_t> ids)
    {
        // Polls for up to about 10 s until QueuedIds equals ids exactly, order included.
        return eventually([&] { return page.QueuedIds() == ids; });
    }

    plat::TemporaryRegistry registry;
    test::ControlScene scene;
    plat::TempFolder downloads;
    RecordingOstrel ostrel;
    EngineMaker maker;
    std::atomic<int> posted{0};
    int made{0};
    UI::wrightwindow right;
    // Members are destroyed in reverse order, so the page goes first, while the engine maker,
    // download manager, folder and window are still alive.
    uiLogicsyncdevice page;   // after everything it uses
};

}  // namespace

// Adding an item already queued adds nothing. Only the head, a, goes to the download manager,
// which is asked to add it and then start it; b waits with no download calls.
TEST_F(SyncPage, EachItemIsQueuedOnceAndOnlyTheFirstDownloads)
{
    start(&ostrel);
    const auto a = item("a/b:c?");
    const auto b = item("second");
    page.AddVideo(a);
    page.AddVideo(a);
    page.AddVideo(b);
    EXPECT_EQ(page.QueuedIds(), (std::vector<std::int64_t>{a.id, b.id}));
    EXPECT_EQ(ostrel.calls(), (std::vector<std::string>{"add " + a.original_media_url, "start " + a.original_media_url}));
    EXPECT_EQ(list().GetRowCount(), 2) << "one row per item";
    EXPECT_TRUE(row_of(a.id) && row_of(b.id)) << "the rows are device rows";
    const auto added = ostrel.added();
    ASSERT_EQ(added.size(), 1u);
    const DownloadTaskInfo& task = added[0].task;
    EXPECT_EQ(added[0].kind, OSTREL_KIND_USER_VIDEO);
    EXPECT_EQ(task.address, a.convert_media_url);
    EXPECT_EQ(task.title, a.title);
    EXPECT_EQ(task.mode, 1);
    // The file name drops the characters / : ? from the title a/b:c?, leaving abc.flv in the
    // download folder.
    EXPECT_EQ(plat::utf16_to_utf8(task.local_path), downloads.path() + "/abc.flv");
}

TEST_F(SyncPage, HDModeChoosesTheDownloadQuality)
{
    const struct {
        std::optional<DWORD> value;
        LONG quality;
    } cases[] = {{std::nullopt, 2}, {0, 1}, {1, 2}};
    start(&ostrel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? int(*c.value) : -1);
        // The value is set before AddVideo, and the task added last must carry its quality.
        set_hd_mode(c.value);
        const auto queued = item("clip");
        page.AddVideo(queued);
        const auto added = ostrel.added();
        ASSERT_FALSE(added.empty());
        EXPECT_EQ(added.back().task.quality, c.quality);
        download_ends(queued, DOWNLOAD_FAILED);   // the next case's item becomes the head
    }
}

TEST_F(SyncPage, OnlyTheHeadsOwnDownloadCountsAndItsProgressShowsOnItsRow)
{
    start(&ostrel);
    const auto a = item("a");
    const auto b = item("b");
    page.AddVideo(a);
    page.AddVideo(b);
    const std::string own = downloads.path() + "/a.flv";
    const struct {
        const char* name;
        std::string key;
        // None of these is the head's own download: another key, the head's key into another file,
        // or a queued item that is not the head.
        std::string file;
    } others[] = {
        {"another video", "http://elsewhere.example/x", downloads.path() + "/x.flv"},
        // The player or the prefetch fetching the same video into a file of their own.
        {"the head's video into another file", a.original_media_url, downloads.path() + "/cache/5f3a0c"},
        {"a queued video that is not the head", b.original_media_url, downloads.path() + "/b.flv"},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        DownloadTaskInfo task;
        task.key = other.key;
        task.local_path = plat::utf8_to_utf16(other.file);
        // Progress, finished and failed from each of them leave the queue and both rows as they
        // were.
        page.OnDownloadEvent(&task, EVT_DOWNLOAD_PROGRESS, 5000, 37);
        page.OnDownloadEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
        page.OnDownloadEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0);
        EXPECT_EQ(page.QueuedIds(), (std::vector<std::int64_t>{a.id, b.id}));
        // Both rows still read as they were queued.
        EXPECT_EQ(row_text(a.id), "not start sync to ipod.");
        EXPECT_EQ(row_text(b.id), "not start sync to ipod.");
    }
    EXPECT_EQ(maker.made(), 0u) << "only the head's own download starts a transcode";
    DownloadTaskInfo head;
    head.key = a.original_media_url;
    head.local_path = plat::utf8_to_utf16(own);
    // The head's own progress shows on its row: the event's last argument, 37, becomes the
    // percent.
    page.OnDownloadEvent(&head, EVT_DOWNLOAD_PROGRESS, 5000, 37);
    EXPECT_EQ(row_text(a.id), "Downloading      37%");
}

TEST_F(SyncPage, AFinishedDownloadIsTranscodedBesideItAndTheQueueMovesOn)
{
    start(&ostrel);
    const auto a = item("a");
    const auto b = item("b");
    page.AddVideo(a);
    page.AddVideo(b);
    download_ends(a, DOWNLOAD_FINISHED);
    // The transcode starts only once the head's download has finished; ASSERT_TRUE stops the test
    // if no run came.
    sync_test::FakeEngine* engine = maker.wait_for_run();
    ASSERT_TRUE(engine);
    const std::string flv = downloads.path() + "/a.flv";
    const std::string mp4 = downloads.path() + "/a.mp4";
    const auto calls = engine->calls();
    // Four commands, as CTranscode::Start sends them: listener, source, temporary output, run. The
    // output is a.mp4 followed by a unique part and .transcode.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "12289 " + flv);
    EXPECT_TRUE(calls[2].starts_with("28672 " + mp4 + ".") && calls[2].ends_with(".transcode")) << calls[2];
    // substr(6) drops the code 28672 and its space, six characters, leaving the temporary path.
    const std::string temporary = calls[2].substr(6);

    page.UpdateTranscodePercent();
    // Before any duration event the percent is 0; then a position of 5 in a duration of 10 gives
    // 50.
    EXPECT_EQ(row_text(a.id), "Transcoding      0%") << "no duration yet";
    engine->raise(EVT_DURATION, 10);
    engine->raise(EVT_POSITION, 5);
    page.UpdateTranscodePercent();
    EXPECT_EQ(row_text(a.id), "Transcoding      50%");

    // Nothing exists at a.mp4 until the engine completes, since it writes to the temporary file.
    EXPECT_FALSE(std::filesystem::exists(mp4)) << "nothing at the output's name before the end";
    engine->raise(EVT_COMPLETE);
    // The end event only posts; the file moves onto a.mp4 when the test calls OnTranscodeFinished.
    EXPECT_EQ(posted, 1);
    page.OnTranscodeFinished();
    EXPECT_TRUE(std::filesystem::exists(mp4));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    // The engine is released, the queue drops a and b's download is started.
    EXPECT_TRUE(eventually([&] { return maker.released() == 1; }));
    EXPECT_EQ(page.QueuedIds(), std::vector<std::int64_t>{b.id});
    EXPECT_EQ(ostrel.calls().back(), "start " + b.original_media_url);
    // No player library is registered here: the copy fails, on the row of the item it copied.
    EXPECT_TRUE(eventually([&] { return row_text(a.id) == "failed sync to ipod."; })) << row_text(a.id);
    page.UpdateTranscodePercent();
    // b's row keeps its queued text, since its download has not finished and no transcode runs.
    EXPECT_EQ(row_text(b.id), "not start sync to ipod.") << "no transcode runs";
}

// The download pane's file holds the transcode's name, so the copy for the
// device takes it in a hidden folder beside it (the player titles a track
// after its file's name). Once the copy to the device ended (failed here:
// no player library is registered) that folder is gone, the pane's file stays.
TEST_F(SyncPage, NoHiddenFolderIsLeftOnceTheCopyEnds)
{
    start(&ostrel);
    const auto a = item("a");
    page.AddVideo(a);
    const std::string mp4 = downloads.path() + "/a.mp4";
    // A file at a.mp4 before the transcode ends makes the finished copy go into a hidden folder
    // beside it.
    std::ofstream(mp4) << "the download pane's file";
    download_ends(a, DOWNLOAD_FINISHED);
    sync_test::FakeEngine* engine = maker.wait_for_run();
    ASSERT_TRUE(engine);
    engine->raise(EVT_COMPLETE);
    page.OnTranscodeFinished();
    // Lists the download folder's entries whose names start with a dot.
    const auto hidden = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(downloads.path()))
            if (entry.path().filename().string().starts_with(".")) found.push_back(entry.path().filename().string());
        return found;
    };
    EXPECT_TRUE(eventually([&] { return row_text(a.id) == "failed sync to ipod."; })) << row_text(a.id);
    // Polls until the hidden folder is gone once the copy has failed; the pane's file keeps its
    // bytes.
    EXPECT_TRUE(eventually([&] { return hidden().empty(); })) << hidden().front();
    EXPECT_EQ(plat::read_file(mp4).bytes, "the download pane's file");
}

// The device's download found its name taken (a user's file, another item
// of the same title) and stands beside it: the copy is made of that file.
TEST_F(SyncPage, TheTranscodeReadsTheFileTheDownloadGot)
{
    start(&ostrel);
    const auto a = item("a");
    page.AddVideo(a);
    DownloadTaskInfo task;
    task.key = a.original_media_url;
    task.local_path = plat::utf8_to_utf16(downloads.path() + "/a.flv");
    // block.file names the file the download actually got, a (2).flv, while local_path keeps the
    // name asked for; only a (2).flv exists.
    task.block.file = plat::utf8_to_utf16(downloads.path() + "/a (2).flv");
    std::ofstream(downloads.path() + "/a (2).flv") << "flv";
    page.OnDownloadEvent(&task, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    sync_test::FakeEngine* engine = maker.wait_for_run();
    ASSERT_TRUE(engine);
    // The engine's source command names a (2).flv, not a.flv.
    EXPECT_EQ(engine->calls().at(1), "12289 " + downloads.path() + "/a (2).flv");
}

TEST_F(SyncPage, EachFailureShowsFailedAndMovesOn)
{
    // Each fault breaks one step: the download, the manager's add or start, the engine's run, the
    // making of the engine, or the run while it stands.
    enum class Fault { DownloadFails, AddRefused, StartRefused, RunRefused, NoEngine, EngineFails };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"the download fails", Fault::DownloadFails},
        {"the download manager refuses the task", Fault::AddRefused},
        {"the download manager refuses to start it", Fault::StartRefused},
        {"the transcode engine refuses to run", Fault::RunRefused},
        {"no transcode engine can be made", Fault::NoEngine},
        {"the transcode fails while running", Fault::EngineFails},
    };
    start(&ostrel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine and download-manager answers for this case are set before a is added. answer
        // takes one value for adding a task and one for starting it, and 0 refuses.
        maker.run_answer = c.fault == Fault::RunRefused ? -1 : 1;
        maker.makes = c.fault != Fault::NoEngine;
        ostrel.answer(c.fault == Fault::AddRefused ? 0 : 1, c.fault == Fault::StartRefused ? 0 : 1);
        const auto a = item("a");
        const auto b = item("b");
        page.AddVideo(a);
        // Both are accepted again before b is added, so only a meets the fault.
        ostrel.answer(1, 1);
        page.AddVideo(b);
        switch (c.fault) {
        case Fault::DownloadFails: download_ends(a, DOWNLOAD_FAILED); break;
        case Fault::AddRefused:
        // A refused add or start fails a during AddVideo itself, so nothing more is raised.
        case Fault::StartRefused: break;
        case Fault::RunRefused:
        case Fault::NoEngine: download_ends(a, DOWNLOAD_FINISHED); break;
        case Fault::EngineFails: {
            // posted and the engine count are read first, so the check sees this case's post and
            // wait_for_run waits for an engine beyond those made in earlier cases.
            const int before = posted;
            const std::size_t engines = maker.made();
            download_ends(a, DOWNLOAD_FINISHED);
            sync_test::FakeEngine* engine = maker.wait_for_run(engines);
            ASSERT_TRUE(engine);
            engine->raise(EVT_GRAPH_FAILED);
            EXPECT_EQ(posted, before + 1);
            page.OnTranscodeFinished();
            break;
        }
        }
        // Whatever the fault, a leaves the queue with a failed row, no a.mp4 and no temporary
        // file, and b's download is started.
        EXPECT_TRUE(queue_is({b.id}));
        EXPECT_EQ(row_text(a.id), "failed sync to ipod.");
        EXPECT_FALSE(std::filesystem::exists(downloads.path() + "/a.mp4"));
        EXPECT_EQ(files_in(downloads.path(), ".transcode"), 0u) << "no temporary file is left";
        EXPECT_TRUE(eventually([&] { return ostrel.calls().back() == "start " + b.original_media_url; }))
            << "the next video downloads";
        download_ends(b, DOWNLOAD_FAILED);   // empties the queue for the next case
        EXPECT_TRUE(queue_is({}));
    }
}

TEST_F(SyncPage, WithoutADownloadManagerNothingMoves)
{
    // With no download manager the items queue but nothing downloads: OnTranscodeFinished leaves
    // the queue as it was and no engine is made.
    start(nullptr);
    const auto a = item("a");
    const auto b = item("b");
    page.AddVideo(a);
    page.AddVideo(b);
    EXPECT_EQ(page.QueuedIds(), (std::vector<std::int64_t>{a.id, b.id}));
    page.OnTranscodeFinished();
    EXPECT_EQ(page.QueuedIds(), (std::vector<std::int64_t>{a.id, b.id}));
    EXPECT_EQ(maker.made(), 0u);
}

TEST_F(SyncPage, TheDeviceTextFollowsThePlayers)
{
    plat::TempFolder drives;
    // Each drive root holds one of the two player folders, iPod_Control and iTunes_Control.
    for (const char* name : {"/one/iPod_Control", "/two/iTunes_Control"})
        std::filesystem::create_directories(drives.path() + name);
    plat::VolumeMonitor::instance().use_given_volumes({{'E', plat::DriveKind::Removable, drives.path() + "/one"},
                                                       {'G', plat::DriveKind::Removable, drives.path() + "/two"}});
    start(&ostrel);
    EXPECT_EQ(device_text(), "(Connected)");
    auto change = [&](WPARAM event, char letter) {
        // The unit mask carries the drive letter's bit: E is bit 4, 0x10, and G is bit 6, 0x40.
        DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, DWORD{1} << (letter - 'A'), 0};
        EXPECT_TRUE(page.OnDeviceChange(event, reinterpret_cast<LPARAM>(&volume)));
        return device_text();
    };
    // Removing E leaves G, so the text stays Connected; removing G leaves none; E's arrival brings
    // it back.
    EXPECT_EQ(change(DBT_DEVICEREMOVECOMPLETE, 'E'), "(Connected)") << "the other player is still there";
    EXPECT_EQ(change(DBT_DEVICEREMOVECOMPLETE, 'G'), "(Not Connected)");
    EXPECT_EQ(change(DBT_DEVICEARRIVAL, 'E'), "(Connected)");
}

TEST_F(SyncPage, TheRowMarksPauseAndResumeTheDownload)
{
    start(&ostrel);
    const auto a = item("a");
    const auto b = item("b");
    page.AddVideo(a);
    page.AddVideo(b);
    // The add and start calls from AddVideo are cleared, so only the mark presses are recorded.
    ostrel.clear();
    select(0);
    // The head shows the pause mark while it downloads. A press pauses it, sets the record's
    // download status to 0 and turns the mark to play; the next press resumes it.
    EXPECT_EQ(mark_of(a.id), "pause") << "the head downloads";
    press_mark(a.id);
    EXPECT_EQ(ostrel.calls(), std::vector<std::string>{"pause " + a.original_media_url});
    EXPECT_EQ(mark_of(a.id), "play");
    EXPECT_EQ(row_of(a.id)->SyncRecord().download_status, 0);
    press_mark(a.id);
    EXPECT_EQ(ostrel.calls().back(), "resume " + a.original_media_url);
    EXPECT_EQ(mark_of(a.id), "pause");

    DownloadTaskInfo progress;
    progress.key = a.original_media_url;
    progress.local_path = plat::utf8_to_utf16(downloads.path() + "/a.flv");
    page.OnDownloadEvent(&progress, EVT_DOWNLOAD_PROGRESS, 5000, 37);
    EXPECT_EQ(row_text(a.id), "Downloading      37%") << "a mark's turn keeps the stage text";
    press_mark(a.id);
    EXPECT_EQ(row_text(a.id), "Downloading      37%");

    select(1);
    EXPECT_EQ(mark_of(b.id), "play") << "a queued item waits";
    // Once a's download has finished there is nothing to pause, so its mark goes and a transcode
    // engine is made.
    download_ends(a, DOWNLOAD_FINISHED);
    select(0);
    EXPECT_EQ(mark_of(a.id), "none") << "a finished download has nothing to pause";
    EXPECT_TRUE(eventually([&] { return maker.made() == 1; }));
}

TEST_F(SyncPage, AMarkAsksNothingWithoutADownloadManager)
{
    // Without a download manager the mark stays play after a press, since nothing is paused or
    // resumed.
    start(nullptr);
    const auto a = item("a");
    page.AddVideo(a);
    select(0);
    EXPECT_EQ(mark_of(a.id), "play");
    press_mark(a.id);
    EXPECT_EQ(mark_of(a.id), "play");
}

// A download manager that has the file already: it reports the task
// finished while it is being added, as the real one does.
class CompleteOstrel final : public ostrel_test::RefusingOstrel {
public:
    // Called with the task inside AddTask, before AddTask returns 1.
    std::function<void(const DownloadTaskInfo&)> on_add;
    LONG AddTask(const DownloadTaskInfo* task, LONG) override
    {
        if (on_add) on_add(*task);
        return 1;
    }
    // Start accepts every task.
    LONG Start(LONG, const char*, LONG) override { return 1; }
};

TEST_F(SyncPage, AFileFinishedWhileBeingAddedStaysFinished)
{
    CompleteOstrel complete;
    // Writes the file and reports the task finished from inside AddTask, before AddVideo has
    // returned.
    complete.on_add = [&](const DownloadTaskInfo& task) {
        std::ofstream(plat::utf16_to_utf8(task.local_path)) << "flv";
        DownloadTaskInfo finished = task;
        page.OnDownloadEvent(&finished, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    };
    start(&complete);
    const auto a = item("a");
    page.AddVideo(a);
    // The finished state reported during the add is kept: no mark remains and the transcode runs.
    select(0);
    EXPECT_EQ(mark_of(a.id), "none") << "nothing left to pause";
    EXPECT_TRUE(maker.wait_for_run()) << "the transcode starts";
}
