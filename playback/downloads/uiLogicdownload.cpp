#include "playback/downloads/uiLogicdownload.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "outside/ostrel/IOstrel.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/fs/Files.h"
#include "playback/common/NameClean.h"
#include "screens/builder/UIIds.h"
#include "screens/video/wdownloadlist.h"
#include "screens/video/wdownloadlistitem.h"
#include "screens/video/wrightwindow.h"
#include "screens/video/wtitlewindow.h"
#include "screens/widgets/wdragwindow.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/genericlist/wtlist.h"
#include "toolkit/resmgr/d3dresMgr.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/EventSet.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>

namespace {

namespace ItemStatus = RSSData::ItemStatus;

constexpr const char* PaneName = "window-mydownload";
constexpr const char* FolderButtonName = "btn_mydownload-title-openlocal";
constexpr int ScrollFrames = 30;
constexpr std::int32_t QueuedType = 4;
// A row's download state: the selected row shows the resume mark while it
// stands and the pause mark while it runs.
constexpr std::int32_t DownloadStands = 0;
constexpr std::int32_t DownloadRuns = 2;

// The row's words for a download that failed or was refused.
constexpr int DiskFullText = 7122;
constexpr int FolderGoneText = 7123;
constexpr int NotFetchedText = 7124;
constexpr int FolderRefusedText = 7125;
constexpr int NotStartedText = 7126;
constexpr int FileDeletedText = 7127;

std::u16string text_of(int id)
{
    const UI::d3dresMgr* manager = UI::d3dresMgr::Instance();
    return manager ? manager->LoadText(id) : std::u16string();
}

// The download manager gives a failure's reason in the system's words.
int failure_text(const std::string& reason)
{
    const auto is = [&](std::initializer_list<int> errors) {
        return std::any_of(errors.begin(), errors.end(), [&](int e) { return reason == std::strerror(e); });
    };
    if (is({ENOSPC, EFBIG, EDQUOT})) return DiskFullText;
    if (is({ENOENT})) return FolderGoneText;
    if (is({EACCES, EPERM, EROFS})) return FolderRefusedText;
    return NotFetchedText;
}

const DownloadTaskInfo* task_of(void* sender)
{
    return static_cast<const DownloadTaskInfo*>(sender);
}

// The drag window flies in its parent (the UI root), so the target is the row's
// place in those terms once the list has scrolled to it: the row's own
// position is only its place among the list's rows.
UI::fpoint LandingPlace(UI::wtlist& list, UI::widget& row)
{
    UI::fpoint at = row.UpdateScreenOrigin();
    at.y -= list.GetScrollTarget();
    if (UI::widget* holder = list.GetDragWindow()->GetParent()) {
        const UI::fpoint base = holder->UpdateScreenOrigin();
        at = {at.x - base.x, at.y - base.y};
    }
    return at;
}

}  // namespace

void uiLogicdownload::Init(Host host, CRSSDBMgr& db)
{
    m_host = std::move(host);
    m_db = &db;
    if (auto* right = dynamic_cast<UI::wrightwindow*>(UI::GetWidgetById(UI::ids::RightWindow))) {
        for (UI::wtitlewindow* pane : right->Panes())
            if (pane->GetName() == PaneName) m_pane = pane;
    }
    if (!m_pane) {
        plat::debug_log("downloads page: no download pane in window 96");
        return;
    }
    m_list = dynamic_cast<UI::wdownloadlist*>(m_pane->GetList());
    if (UI::widget* button = m_pane->TitleBar()->FindChild(FolderButtonName))
        button->GetEvent("button_clicked", true)->Subscribe(&uiLogicdownload::OpenFolder, this);
    if (m_list) {
        m_list->GetEvent("list_click", true)->Subscribe(&uiLogicdownload::OnRowEvent, this);
        m_list->GetEvent("listitem_delete", true)->Subscribe(&uiLogicdownload::OnRowRemoved, this);
        m_list->PauseMark()->GetEvent("button_clicked", true)->Subscribe(&uiLogicdownload::OnPauseResume, this);
        m_list->PlayMark()->GetEvent("button_clicked", true)->Subscribe(&uiLogicdownload::OnPauseResume, this);
    }
    LoadList();
}

std::string uiLogicdownload::LocalFileName(const std::string& title) const
{
    const std::string folder = m_host.download_folder ? m_host.download_folder() : std::string();
    return playback::titled_file_path(folder, title, ".mp4");
}

bool uiLogicdownload::ReadItem(std::int64_t id, RSSData::tRSSItem& item)
{
    std::list<RSSData::tRSSItem> items;
    if (m_db->GetItems(id, &items) != 0 || items.empty()) return false;
    item = std::move(items.front());
    return true;
}

// A row whose item is gone leaves the page; the database keeps it. A
// finished download whose file the user deleted says so, as a click on it
// does, and is fetched only when asked for. An unfinished one whose file is
// missing is handed to the download manager again. The database and
// the files are read before the render lock is taken, which the rows alone
// need: the compose thread never waits for SQLite.
void uiLogicdownload::LoadList()
{
    struct Listed {
        ItemDownloadRecord row;
        RSSData::tRSSItem item;
        std::string file;
        std::string shown_file;   // where the file stands, for the row's tip
        bool present;
        bool known;   // to the download manager
    };
    std::vector<Listed> listed;
    std::list<ItemDownloadRecord> rows;
    m_db->GetItemDownloadInfos(&rows);
    IOstrel* downloader = Downloader();
    for (const ItemDownloadRecord& row : rows) {
        RSSData::tRSSItem item;
        if (!ReadItem(row.id, item)) continue;
        // The download manager knows where its file stands (maybe a free name
        // beside the title's, or a folder the user chose before this one) and
        // fetches again one whose file went.
        const std::string wanted = LocalFileName(item.title);
        std::u16string got, task_path;
        const bool known = downloader && downloader->DownloadedFile(item.original_media_url.c_str(),
                                                                    plat::utf8_to_utf16(wanted), &got, &task_path) != 0;
        const std::string file = known ? plat::utf16_to_utf8(task_path) : wanted;
        const bool present = known ? !got.empty() && FileExists(plat::utf16_to_utf8(got)) : FileExists(wanted);
        listed.push_back({row, std::move(item), file, got.empty() ? file : plat::utf16_to_utf8(got), present, known});
        // Killed between its last percent and its end, a whole download was stored running: it shows finished.
        if (row.percent == 100) listed.back().row.status = UI::wdownloadlistitem::FinishedState;
    }
    {
        CMutexGuard hold(UIRenderMutex());
        for (const Listed& l : listed) {
            const std::size_t count = m_records.size();
            UI::wdownloadlistitem* widget = nullptr;
            if (m_list && count < std::size_t(m_list->GetRowCount()))
                widget = dynamic_cast<UI::wdownloadlistitem*>(m_list->GetRow(int(count)));
            if (widget)
                widget->LoadItem(l.row, l.item);
            else
                widget = AppendRow(l.row, l.item);
            if (widget) widget->SetFile(l.shown_file);
            m_records.push_back({l.row, widget, l.item.original_media_url, l.file, l.present ? l.shown_file : std::string()});
        }
    }
    // Only a download that was running goes on: a row that stood (paused,
    // failed, or its finished file deleted) waits for its play mark.
    std::vector<std::int64_t> deleted;
    for (const Listed& l : listed) {
        if (l.present) continue;
        if (l.row.percent == 100) {
            deleted.push_back(l.row.id);
            if (IOstrel* downloader = Downloader(); downloader && l.known) ForgetTask(*downloader, l.item.original_media_url, l.file);
        } else if (l.row.status == DownloadRuns) {
            ResumeDownload(l.item, l.file);
        }
    }
    if (!deleted.empty()) StandFailed(deleted, FileDeletedText, 0);
}

// The download manager lets the row's own task go, with its temporary file.
void uiLogicdownload::ForgetTask(IOstrel& downloader, const std::string& key, const std::string& file)
{
    if (key.empty()) return;
    DownloadTaskInfo task;
    task.key = key;
    task.local_path = plat::utf8_to_utf16(file);
    downloader.RemoveTask(&task, nullptr);
}

UI::wdownloadlistitem* uiLogicdownload::AppendRow(const ItemDownloadRecord& row, const RSSData::tRSSItem& item)
{
    if (!m_list) return nullptr;
    auto* widget = new UI::wdownloadlistitem();
    widget->LoadItem(row, item);
    m_list->AddRow(widget);
    widget->GetEvent("listitem_click", true)->Subscribe(&uiLogicdownload::OnRowClick, this);
    return widget;
}

// A task the download manager refuses is said on its row, which stands and
// offers to try again. The file is the row's: a download begun before the
// user chose another folder goes on where it began.
void uiLogicdownload::ResumeDownload(const RSSData::tRSSItem& item, const std::string& file)
{
    IOstrel* downloader = Downloader();
    if (!downloader) return;
    DownloadTaskInfo task;
    task.key = item.original_media_url;
    task.address = item.convert_media_url;
    task.title = item.title;
    task.mode = 1;
    task.quality = 2;
    task.local_path = plat::utf8_to_utf16(file);
    if (downloader->AddTask(&task, OSTREL_KIND_USER_VIDEO) == 0) {
        const std::string folder = std::filesystem::path(file).parent_path().string();
        const bool writable = ::access(folder.c_str(), W_OK) == 0 || errno == ENOENT;
        plat::debug_log("downloads page: the download of " + task.key + " was refused");
        StandFailed({item.id}, writable ? NotStartedText : FolderRefusedText);
        return;
    }
    SetRowState(item.id, DownloadRuns);
    RSSData::tRSSItem stored;
    if (!ReadItem(item.id, stored) || stored.status() == ItemStatus::HighQuality) return;
    stored.set_status(ItemStatus::Downloading);
    m_db->UpdateItem(stored);
}

// Only the rows of this very download: the task's key and target file. A
// play, picture or cache task of the same address names another file.
std::vector<std::int64_t> uiLogicdownload::RowsOf(const DownloadTaskInfo& task) const
{
    const std::string file = plat::utf16_to_utf8(task.local_path);
    std::vector<std::int64_t> ids;
    CMutexGuard hold(UIRenderMutex());
    for (const Record& record : m_records)
        if (record.key == task.key && record.file == file) ids.push_back(record.row.id);
    return ids;
}

LONG uiLogicdownload::OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR extra)
{
    if (!sender || !m_db) return 0;
    const DownloadTaskInfo& task = *task_of(sender);
    const std::vector<std::int64_t> ids = RowsOf(task);
    if (ids.empty()) return 0;
    if (code == EVT_DOWNLOAD_STATE && value == DOWNLOAD_FINISHED) {
        SetProgress(ids, 100);
        MarkFinished(task, ids);
    } else if (code == EVT_DOWNLOAD_STATE && value == DOWNLOAD_FAILED) {
        plat::debug_log("downloads page: the download of " + task.key + " failed: " + task.block.reason);
        StandFailed(ids, failure_text(task.block.reason));
    } else if (code == EVT_DOWNLOAD_PROGRESS) {
        // The download manager carries the percent beside the byte count.
        SetProgress(ids, int(extra));
    }
    return 0;
}

void uiLogicdownload::SetProgress(const std::vector<std::int64_t>& ids, int percent)
{
    ChangeRecords(ids, [percent](Record& record) {
        record.row.percent = percent;
        if (!record.widget) return;
        record.widget->SetWaiting(false);
        record.widget->SetRow(record.row);
    });
}

// The records of these items are changed under the render lock, their rows
// stored once it is let go.
void uiLogicdownload::ChangeRecords(const std::vector<std::int64_t>& ids, const std::function<void(Record&)>& change)
{
    std::vector<StoredRow> changed;
    {
        CMutexGuard hold(UIRenderMutex());
        for (const std::int64_t id : ids) {
            const int at = PositionOf(id);
            if (at < 0) continue;
            Record& record = m_records[std::size_t(at)];
            change(record);
            changed.push_back(Snapshot(record));
        }
    }
    StoreRows(changed);
}

// Callers hold UIRenderMutex.
uiLogicdownload::StoredRow uiLogicdownload::Snapshot(const Record& record)
{
    return {record.row, ++m_changes};
}

// Snapshots taken in one order may reach here in another (the download
// manager's thread and the UI thread both change rows): a row a later change
// has already stored is not written back over.
void uiLogicdownload::StoreRows(const std::vector<StoredRow>& rows)
{
    std::scoped_lock hold(m_store_lock);
    for (const StoredRow& stored : rows) {
        std::uint64_t& newest = m_stored_changes[stored.row.id];
        if (stored.change < newest) continue;
        newest = stored.change;
        m_db->UpdateItemDownloadInfo(stored.row);
    }
}

// A high-quality download marks its items 1280; a standard one 1024, never
// lowering an item already downloaded in high quality.
void uiLogicdownload::MarkFinished(const DownloadTaskInfo& task, const std::vector<std::int64_t>& ids)
{
    std::map<std::int64_t, int> marks;
    for (const std::int64_t id : ids) {
        RSSData::tRSSItem item;
        if (!ReadItem(id, item)) continue;
        const bool high = task.quality == 2 || item.status() == ItemStatus::HighQuality;
        item.set_status(high ? ItemStatus::HighQuality : ItemStatus::StandardQuality);
        m_db->UpdateItem(item);
        marks[id] = item.status();
    }
    // The file may have taken a free name beside the title's: the tip names the one it took.
    const std::string file = plat::utf16_to_utf8(task.block.file);
    // A finished row, selected, gives its pause mark back.
    ChangeRecords(ids, [&](Record& record) {
        record.row.status = UI::wdownloadlistitem::FinishedState;
        record.finished_file = file.empty() ? record.file : file;
        if (!record.widget) return;
        record.widget->SetRow(record.row);
        if (!file.empty()) record.widget->SetFile(file);
        if (const auto mark = marks.find(record.row.id); mark != marks.end()) record.widget->SetQualityMark(mark->second);
        if (m_list && m_list->GetRow(m_list->GetSelection()) == record.widget) m_list->LendMark(*record.widget, true);
    });
}

// A failed download stands: its row says why and offers to resume it. One
// that reached 100 % but could not take its name is not finished.
void uiLogicdownload::StandFailed(const std::vector<std::int64_t>& ids, int text, int most)
{
    const std::u16string words = text_of(text);
    ChangeRecords(ids, [&](Record& record) {
        record.row.percent = std::min(record.row.percent, most);
        record.row.status = DownloadStands;
        if (!record.widget) return;
        record.widget->SetFailure(words);
        record.widget->SetRow(record.row);
        if (m_list && m_list->GetRow(m_list->GetSelection()) == record.widget) m_list->LendMark(*record.widget, true);
    });
}

int uiLogicdownload::PositionOf(std::int64_t id) const
{
    const auto found = std::find_if(m_records.begin(), m_records.end(), [id](const Record& r) { return r.row.id == id; });
    return found == m_records.end() ? -1 : int(found - m_records.begin());
}

int uiLogicdownload::CurrentIndex() const
{
    CMutexGuard hold(UIRenderMutex());
    return m_current;
}

UI::widget* uiLogicdownload::GetRootWidget() const { return m_list; }

void uiLogicdownload::FindItemIndex(const RSSData::tRSSItem& item)
{
    CMutexGuard hold(UIRenderMutex());
    m_current = PositionOf(item.id);
}

void uiLogicdownload::ScrollToCurrent()
{
    CMutexGuard hold(UIRenderMutex());
    if (!m_list || m_current < 0 || m_current >= m_list->GetRowCount()) return;
    m_list->ScrollRows(m_current - std::max(m_list->GetSelection(), 0));
}

void uiLogicdownload::ShowItem(const RSSData::tRSSItem* item)
{
    if (!item) return;
    FindItemIndex(*item);
    ScrollToCurrent();
    FocusCurrentItem(item);
}

// The current index is looked up for this item first: a drop names a new
// item, and the index of the row shown before would select that row instead.
void uiLogicdownload::FocusCurrentItem(const RSSData::tRSSItem* item)
{
    if (!item || !m_db) return;
    {
        CMutexGuard hold(UIRenderMutex());
        if (m_pane && m_pane->IsFolded()) {
            UI::EventArgs click;
            click.sender = m_pane;
            m_pane->FireEvent("titlewindow-click", click);
        }
        if (m_list) m_list->KeepLayingOut(ScrollFrames);
        m_current = PositionOf(item->id);
        // A row the user just removed may still be collapsing: its item
        // dropped again gets a new row and download, where the drop only
        // selected the closing row and was lost.
        if (m_current >= 0 && m_list && m_list->FinishRemoval(m_current)) m_current = PositionOf(item->id);
        if (m_current >= 0) {
            plat::debug_log("downloads page: item " + std::to_string(item->id) + " dropped again selects its row");
            ScrollToCurrent();
            return;
        }
    }
    ItemDownloadRecord row;
    row.id = item->id;
    row.type = QueuedType;
    if (m_db->InsertItemDownloadInfo(row) != 0) {
        plat::debug_log("downloads page: the download row of item " + std::to_string(item->id) + " was refused");
        return;
    }
    const std::string file = LocalFileName(item->title);
    {
        CMutexGuard hold(UIRenderMutex());
        UI::wdownloadlistitem* widget = AppendRow(row, *item);
        if (widget) widget->SetFile(file);
        m_records.push_back({row, widget, item->original_media_url, file, {}});
        m_current = int(m_records.size()) - 1;
        if (m_list && widget) {
            m_list->SelectAndScroll(m_current);
            const UI::fpoint to = LandingPlace(*m_list, *widget);
            m_list->StartFlyIn(to.x, to.y);
        }
    }
    ResumeDownload(*item, file);
}

bool uiLogicdownload::Neighbour(std::int64_t id, int step, RSSData::tRSSItem& item)
{
    std::int64_t neighbour = 0;
    {
        CMutexGuard hold(UIRenderMutex());
        const int at = PositionOf(id);
        if (at < 0 || at + step < 0 || at + step >= int(m_records.size())) return false;
        neighbour = m_records[std::size_t(at + step)].row.id;
    }
    return ReadItem(neighbour, item);
}

bool uiLogicdownload::GetPreviousItem(std::int64_t id, RSSData::tRSSItem& item) { return Neighbour(id, -1, item); }

bool uiLogicdownload::GetNextItem(std::int64_t id, RSSData::tRSSItem& item) { return Neighbour(id, 1, item); }

// The remove button: the row collapses and its download row leaves the
// database; the record goes once the list has dropped the row. Its task goes
// too, with its temporary file (a finished file stays the user's): left to
// the download manager, the download went on unseen, or stood paused with
// its part file for good.
bool uiLogicdownload::OnRowEvent(UI::EventArgs& e)
{
    auto& click = static_cast<UI::ValueEventArgs&>(e);
    if (click.reserved != UI::RemoveButtonCode) return false;
    std::int64_t id = 0;
    std::string key, file;
    {
        CMutexGuard hold(UIRenderMutex());
        const int at = int(click.value);
        if (at < 0 || at >= int(m_records.size())) return false;
        // Read first: a row still closing leaves the list (and its record) at once.
        const Record& record = m_records[std::size_t(at)];
        id = record.row.id;
        key = record.key;
        file = record.file;
        m_list->RemoveRow(at);
        m_list->LayoutRows();
    }
    m_db->DeleteItemDownloadInfo(id);
    if (IOstrel* downloader = Downloader()) ForgetTask(*downloader, key, file);
    return true;
}

// A finished row whose file the user deleted says so, and offers to fetch
// it again, where it said "Finished" and a click fetched the clip anew
// behind a row that never learnt of it.
bool uiLogicdownload::OnRowClick(UI::EventArgs& e)
{
    std::int64_t id = 0;
    std::string finished_file, key, file;
    {
        CMutexGuard hold(UIRenderMutex());
        const auto found = std::find_if(m_records.begin(), m_records.end(),
                                        [&](const Record& r) { return r.widget == e.sender; });
        if (found == m_records.end()) return false;
        id = found->row.id;
        if (found->row.status == UI::wdownloadlistitem::FinishedState)
            finished_file = found->finished_file.empty() ? found->file : found->finished_file;
        key = found->key;
        file = found->file;
    }
    if (!finished_file.empty() && !FileExists(finished_file)) {
        plat::debug_log("downloads page: the finished file " + finished_file + " was deleted");
        StandFailed({id}, FileDeletedText, 0);
        // The download manager forgets it: it fetched a finished file that
        // went again at its next start, which nobody asked for.
        if (IOstrel* downloader = Downloader()) ForgetTask(*downloader, key, file);
        return false;
    }
    RSSData::tRSSItem item;
    if (ReadItem(id, item) && m_host.play_item) m_host.play_item(item);
    return false;
}

// The current index keeps naming the same record: past the removed one it
// moves up one, on it there is none.
bool uiLogicdownload::OnRowRemoved(UI::EventArgs& e)
{
    CMutexGuard hold(UIRenderMutex());
    const auto found =
        std::find_if(m_records.begin(), m_records.end(), [&](const Record& r) { return r.widget == e.sender; });
    if (found == m_records.end()) return false;
    const int at = int(found - m_records.begin());
    m_records.erase(found);
    if (m_current == at)
        m_current = -1;
    else if (m_current > at)
        --m_current;
    return true;
}

void uiLogicdownload::SetRowState(std::int64_t id, std::int32_t status)
{
    std::vector<StoredRow> changed;
    {
        CMutexGuard hold(UIRenderMutex());
        const int at = PositionOf(id);
        if (at < 0) return;
        Record& record = m_records[std::size_t(at)];
        record.row.status = status;
        changed.push_back(Snapshot(record));
        if (record.widget) {
            if (status == DownloadRuns) record.widget->SetFailure({});
            // Running, it waits for a slot until its first bytes come; standing, it waits for nothing.
            record.widget->SetWaiting(status == DownloadRuns);
            record.widget->SetRow(record.row);
            if (m_list && m_list->GetRow(m_list->GetSelection()) == record.widget)
                m_list->LendMark(*record.widget, true);
        }
    }
    StoreRows(changed);
}

// The selected row's marks: pause stops its download, play resumes it. The
// row's mark turns only when the download manager knew the download. Play
// hands the row's own task (its address and file) to the manager again
// besides: a resume by address alone was answered by another task of the
// address (a cache or play copy), and a row whose task the manager had
// refused, or dropped, stood marked running with nothing fetching it.
bool uiLogicdownload::OnPauseResume(UI::EventArgs& e)
{
    IOstrel* downloader = Downloader();
    std::int64_t id = 0;
    std::string file;
    bool pause = false;
    {
        CMutexGuard hold(UIRenderMutex());
        const auto found = std::find_if(m_records.begin(), m_records.end(), [&](const Record& r) {
            return r.widget && e.sender && r.widget == e.sender->GetParent();
        });
        if (found == m_records.end() || !m_list) return false;
        id = found->row.id;
        file = found->file;
        pause = e.sender == m_list->PauseMark();
    }
    RSSData::tRSSItem item;
    if (!downloader || !ReadItem(id, item)) return true;
    const char* key = item.original_media_url.c_str();
    if (pause) {
        if (downloader->Pause(key) != 0) SetRowState(id, DownloadStands);
        return true;
    }
    plat::debug_log("downloads page: the download of " + item.original_media_url + " is asked for again");
    downloader->Resume(key);   // the address's other tasks a pause stopped too
    ResumeDownload(item, file);
    return true;
}

bool uiLogicdownload::OpenFolder(UI::EventArgs&)
{
    if (m_host.open_folder && m_host.download_folder) m_host.open_folder(m_host.download_folder());
    return true;
}
