/*
 * Drives the device pane: items handed to AddVideo get a row and join a queue, and only the
 * queue's head is fetched through the download manager. When the head's own download finishes, a
 * starter thread builds a transcode to an .mp4 beside it. The host's finished callback leads to
 * OnTranscodeFinished, which hands the copy to the library to sync and moves the queue on, as
 * failures do. m_lock guards the queue, head file, transcode, output and syncing id, while each
 * row change happens under the render mutex. Device arrival and removal only change the pane's
 * connection text.
 */
#include "playback/devicesync/uiLogicsyncdevice.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/regutil/ProgramKey.h"
#include "components/common/services/RegRead.h"
#include "outside/ostrel/IOstrel.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "playback/common/NameClean.h"
#include "screens/builder/UIIds.h"
#include "screens/video/wsyncdevicelist.h"
#include "screens/video/wsyncdevicelistitem.h"
#include "screens/video/wrightwindow.h"
#include "screens/video/wtitlewindow.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/genericlist/wtlist.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/EventSet.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <algorithm>
#include <filesystem>
#include <cstdio>

namespace {

constexpr const char* PaneName = "window-syncdevice";
constexpr const char* DeviceTextName = "widget-myipodstatus-text";
constexpr LONG StartFlags = 0xA0000;
// A row's download state: the selected row shows the resume mark while it
// stands and the pause mark while it runs.
constexpr std::int32_t DownloadStands = 0;
// Set when a download starts or is resumed; DownloadDone comes with 100 % once the head's file is
// complete.
constexpr std::int32_t DownloadRuns = 2;
constexpr std::int32_t DownloadDone = 3;

// The quality the device's videos are fetched in: high unless the user
// turned "HDMode" off.
LONG download_quality()
{
    // A missing value reads as 1 and gives quality 2; a stored 0 gives quality 1.
    return ReadRegDword(HKEY_CURRENT_USER, ProgramKey, u"HDMode", 1) != 0 ? 2 : 1;
}

// The transcode's output: the download's name with ".mp4" for its last four characters.
std::u16string mp4_beside(const std::u16string& source)
{
    // Example: "D:/v/clip.flv" gives "D:/v/clip.mp4"; a name shorter than four characters, such as
    // "ab", gives just ".mp4".
    return source.substr(0, source.size() >= 4 ? source.size() - 4 : 0) + u".mp4";
}

}  // namespace

// Example: ("Downloading", 37) gives "Downloading      37%"; snprintf cuts any longer text at 63
// characters.
std::u16string uiLogicsyncdevice::StageText(const char* stage, int percent)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s      %d%%", stage, percent);
    return plat::utf8_to_utf16(text);
}

// Passing false joins every starter thread, finished or not, so no RunTranscode still touches this
// object. The transcode is taken under the lock but stopped outside it.
uiLogicsyncdevice::~uiLogicsyncdevice()
{
    JoinStarters(false);
    m_library.Wait();
    std::shared_ptr<CTranscode> running;
    {
        std::scoped_lock hold(m_lock);
        running = std::move(m_transcode);
    }
    if (running) {
        running->Stop();
        running->Finish();
    }
}

// The pane is found by name among the right window's panes; without it, the list, the text and the
// mark subscriptions are all skipped. Both marks go to one handler, which tells them apart by
// sender.
void uiLogicsyncdevice::Init(Host host, CRSSDBMgr& db, HWND window)
{
    m_host = std::move(host);
    m_db = &db;
    if (auto* right = dynamic_cast<UI::wrightwindow*>(UI::GetWidgetById(UI::ids::RightWindow))) {
        for (UI::wtitlewindow* pane : right->Panes())
            if (pane->GetName() == PaneName) m_pane = pane;
    }
    if (m_pane) {
        m_list = dynamic_cast<UI::wsyncdevicelist*>(m_pane->GetList());
        m_device_text = dynamic_cast<UI::wtext*>(m_pane->TitleBar()->FindChild(DeviceTextName));
    } else {
        plat::debug_log("device page: no device pane in window 96");
    }
    m_detector.ScanDrives(window);
    m_detector.AddListener(this);
    ShowConnected(m_detector.HasDevice());
    m_library.AddListener(this);
    if (m_list) {
        m_list->PauseMark()->GetEvent("button_clicked", true)->Subscribe(&uiLogicsyncdevice::OnPauseResume, this);
        m_list->PlayMark()->GetEvent("button_clicked", true)->Subscribe(&uiLogicsyncdevice::OnPauseResume, this);
    }
}

// A copy of the ids in queue order, so callers never hold m_lock.
std::vector<std::int64_t> uiLogicsyncdevice::QueuedIds() const
{
    std::scoped_lock hold(m_lock);
    std::vector<std::int64_t> ids;
    for (const auto& item : m_queue) ids.push_back(item.id);
    return ids;
}

// An existing row is reloaded from its own record, keeping its download state. A new row is handed
// to the list only when LoadItem succeeds.
void uiLogicsyncdevice::AddVideo(const RSSData::tRSSItem& item)
{
    if (m_list && m_db) {
        CMutexGuard hold(UIRenderMutex());
        ItemSyncRecord record;
        record.id = item.id;
        if (UI::wsyncdevicelistitem* found = RowOf(item.id)) {
            record = found->SyncRecord();
            found->LoadItem(record, *m_db);
        } else {
            auto* made = new UI::wsyncdevicelistitem();
            if (made->LoadItem(record, *m_db))
                m_list->AddRow(made);
            else
                delete made;
        }
    }
    // A duplicate id refreshes its row but is not queued twice. Only the item that makes the queue
    // one long starts here; the others wait for MoveOn.
    bool first = false;
    {
        std::scoped_lock hold(m_lock);
        const bool queued =
            std::any_of(m_queue.begin(), m_queue.end(), [&](const RSSData::tRSSItem& q) { return q.id == item.id; });
        if (queued) return;
        m_queue.push_back(item);
        first = m_queue.size() == 1;
    }
    if (!first) return;
    const Begun begun = StartDownload(item);
    if (begun == Begun::Started) {
        SetRowDownload(item.id, DownloadRuns, std::nullopt);
    } else if (begun == Begun::Refused) {
        ShowRowStatus(item.id, CITunesDBMgr::SyncFailed);
        MoveOn(item.id);
    }
}

// The task is matched later by its key and local_path, so both must stay as set here. A zero from
// AddTask or Start counts as refused.
uiLogicsyncdevice::Begun uiLogicsyncdevice::StartDownload(const RSSData::tRSSItem& item)
{
    IOstrel* downloader = m_host.downloader ? m_host.downloader() : nullptr;
    if (!downloader) return Begun::NoManager;
    DownloadTaskInfo task;
    task.key = item.original_media_url;
    task.address = item.convert_media_url;
    task.title = item.title;
    task.mode = 1;
    task.quality = download_quality();
    const std::string folder = m_host.download_folder ? m_host.download_folder() : std::string();
    task.local_path = plat::utf8_to_utf16(playback::titled_file_path(folder, item.title, ".flv"));
    {
        std::scoped_lock hold(m_lock);
        // Recorded before the task is handed over, so that events the manager sends for it already
        // match in OnDownloadEvent.
        m_head_file = task.local_path;
    }
    if (downloader->AddTask(&task, OSTREL_KIND_USER_VIDEO) == 0) return Begun::Refused;
    if (downloader->Start(0, task.key.c_str(), StartFlags) == 0) return Begun::Refused;
    return Begun::Started;
}

// The queue moves only when id is still the head, so a second move for the same item changes
// nothing. The result is the new head, or nullopt when none is left.
std::optional<RSSData::tRSSItem> uiLogicsyncdevice::PopHead(std::int64_t id)
{
    std::scoped_lock hold(m_lock);
    if (m_queue.empty() || m_queue.front().id != id) return std::nullopt;
    m_queue.pop_front();
    if (m_queue.empty()) return std::nullopt;
    return m_queue.front();
}

// Example: with queue [A, B, C], MoveOn(A) tries B; if B is refused it is marked failed and C is
// tried. The loop ends on Started or NoManager, leaving that item at the head.
void uiLogicsyncdevice::MoveOn(std::int64_t id)
{
    std::optional<RSSData::tRSSItem> next = PopHead(id);
    while (next) {
        const Begun begun = StartDownload(*next);
        if (begun == Begun::Started) SetRowDownload(next->id, DownloadRuns, std::nullopt);
        if (begun != Begun::Refused) return;
        ShowRowStatus(next->id, CITunesDBMgr::SyncFailed);
        next = PopHead(next->id);
    }
}

// record is the manager's DownloadTaskInfo. Events that do not name the head are dropped.
void uiLogicsyncdevice::OnDownloadEvent(void* record, LONG code, INT_PTR value, INT_PTR extra)
{
    if (!record) return;
    const auto& task = *static_cast<const DownloadTaskInfo*>(record);
    // Only the head downloads for the device, and only into its own file:
    // the player or the prefetch fetching the same video report the same
    // key with a file of their own, which is not the device's.
    std::optional<std::int64_t> head;
    {
        std::scoped_lock hold(m_lock);
        if (!m_queue.empty() && m_queue.front().original_media_url == task.key && task.local_path == m_head_file)
            head = m_queue.front().id;
    }
    if (code == EVT_DOWNLOAD_STATE && head && value == DOWNLOAD_FINISHED) {
        SetRowDownload(*head, DownloadDone, 100);
        // The file may stand at a free name beside the one asked for.
        StartTranscodeThread(*head, task.block.file.empty() ? task.local_path : task.block.file);
    } else if (code == EVT_DOWNLOAD_STATE && head && value == DOWNLOAD_FAILED) {
        ShowRowStatus(*head, CITunesDBMgr::SyncFailed);
        MoveOn(*head);
    } else if (code == EVT_DOWNLOAD_PROGRESS && head) {
        // extra carries the percent; the row's status stays as it is.
        SetRowDownload(*head, std::nullopt, int(extra));
        ShowRowText(*head, StageText("Downloading", int(extra)));
    }
}

void uiLogicsyncdevice::StartTranscodeThread(std::int64_t id, std::u16string path)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Finished starters are joined first, before m_lock is taken, since JoinStarters takes m_lock
    // itself.
    JoinStarters(true);
    std::scoped_lock hold(m_lock);
    m_starters.push_back({std::thread([this, id, path = std::move(path), done] {
                              RunTranscode(id, path);
                              *done = true;
                          }),
                          done});
}

// only_done true joins just the threads whose flag is set; false joins all. Threads are spliced
// out under the lock and joined outside it, because RunTranscode takes m_lock too.
void uiLogicsyncdevice::JoinStarters(bool only_done)
{
    std::list<Starter> ended;
    {
        std::scoped_lock hold(m_lock);
        for (auto it = m_starters.begin(); it != m_starters.end();) {
            // Saved before the splice, which moves it into ended.
            const auto next = std::next(it);
            if (!only_done || *it->done) ended.splice(ended.end(), m_starters, it);
            it = next;
        }
    }
    for (Starter& starter : ended) starter.thread.join();
}

// The graph is built on this thread: building it takes a while, and the
// download manager's event thread must not wait for it.
void uiLogicsyncdevice::RunTranscode(std::int64_t id, const std::u16string& path)
{
    if (path.empty()) return;
    // COM is uninitialized only when this call succeeded.
    const HRESULT com = CoInitialize(nullptr);
    // The callback only tells the host; the finish itself is handled in OnTranscodeFinished.
    auto transcode = std::make_shared<CTranscode>(m_host.engine, [this] {
        if (m_host.post_transcode_finished) m_host.post_transcode_finished();
    });
    const std::u16string output = mp4_beside(path);
    bool begun = false;
    {
        std::scoped_lock hold(m_lock);
        // One transcode at a time: when one is already held, this one is never started and is only
        // released.
        if (!m_transcode) {
            m_transcode = transcode;
            m_output = output;
            begun = true;
        }
    }
    // A transcode that ended (or failed) already was taken by OnTranscodeFinished.
    if (begun && !transcode->Start(path, output)) {
        bool mine = false;
        {
            std::scoped_lock hold(m_lock);
            // Only the thread still holding its transcode cleans up, marks the row failed and
            // moves the queue, so this is done once.
            if (m_transcode == transcode) {
                m_transcode.reset();
                mine = true;
            }
        }
        if (mine) {
            transcode->Stop();
            transcode->Finish();
            ShowRowStatus(id, CITunesDBMgr::SyncFailed);
            MoveOn(id);
        }
    }
    // This thread's reference goes while COM is still initialized here.
    transcode.reset();
    if (SUCCEEDED(com)) CoUninitialize();
}

void uiLogicsyncdevice::OnTranscodeFinished()
{
    std::shared_ptr<CTranscode> transcode;
    std::u16string output;
    std::int64_t id = 0;
    {
        std::scoped_lock hold(m_lock);
        // Taking it empties m_transcode, so a second call returns at the check below and a failing
        // Start in RunTranscode no longer claims it.
        transcode = std::move(m_transcode);
        output = m_output;
        if (!m_queue.empty()) id = m_queue.front().id;
    }
    if (!transcode) return;
    transcode->Stop();
    const bool made = transcode->Finish();
    // The copy may have taken a free name in a hidden folder beside a
    // download of the same title: that folder is only the device's copy's,
    // and goes once the copy to the device ended, failed or not.
    std::string hidden_folder;
    // Finish can report a file other than the one asked for; its folder is then the hidden folder.
    if (made && transcode->Output() != output) {
        output = transcode->Output();
        hidden_folder = std::filesystem::path(plat::utf16_to_utf8(output)).parent_path().string();
    }
    transcode.reset();
    if (made) {
        // The last copy ends first, so that its statuses reach its own row.
        m_library.Wait();
        {
            std::scoped_lock hold(m_lock);
            // Set only after the previous sync ended, so OnSyncStatus sends each status to the row
            // of the copy it belongs to.
            m_syncing = id;
        }
        m_library.Sync({plat::utf16_to_utf8(output)}, true, [hidden_folder] {
            std::error_code ignored;
            // Removal errors are ignored; an empty name removes nothing.
            if (!hidden_folder.empty()) std::filesystem::remove_all(hidden_folder, ignored);
        });
    } else {
        ShowRowStatus(id, CITunesDBMgr::SyncFailed);
    }
    // The queue moves on while the library syncs, made or not.
    MoveOn(id);
}

void uiLogicsyncdevice::UpdateTranscodePercent()
{
    int percent = 0;
    std::int64_t id = 0;
    {
        std::scoped_lock hold(m_lock);
        if (!m_transcode || m_queue.empty()) return;
        // Read under m_lock, since OnTranscodeFinished may take the transcode at any time.
        percent = m_transcode->Percent();
        id = m_queue.front().id;
    }
    ShowRowText(id, StageText("Transcoding", percent));
}

void uiLogicsyncdevice::OnSyncStatus(LPCWSTR, DWORD status)
{
    std::int64_t id = 0;
    {
        std::scoped_lock hold(m_lock);
        id = m_syncing;
    }
    ShowRowStatus(id, status);
}

// A linear scan of the list's rows; null when there is no list or no row has the id.
UI::wsyncdevicelistitem* uiLogicsyncdevice::RowOf(std::int64_t id) const
{
    for (int i = 0; m_list && i < m_list->GetRowCount(); ++i) {
        auto* row = dynamic_cast<UI::wsyncdevicelistitem*>(m_list->GetRow(i));
        if (row && row->SyncRecord().id == id) return row;
    }
    return nullptr;
}

void uiLogicsyncdevice::ShowRowText(std::int64_t id, const std::u16string& text)
{
    CMutexGuard hold(UIRenderMutex());
    UI::wsyncdevicelistitem* row = RowOf(id);
    if (!row) return;
    // Setting the text also makes the percent label visible.
    row->Percent()->SetText(text.c_str());
    row->Percent()->Show(true);
    row->Invalidate();
}

void uiLogicsyncdevice::ShowRowStatus(std::int64_t id, DWORD status)
{
    CMutexGuard hold(UIRenderMutex());
    if (UI::wsyncdevicelistitem* row = RowOf(id)) row->SetSyncStatus(std::int32_t(status));
}

// The row keeps its stage text: only its record (and so its mark) changes.
void uiLogicsyncdevice::SetRowDownload(std::int64_t id, std::optional<std::int32_t> status,
                                       std::optional<int> percent)
{
    CMutexGuard hold(UIRenderMutex());
    UI::wsyncdevicelistitem* row = RowOf(id);
    if (!row) return;
    // Only the given fields change; nullopt leaves a field as stored.
    ItemSyncRecord record = row->SyncRecord();
    if (status) record.download_status = *status;
    if (percent) record.download_percent = *percent;
    row->SetSyncRecord(record);
    // When the row is selected, the mark is lent again so it follows the new download state.
    if (m_list && m_list->GetRow(m_list->GetSelection()) == row) m_list->LendMark(*row, true);
}

// The selected row's marks: pause stops its download, play resumes it. The
// row's mark turns only when the download manager knew the download.
bool uiLogicsyncdevice::OnPauseResume(UI::EventArgs& e)
{
    IOstrel* downloader = m_host.downloader ? m_host.downloader() : nullptr;
    std::int64_t id = 0;
    bool pause = false;
    {
        CMutexGuard hold(UIRenderMutex());
        // The marks sit on the selected row, so the sender's parent is that row. False is returned
        // only when there is no such row or list.
        auto* row = e.sender ? dynamic_cast<UI::wsyncdevicelistitem*>(e.sender->GetParent()) : nullptr;
        if (!row || !m_list) return false;
        id = row->SyncRecord().id;
        pause = e.sender == m_list->PauseMark();
    }
    std::list<RSSData::tRSSItem> items;
    // A failed or empty item lookup ends the press without a call to the manager.
    if (!downloader || !m_db || m_db->GetItems(id, &items) != 0 || items.empty()) return true;
    const std::string& key = items.front().original_media_url;
    // The manager is asked by the item's original media address; a nonzero answer means it knew
    // the download.
    const LONG known = pause ? downloader->Pause(key.c_str()) : downloader->Resume(key.c_str());
    if (known != 0) SetRowDownload(id, pause ? DownloadStands : DownloadRuns, std::nullopt);
    return true;
}

bool uiLogicsyncdevice::OnDeviceChange(WPARAM event, LPARAM record) { return m_detector.OnDeviceChange(event, record); }

void uiLogicsyncdevice::OnDeviceArrival(char) { ShowConnected(true); }

// The detector is asked again, since another device may still be present.
void uiLogicsyncdevice::OnDeviceRemoval(char) { ShowConnected(m_detector.HasDevice()); }

void uiLogicsyncdevice::ShowConnected(bool connected)
{
    // m_device_text is only set when m_pane was found, so m_pane is valid below.
    if (!m_device_text) return;
    CMutexGuard hold(UIRenderMutex());
    m_device_text->SetText(connected ? u"(Connected)" : u"(Not Connected)");
    m_pane->Invalidate();
}
