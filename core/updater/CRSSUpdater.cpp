#include "core/updater/CRSSUpdater.h"
#include "core/updater/MediaFileRemoval.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/feeddb/CppSQLite3Exception.h"
#include "components/common/feeddb/WriteResult.h"
#include "feedparser/pellow/PellowLib.h"
#include "outside/ostrel/IOstrel.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/Bstr.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Time.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/fs/Files.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

constexpr ULONG items_per_fetch = 50;
constexpr std::int64_t filetime_units_per_second = 10'000'000;
constexpr DWORD background_item_pause_ms = 5;
constexpr DWORD user_item_pause_ms = 1;
constexpr DWORD after_background_update_ms = 1000;
constexpr DWORD after_due_channel_ms = 2000;

// Ends a transaction on every way out of its scope, so an interrupted refresh
// keeps what it wrote and never leaves the shared named mutex held.
class Transaction {
public:
    explicit Transaction(CRSSDBMgr& database) : m_database(database) { m_database.BeginTransaction(); }
    ~Transaction()
    {
        if (!m_ended)
            m_database.CommitTransaction();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // 0, or SQLite's code of a commit that did not take.
    int commit()
    {
        m_ended = true;
        return m_database.CommitTransaction();
    }

private:
    CRSSDBMgr& m_database;
    bool m_ended = false;
};

// "SQLITE_FULL[13]": the name of the primary code (or the wrapper's own), then the code as given.
std::string describe(int code)
{
    const int named = code == CppSQLite3Exception::CPPSQLITE_ERROR ? code : code & 0xFF;
    return std::string(CppSQLite3Exception::errorCodeAsString(named)) + "[" + std::to_string(code) + "]";
}

}

CRSSUpdater::CRSSUpdater(CRSSDBMgr& database, IOstrel* ostrel, std::uint32_t interval_seconds,
                         std::int32_t max_items, std::string cache_folder, std::int64_t cache_limit_kb,
                         std::vector<std::string> media_folders, Clock clock)
    : m_database(database),
      m_ostrel(ostrel),
      m_clock(clock ? std::move(clock) : Clock([] { return static_cast<std::int64_t>(plat::filetime_now()); })),
      m_media_folders(std::move(media_folders)),
      m_interval(interval_seconds),
      m_max_items(max_items),
      m_cache_limit_kb(cache_limit_kb),
      m_cache_folder(std::move(cache_folder))
{
}

CRSSUpdater::~CRSSUpdater()
{
    Stop();
}

void CRSSUpdater::Start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_stop_event.reset();
    m_thread.start([this] { return run(); });
}

void CRSSUpdater::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        CoCancelCall(m_thread.id(), 0);
    m_stop_event.set();
    m_thread.join();
}

void CRSSUpdater::Request(std::int64_t id)
{
    {
        std::scoped_lock hold(m_queue_lock);
        std::erase(m_queue, id);
        m_queue.push_back(id);
    }
    m_wake.set();
}

void CRSSUpdater::Reconfigure(std::uint32_t interval_seconds, std::int32_t max_items, std::string cache_folder,
                              std::int64_t cache_limit_kb)
{
    m_interval = interval_seconds;
    m_max_items = max_items;
    m_cache_limit_kb = cache_limit_kb;
    {
        std::scoped_lock hold(m_cache_folder_lock);
        m_cache_folder = std::move(cache_folder);
    }
    RequestAll();
}

void CRSSUpdater::AddListener(IRSSUpdateListener* listener)
{
    std::scoped_lock hold(m_listener_lock);
    m_listeners.push_back(listener);
}

void CRSSUpdater::RemoveListener(IRSSUpdateListener* listener)
{
    std::scoped_lock hold(m_listener_lock);
    std::erase(m_listeners, listener);
}

bool CRSSUpdater::begin_update(std::int64_t channel_id)
{
    std::scoped_lock hold(m_listener_lock);
    return std::all_of(m_listeners.begin(), m_listeners.end(),
                       [&](IRSSUpdateListener* listener) { return listener->OnBeginUpdate(channel_id); });
}

void CRSSUpdater::updated(std::int64_t channel_id, bool success)
{
    std::scoped_lock hold(m_listener_lock);
    for (IRSSUpdateListener* listener : m_listeners)
        listener->OnUpdated(channel_id, success);
}

// A stop answers the refresh it broke off as failed. Another request does
// not: the refresh comes back after it (ProcessQueue) and is answered then.
// Answered as failed, a channel the feed view waited for said the site could
// not be reached while the site had answered.
void CRSSUpdater::broken_off(std::int64_t channel_id, Interruption interruption)
{
    if (interruption == Interruption::Stop) {
        updated(channel_id, false);
        return;
    }
    plat::debug_log("feed updater: channel " + std::to_string(channel_id) +
                    " was broken off by another request; it is fetched again after it");
}

std::int64_t CRSSUpdater::due_time() const
{
    return now() - static_cast<std::int64_t>(m_interval.load()) * filetime_units_per_second;
}

void CRSSUpdater::Wait(DWORD ms)
{
    const DWORD woken = plat::wait_any({&m_stop_event, &m_wake}, ms);
    if (woken == WAIT_OBJECT_0) {
        m_stop_event.reset();
        throw Interruption::Stop;
    }
    if (woken == WAIT_OBJECT_0 + 1) {
        m_wake.reset();
        throw Interruption::Wake;
    }
}

DWORD CRSSUpdater::run() noexcept
{
    const HRESULT com = CoInitialize(nullptr);
    // Stop cancels a feed transfer under way rather than wait for its time-out.
    CoEnableCallCancellation(nullptr);
    plat::set_current_thread_priority(THREAD_PRIORITY_LOWEST);
    m_database.AddListener(this);
    bool maintenance = true;
    while (!m_stop) {
        try {
            if (maintenance) {
                PurgeDeletedChannels();
                TrimCache();
                maintenance = false;
            } else {
                Wait(static_cast<DWORD>(std::min<std::uint64_t>(m_interval.load() * 1000ULL, INFINITE - 1)));
                RequestAll();
                maintenance = true;
            }
        } catch (Interruption interruption) {
            if (interruption == Interruption::Stop || !ProcessQueue())
                break;
        } catch (const std::exception& e) {
            // A database that cannot prepare a statement: try again after the next wait.
            plat::debug_log(std::string("feed updater: ") + e.what());
            maintenance = false;
        }
    }
    m_database.RemoveListener(this);
    CoDisableCallCancellation(nullptr);
    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}

bool CRSSUpdater::ProcessQueue()
{
    for (;;) {
        std::optional<std::int64_t> id;
        try {
            Wait(1);
            {
                std::scoped_lock hold(m_queue_lock);
                if (m_queue.empty())
                    return true;
                id = m_queue.front();
                m_queue.pop_front();
            }
            process(*id);
        } catch (Interruption interruption) {
            if (interruption == Interruption::Stop)
                return false;
            // Broken off by another request, which is served first: the
            // refresh comes back after it and is answered then. A user's
            // request already asked for again stays where that put it.
            if (id && *id != 0) {
                std::scoped_lock hold(m_queue_lock);
                if (*id < 0 || std::find(m_queue.begin(), m_queue.end(), *id) == m_queue.end())
                    m_queue.push_back(*id);
            }
        } catch (const std::exception& e) {
            // A statement the database could not prepare: the request still gets its answer.
            plat::debug_log(std::string("feed updater: ") + e.what());
            if (id && *id != 0)
                updated(*id > 0 ? *id : -*id, false);
        }
    }
}

namespace {

// The code of a write that failed for the store; 0 for success and for a row refused for itself.
int store_failure(int code)
{
    return feeddb::refused_for_its_row(code) ? 0 : code;
}

// The temporary channel's address ("TempChannel") names no feed: nothing to fetch.
bool has_feed(const RSSData::tRSSChannel& channel)
{
    return plat::starts_with_nocase(channel.feed_url, "http://") ||
           plat::starts_with_nocase(channel.feed_url, "https://");
}

}

void CRSSUpdater::process(std::int64_t id)
{
    if (id == 0) {
        std::list<RSSData::tRSSChannel> stale;
        m_database.GetStaleChannels(due_time(), &stale);
        std::scoped_lock hold(m_queue_lock);
        for (const auto& channel : stale)
            if (has_feed(channel))
                m_queue.push_back(-channel.id);
        return;
    }
    std::list<RSSData::tRSSChannel> found;
    m_database.GetChannels(id > 0 ? id : -id, &found);
    if (id > 0) {
        // A user's request is always answered, also for a channel that is gone;
        // one broken off by another request is answered when it comes back.
        bool success = false;
        try {
            success = !found.empty() && UpdateChannel(found.front(), Notify::Yes, user_item_pause_ms);
        } catch (Interruption interruption) {
            broken_off(id, interruption);
            throw;
        }
        updated(id, success);
        return;
    }
    if (!found.empty() && !has_feed(found.front()))
        return;
    if (!found.empty() && found.front().last_update_time < due_time()) {
        const RSSData::tRSSChannel& channel = found.front();
        bool success = false;
        try {
            success = UpdateChannel(channel, Notify::Yes, background_item_pause_ms);
        } catch (Interruption interruption) {
            broken_off(channel.id, interruption);
            throw;
        }
        try {
            Wait(after_background_update_ms);
            TrimChannel(channel);
        } catch (Interruption) {
            updated(channel.id, success);
            throw;
        }
        updated(channel.id, success);
    }
    Wait(after_due_channel_ms);
}

bool CRSSUpdater::UpdateChannel(const RSSData::tRSSChannel& channel, Notify notify, DWORD pause_ms)
{
    if (notify == Notify::Yes && !begin_update(channel.id))
        return false;
    plat::ComPtr<IRSSParser> parser;
    if (!has_feed(channel) ||
        FAILED(CoCreateInstance(CLSID_RSSParser, nullptr, CLSCTX_ALL, IRSSParser::iid, parser.put_void())))
        return false;
    plat::ComPtr<IRSSChannel> feed;
    const plat::Bstr url = plat::Bstr::from_utf8(channel.feed_url);
    if (const HRESULT read = parser->ParseRSS(url.get(), items_per_fetch, feed.put()); FAILED(read) || !feed) {
        char result[16];
        std::snprintf(result, sizeof result, "0x%08X", unsigned(read));
        plat::debug_log("feed updater: channel " + std::to_string(channel.id) + " (" + channel.feed_url +
                        ") could not be read: " + result);
        return false;
    }
    LONG count = 0;
    if (FAILED(feed->GetRSSItemSize(&count)))
        return false;
    int failure = 0;
    {
        Transaction transaction(m_database);
        // Last item first, so the feed's first item ends with the latest times.
        for (LONG index = count - 1; index >= 0 && failure == 0; --index) {
            Wait(pause_ms);
            plat::ComPtr<IRSSItem> parsed;
            RSSData::tRSSItem item;
            auto record = SUCCEEDED(feed->GetRSSItem(index, parsed.put())) ? parsed.as<IRSSItemRecord>()
                                                                            : plat::ComPtr<IRSSItemRecord>();
            if (record && SUCCEEDED(record->GetRecord(&item)))
                failure = write_item(channel, item);
            Wait(pause_ms);
        }
        const int committed = transaction.commit();
        if (failure == 0)
            failure = committed;
    }
    // Only a refresh that was stored counts as done: else the channel stays due and the next period tries again.
    if (failure == 0)
        failure = m_database.SetChannelUpdateTime(channel.id, now());
    if (failure != 0) {
        plat::debug_log("feed updater: channel " + std::to_string(channel.id) + " (" + channel.feed_url +
                        ") was not stored: " + describe(failure) + "; it stays due and is fetched again");
        return false;
    }
    return true;
}

// A row refused for itself is passed by: the channel's other items still go in.
int CRSSUpdater::write_item(const RSSData::tRSSChannel& channel, RSSData::tRSSItem& item)
{
    std::list<RSSData::tRSSItem> existing;
    m_database.FindItem(channel.id, item.title, item.link, &existing);
    const std::int64_t time = now();
    if (existing.empty()) {
        item.id = 0;
        item.type = 3;
        item.set_status(0);
        item.folder_id = channel.folder_id();
        item.channel_id = channel.id;
        item.reference_id = 0;
        item.mark_delete = item.mark_read = item.mark_favorite = item.can_prefetch = item.mark_hd = false;
        item.original_media_url = !item.media_content_url.empty() ? item.media_content_url : item.link;
        item.modify_time = item.create_time = time;
        return store_failure(m_database.InsertItem(&item));
    }
    RSSData::tRSSItem& row = existing.front();
    row.modify_time = row.create_time = time;
    if (row.mark_delete) {
        if (const int failure = store_failure(m_database.SetItemMarkDelete(row.id, false)))
            return failure;
    }
    return store_failure(m_database.SetItemTimes(row.id, row));
}

void CRSSUpdater::TrimChannel(const RSSData::tRSSChannel& channel)
{
    std::list<RSSData::tRSSItem> marked;
    m_database.GetDeletedItems(channel.id, &marked);
    Wait(1);
    DeleteItems(marked, DeleteMode::Remove);
    Wait(1);
    const std::int32_t max_items = m_max_items.load();
    int live = 0;
    m_database.CountChannelItemsFiltered(channel.id, false, false, &live);
    for (bool first_pass = true; live > max_items; first_pass = false) {
        // Rows still marked (a removal that failed) sort among the oldest: ask
        // for enough rows to get past them, and mark only rows not marked yet.
        int all = 0;
        m_database.CountChannelItemsFiltered(channel.id, true, false, &all);
        std::list<RSSData::tRSSItem> candidates;
        m_database.GetTrimCandidates(channel.id, first_pass, live - max_items + (all - live), &candidates);
        std::erase_if(candidates, [](const RSSData::tRSSItem& row) { return row.mark_delete; });
        if (candidates.size() > static_cast<std::size_t>(live - max_items))
            candidates.resize(static_cast<std::size_t>(live - max_items));
        // Nothing left to mark (the rest have downloads or are kept): done.
        if (candidates.empty())
            break;
        DeleteItems(candidates, DeleteMode::MarkOnly);
        m_database.CountChannelItemsFiltered(channel.id, false, false, &live);
    }
}

void CRSSUpdater::DeleteItems(const std::list<RSSData::tRSSItem>& rows, DeleteMode mode)
{
    Transaction transaction(m_database);
    for (const auto& row : rows) {
        if (mode == DeleteMode::MarkOnly) {
            m_database.SetItemMarkDelete(row.id, true);
            continue;
        }
        if (m_database.DeleteItem(row.id) != 0)
            continue;
        remove_download(row);
        if (!row.local_media_file_path.empty())
            remove_local_file(row.local_media_file_path);
    }
}

// The task was added under the address the item was downloaded from.
bool CRSSUpdater::remove_download(const RSSData::tRSSItem& row)
{
    if (!m_ostrel || row.original_media_url.empty())
        return false;
    DownloadTaskInfo task;
    task.key = row.original_media_url;
    task.title = row.title;
    return m_ostrel->RemoveTask(&task, nullptr) != 0;
}

void CRSSUpdater::remove_local_file(const std::string& path) const
{
    std::vector<std::string> folders = m_media_folders;
    folders.push_back(cache_folder());
    if (remove_media_file(path, folders) == MediaFileRemoval::Outside)
        plat::debug_log("feed updater: a media file outside the download and cache folders is left alone: " + path);
}

void CRSSUpdater::PurgeDeletedChannels()
{
    std::list<RSSData::tRSSChannel> channels;
    m_database.GetMarkedDeletedChannels(&channels);
    for (auto& channel : channels) {
        Wait(1);
        std::list<RSSData::tRSSItem> rows;
        m_database.GetChannelItems(channel.id, &rows);
        DeleteItems(rows, DeleteMode::Remove);
        if (channel.is_predefine) {
            channel.disabled = true;
            m_database.UpdateChannel(channel);
        } else {
            m_database.DeleteChannel(channel.id);
        }
    }
}

std::string CRSSUpdater::cache_folder() const
{
    std::scoped_lock hold(m_cache_folder_lock);
    return m_cache_folder;
}

std::uint64_t CRSSUpdater::cache_size() const
{
    std::vector<plat::FolderEntry> entries;
    plat::list_folder(cache_folder(), entries);
    std::uint64_t total = 0;
    for (const auto& entry : entries)
        if (entry.kind == plat::EntryKind::File)
            total += entry.size;
    return total;
}

void CRSSUpdater::TrimCache()
{
    const std::int64_t limit_kb = m_cache_limit_kb.load();
    if (limit_kb < 0)
        return;
    const auto limit = static_cast<std::uint64_t>(limit_kb) * 1024;
    if (cache_size() < limit)
        return;
    std::list<RSSData::tRSSItem> rows;
    m_database.GetItems(0, &rows);
    std::erase_if(rows, [](const RSSData::tRSSItem& row) {
        return row.status() == 0 || row.mark_favorite || row.can_prefetch || row.mark_delete;
    });
    rows.sort([](const RSSData::tRSSItem& a, const RSSData::tRSSItem& b) { return a.modify_time < b.modify_time; });
    Transaction transaction(m_database);
    for (const auto& row : rows) {
        if (!remove_download(row))
            continue;
        m_database.SetItemStatus(row.id, 0);
        if (cache_size() < limit)
            return;
    }
}
