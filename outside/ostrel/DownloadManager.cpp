/*
 * Manages downloads for the IOstrel interface: tasks, each a caller's record with a kind and a
 * paused flag, map onto shared units keyed by address plus target path, and each unit owns a
 * DownloadFile for its data file and segment map. Three worker threads take waiting units under
 * m_lock, run transfer() without it, and conclude the result under it again. Events are copied
 * into a queue under m_event_lock and handed to listeners by one event thread. A journal in the
 * folder holds the tasks across starts; Init must set the folder first, since AddTask refuses
 * tasks until then. The unit's atomic flags let lock holders stop a transfer that runs unlocked.
 */
#include "outside/ostrel/DownloadManager.h"

#include "outside/ostrel/DownloadFile.h"
#include "outside/ostrel/RangeFetch.h"
#include "outside/ostrel/SegmentFile.h"
#include "outside/ostrel/TaskJournal.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/fs/Files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace ostrel {
namespace {

// pick_unit lets up to this many transfers run with multi-source on, and only one otherwise.
constexpr int worker_count = 3;
// A new progress event goes out when the percentage changes, or once at least this many bytes
// arrived since the last one.
constexpr LONGLONG progress_step = 4 * OSTREL_SEGMENT_SIZE;   // bytes between progress events
constexpr const char* journal_name = "tasks.journal";
// Init appends journal lines it cannot read to this file instead of dropping them.
constexpr const char* damaged_name = "tasks.journal.damaged";

// Gives the MD5 digest as lowercase hex, 32 characters for the 16-byte digest, so the same
// identity always names the same cache file or map across starts.
std::string md5_hex(std::string_view text)
{
    unsigned char digest[16];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i)
        out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// Compares the four words of two task ids; both arrays must hold four elements.
bool same_id(const DWORD a[4], const DWORD b[4])
{
    return std::equal(a, a + 4, b);
}

}

// One fetch of one address into one file, shared through shared_ptr by its tasks, m_units, item
// handles and the worker running it, so it stays alive while any of them still holds it.
struct DownloadManager::Unit {
    enum class Phase { Waiting, Running, Finished, Failed };

    Unit(std::string from, std::filesystem::path wanted, std::filesystem::path map, bool in_cache)
        : address(from), files(std::move(from), std::move(wanted), std::move(map), in_cache)
    {
    }

    const std::string address;
    DownloadFile files;
    // Waiting becomes Running in work(), and Running becomes Waiting, Finished or Failed in
    // conclude(); add_task() and Resume() set Failed back to Waiting.
    Phase phase = Phase::Waiting;          // guarded by m_lock
    std::string reason;                    // guarded by m_lock: why it failed
    bool discarded = false;                // guarded by m_lock: its files were removed after a failure
    bool refused = false;                  // guarded by m_lock: failed, the server said the file is not there
    // These atomics are read by the transfer and by item handles while m_lock is not held.
    std::atomic<bool> interrupt{false};    // stops the transfer under way
    std::atomic<bool> restart{false};      // with interrupt: continue from the cursor
    std::atomic<bool> cancelled{false};    // the last task went
    std::atomic<bool> failed{false};
    // A segment index, not a byte offset: MoveTransfer divides the byte position by the segment
    // size.
    std::atomic<LONGLONG> cursor{0};       // segment to continue from
    // Start at -1 so the first report_progress call never matches and always queues events.
    LONGLONG reported_bytes = -1;          // worker only
    LONGLONG reported_percent = -1;        // worker only
};

// A caller's task; several tasks with different keys, kinds or ids can share one unit.
struct DownloadManager::Task {
    std::shared_ptr<const DownloadTaskInfo> record;
    LONG kind;
    bool paused;
    std::shared_ptr<Unit> unit;
};

// record is a copy taken when the event is queued, so listeners see the values of that moment.
struct DownloadManager::Event {
    std::shared_ptr<DownloadTaskInfo> record;
    LONG code;
    INT_PTR value;
    INT_PTR extra;
};

// A reader's view of a unit, handed out by Lookup; it keeps the unit alive and deletes itself on
// Release.
class DownloadManager::ItemHandle final : public IOstrelItem {
public:
    explicit ItemHandle(std::shared_ptr<Unit> unit) : m_unit(std::move(unit)) {}
    void Release(const char*) override { delete this; }
    LONG SegmentState(LONGLONG index) override
    {
        return m_unit->files.segments().present(index) ? OSTREL_OK : OSTREL_NOT_ARRIVED;
    }
    // A negative total from the segment file reads as 0.
    LONGLONG TotalSize() override { return std::max<LONGLONG>(m_unit->files.segments().total(), 0); }
    LONGLONG Downloaded() override { return m_unit->files.segments().downloaded(); }
    LONG Read(LONGLONG offset, void* buffer, LONG size, LONG* read) override
    {
        // Once the unit is cancelled or failed, reads are refused even for bytes already on disk.
        if (m_unit->cancelled || m_unit->failed)
            return OSTREL_CANCELLED;
        return m_unit->files.segments().read(offset, buffer, size, read);
    }

private:
    std::shared_ptr<Unit> m_unit;
};

// The threads start at once; workers find nothing to pick until tasks exist.
DownloadManager::DownloadManager(const Options& options) : m_options(options)
{
    for (int i = 0; i < worker_count; ++i)
        m_workers.emplace_back([this] { work(); });
    m_event_thread = std::thread([this] { deliver_events(); });
}

// Order matters: units are interrupted and workers woken and joined first, so their last
// conclusions can still queue events; then the event thread stops, and events still queued at that
// point are not delivered.
DownloadManager::~DownloadManager()
{
    {
        std::scoped_lock hold(m_lock);
        m_shutting_down = true;
        for (auto& [name, unit] : m_units)
            stop_unit(*unit);
    }
    m_work_ready.notify_all();
    for (auto& worker : m_workers)
        worker.join();
    {
        std::scoped_lock hold(m_event_lock);
        m_events_stop = true;
    }
    m_event_ready.notify_all();
    m_event_thread.join();
}

// Works once per manager; a second call, or an empty folder name, gives FALSE.
BOOL DownloadManager::Init(const char* folder, LONG) noexcept
try {
    if (!folder || !*folder)
        return FALSE;
    std::scoped_lock hold(m_lock);
    if (!m_folder.empty())
        return FALSE;
    std::filesystem::path root(folder);
    // A failure here throws into the catch below before m_folder is set, so a later Init may try
    // again.
    std::filesystem::create_directories(root);
    m_folder = root;
    std::vector<std::string> damaged;
    std::vector<std::string> deleted;   // identities of finished files the user deleted
    for (const auto& entry : read_journal(root / journal_name, &damaged)) {
        // A finished file deleted while the program was closed is not fetched
        // again unasked: its tasks go, as if removed, until it is asked for.
        const std::string identity = file_identity(entry.task);
        // A second task of an identity already found deleted skips forget_deleted, whose map the
        // first task already removed.
        const bool seen = std::find(deleted.begin(), deleted.end(), identity) != deleted.end();
        if (!identity.empty() && (seen || DownloadFile::forget_deleted(address_of(entry.task),
                                                                        plat::utf16_to_utf8(entry.task.local_path),
                                                                        map_of(identity)))) {
            if (!seen)
                deleted.push_back(identity);
            plat::debug_log("ostrel: not fetched again, its finished file was deleted: " + entry.task.key);
            continue;
        }
        // A task that cannot be opened now (a folder not mounted or read-only)
        // stays in the journal and is tried again at the next start.
        std::string why;
        std::shared_ptr<Unit> unit;
        // Restored tasks are added without log lines or finished events (Announce::No).
        if (!add_task(entry.task, entry.kind, entry.paused, Announce::No, why, &unit)) {
            plat::debug_log("ostrel: a task waits for the next start: " + why);
            m_deferred_entries.push_back(entry);
        } else if (entry.failed && unit && unit->phase == Unit::Phase::Waiting) {
            // A failed download is fetched again only when asked for: a
            // start never asks the server again unseen.
            stand_failed(*unit);
            // Set after stand_failed, which does not touch refused, so the journal's refusal
            // survives the restart.
            unit->refused = entry.refused;
        }
    }
    // Lines that cannot be read are kept aside, not rewritten away.
    std::string kept;
    for (const auto& line : damaged)
        kept += line + '\n';
    if (!kept.empty())
        if (int error = plat::append_file((root / damaged_name).string(), kept))
            plat::debug_log(std::string("ostrel: cannot keep the damaged task lines: ") + std::strerror(error));
    // Rewrites the journal from the restored tasks plus the deferred entries, so tasks of deleted
    // finished files leave it.
    persist();
    // Wakes the workers for the restored tasks.
    m_work_ready.notify_all();
    return TRUE;
} catch (const std::exception& e) {
    plat::debug_log(std::string("ostrel: cannot use the folder: ") + e.what());
    return FALSE;
}

// Turning it off stops no running transfer; pick_unit only starts none until fewer than one run.
void DownloadManager::SetMultiSource(BOOL on)
{
    {
        std::scoped_lock hold(m_lock);
        m_multi_source = on != 0;
    }
    m_work_ready.notify_all();
}

// Going offline interrupts running units; conclude() puts them back to Waiting and pick_unit
// starts nothing while offline.
void DownloadManager::SetOnline(BOOL online)
{
    {
        std::scoped_lock hold(m_lock);
        if (m_online == (online != 0))
            return;
        m_online = online != 0;
        if (!m_online)
            for (auto& [name, unit] : m_units)
                if (unit->phase == Unit::Phase::Running)
                    stop_unit(*unit);
    }
    m_work_ready.notify_all();
}

// Counts tasks, not units: two unpaused tasks of one waiting unit count as two.
LONG DownloadManager::GetActiveCount()
{
    std::scoped_lock hold(m_lock);
    return static_cast<LONG>(std::count_if(m_tasks.begin(), m_tasks.end(), [](const Task& t) {
        return !t.paused && (t.unit->phase == Unit::Phase::Waiting || t.unit->phase == Unit::Phase::Running);
    }));
}

// A listener already present is not added again.
void DownloadManager::AddListener(IBaseEventHandler* listener)
{
    if (!listener)
        return;
    std::scoped_lock hold(m_event_lock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

// Once this returns, the listener gets no more calls, except when called from within OnEvent on
// the event thread, where waiting for the delivery under way would never end. The wait ends when
// that delivery finishes or the next starts, since a later delivery copies the list without this
// listener.
void DownloadManager::RemoveListener(IBaseEventHandler* listener)
{
    std::unique_lock hold(m_event_lock);
    std::erase(m_listeners, listener);
    if (std::this_thread::get_id() == m_event_thread.get_id() || !m_delivering)
        return;
    // Wait for the delivery under way: it may still hold the listener.
    const auto current = m_deliveries;
    m_delivered.wait(hold, [&] { return !m_delivering || m_deliveries != current; });
}

// 1 also when add_task skips the task on purpose, since it returns true then.
LONG DownloadManager::AddTask(const DownloadTaskInfo* task, LONG kind) noexcept
try {
    if (!task)
        return 0;
    bool added = false;
    {
        std::scoped_lock hold(m_lock);
        if (m_folder.empty())
            return 0;
        std::string why;
        added = add_task(*task, kind, false, Announce::Yes, why);
        if (added)
            persist();
        else
            plat::debug_log("ostrel: task refused: " + why);
    }
    m_work_ready.notify_all();
    return added ? 1 : 0;
} catch (const std::exception& e) {
    plat::debug_log(std::string("ostrel: task refused: ") + e.what());
    return 0;
}

// True when the task is added, already present, or skipped on purpose; added is set only when a
// unit stands behind it.
bool DownloadManager::add_task(const DownloadTaskInfo& task, LONG kind, bool paused, Announce announce,
                               std::string& why, std::shared_ptr<Unit>* added)
{
    // A plain cache fetch (no binding, no file of its own: the prefetch's) of
    // an address a download into a file already fetches, or fetched, would
    // fetch it twice, and go on when that download is paused or removed.
    if (task.local_path.empty() && !task.has_id() && fetched_into_a_file(task.key)) {
        if (announce == Announce::Yes)
            plat::debug_log("ostrel: no cache copy: " + task.key + " is fetched into a file");
        // Nothing is added, yet the caller sees success.
        return true;
    }
    // Nor is an address asked again, unseen, that the server said it does
    // not have: only the user's download, a play or a resume asks again.
    if (task.local_path.empty() && !task.has_id() && refused_by_the_server(address_of(task))) {
        if (announce == Announce::Yes)
            plat::debug_log("ostrel: no cache copy: the server refused " + address_of(task));
        return true;
    }
    auto unit = unit_for(task, why);
    if (!unit)
        return false;
    // A finished file is checked before it counts again; a failed unit whose
    // files went starts afresh.
    if ((unit->phase == Unit::Phase::Finished && !unit->files.intact()) || unit->discarded) {
        unit = renew(unit, why);
        if (!unit)
            return false;
    }
    // Asking for a failed unit again makes it waiting and clears its failure.
    if (unit->phase == Unit::Phase::Failed) {
        unit->phase = Unit::Phase::Waiting;
        unit->failed = false;
        unit->refused = false;
        unit->reason.clear();
    }
    // A task with the same unit, kind, key and id is not added twice; it still gets the finished
    // event below.
    auto same = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const Task& t) {
        return t.unit == unit && t.kind == kind && t.record->key == task.key && same_id(t.record->id, task.id);
    });
    if (same == m_tasks.end()) {
        auto record = std::make_shared<DownloadTaskInfo>(task);
        // The record keeps the unit's path, which for a cache task is the cache file; persist
        // clears it again for the journal.
        record->local_path = plat::utf8_to_utf16(unit->files.wanted().string());
        if (announce == Announce::Yes)
            plat::debug_log("ostrel: task added: " + task.key + " into " + unit->files.segments().data().string());
        m_tasks.push_back({std::move(record), kind, paused, unit});
        same = std::prev(m_tasks.end());
    }
    // No worker will run a finished unit, so a new caller hears of it at once.
    if (unit->phase == Unit::Phase::Finished && announce == Announce::Yes)
        queue_event(*same, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
    if (added)
        *added = unit;
    return true;
}

// True when a task with this key goes into a file of its own and its unit has neither failed nor
// been discarded.
bool DownloadManager::fetched_into_a_file(const std::string& key) const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(), [&](const Task& t) {
        return t.record->key == key && !t.unit->files.in_cache() && t.unit->phase != Unit::Phase::Failed &&
               !t.unit->discarded;
    });
}

bool DownloadManager::refused_by_the_server(const std::string& address) const
{
    return std::any_of(m_units.begin(), m_units.end(), [&](const auto& entry) {
        return entry.second->address == address && entry.second->phase == Unit::Phase::Failed && entry.second->refused;
    });
}

std::string DownloadManager::address_of(const DownloadTaskInfo& task)
{
    // An empty address means the key is the address.
    return task.address.empty() ? task.key : task.address;
}

// A task's unit is its address and the file it goes to.
std::string DownloadManager::file_identity(const DownloadTaskInfo& task)
{
    // Empty for cache tasks, so Init never calls forget_deleted for them; for file tasks it is the
    // same string unit_for builds, so map_of finds the same map.
    const std::string address = address_of(task);
    if (address.empty() || task.local_path.empty())
        return {};
    return address + '\n' + plat::utf16_to_utf8(task.local_path);
}

std::filesystem::path DownloadManager::map_of(const std::string& identity) const
{
    // For example "maps/" followed by the 32 hex characters and ".map" inside the manager's
    // folder.
    return m_folder / "maps" / (md5_hex(identity) + ".map");
}

// Returns the unit already kept for this address and target, or opens a new one; why gets open()'s
// reason when no file can be had, and nothing is kept then.
std::shared_ptr<DownloadManager::Unit> DownloadManager::unit_for(const DownloadTaskInfo& task, std::string& why)
{
    std::string address = address_of(task);
    if (address.empty()) {
        why = "no address";
        return nullptr;
    }
    bool in_cache = task.local_path.empty();
    // A cache task's file is named by its address's MD5 under "cache", so one address shares one
    // cache file.
    std::filesystem::path target =
        in_cache ? m_folder / "cache" / md5_hex(address) : std::filesystem::path(plat::utf16_to_utf8(task.local_path));
    std::string identity = address + '\n' + target.string();
    if (auto found = m_units.find(identity); found != m_units.end())
        return found->second;
    auto unit = std::make_shared<Unit>(address, target, map_of(identity), in_cache);
    why = unit->files.open();
    if (!unit->files.is_open())
        return nullptr;
    // A file already complete is settled here, with no transfer. If settle fails the unit stays
    // waiting with its reason; a worker then finds no missing run and concludes Finished, which
    // settles again.
    if (unit->files.segments().complete() && unit->files.settle(unit->reason))
        unit->phase = Unit::Phase::Finished;
    m_units.emplace(identity, unit);
    return unit;
}

// The unit's file went (a finished file deleted, a temporary one removed
// after a failure): a fresh unit fetches it again and takes the old one's tasks.
std::shared_ptr<DownloadManager::Unit> DownloadManager::renew(const std::shared_ptr<Unit>& old, std::string& why)
{
    // The old unit is cancelled before it is stopped, so a worker still running it skips
    // conclude(). Its identity is erased so unit_for makes a new one, and give_up removes its map
    // so the new file starts afresh instead of resuming.
    plat::debug_log("ostrel: fetching again: " + old->files.target().string());
    old->cancelled = true;
    stop_unit(*old);
    const std::string identity = old->address + '\n' + old->files.wanted().string();
    m_units.erase(identity);
    old->files.give_up();
    // Only the address and, for a file, the path are carried over; an empty local_path makes the
    // new unit a cache unit again.
    DownloadTaskInfo task;
    task.address = old->address;
    if (!old->files.in_cache())
        task.local_path = plat::utf8_to_utf16(old->files.wanted().string());
    auto unit = unit_for(task, why);
    if (!unit)
        return nullptr;
    // The old unit's tasks move to the new one; the old unit lives only while a worker or item
    // handle still holds it.
    for (auto& t : m_tasks)
        if (t.unit == old)
            t.unit = unit;
    return unit;
}

// A task with an id matches by id, another task by key, and with no task the key argument decides;
// each unit appears once.
std::vector<std::shared_ptr<DownloadManager::Unit>> DownloadManager::units_matching(const DownloadTaskInfo* task,
                                                                                   const char* key)
{
    std::vector<std::shared_ptr<Unit>> units;
    for (const auto& t : m_tasks) {
        bool match = task && task->has_id() ? same_id(t.record->id, task->id)
                     : task                 ? t.record->key == task->key
                                            : key && t.record->key == key;
        if (match && std::find(units.begin(), units.end(), t.unit) == units.end())
            units.push_back(t.unit);
    }
    return units;
}

// A task with a local path removes only the tasks of that path; a unit left with no task is
// forgotten with its map and its own data.
LONG DownloadManager::RemoveTask(const DownloadTaskInfo* task, const char* key)
{
    std::scoped_lock hold(m_lock);
    auto matches = [&](const Task& t) {
        if (task && task->has_id())
            return same_id(t.record->id, task->id);
        if (task)
            return t.record->key == task->key && (task->local_path.empty() || t.record->local_path == task->local_path);
        return key && t.record->key == key;
    };
    std::vector<std::shared_ptr<Unit>> touched;
    for (const auto& t : m_tasks)
        if (matches(t))
            touched.push_back(t.unit);
    if (touched.empty())
        return 0;
    std::erase_if(m_tasks, matches);
    for (const auto& unit : touched)
        if (std::none_of(m_tasks.begin(), m_tasks.end(), [&](const Task& t) { return t.unit == unit; }))
            forget_unit(unit);
    persist();
    return 1;
}

// cancelled is set first, so the worker still running this unit skips conclude() and the removed
// files are not touched again by it.
void DownloadManager::forget_unit(const std::shared_ptr<Unit>& unit)
{
    unit->cancelled = true;
    stop_unit(*unit);
    std::erase_if(m_units, [&](const auto& entry) { return entry.second == unit; });
    unit->files.forget();
}

LONG DownloadManager::StopTransfer(const DownloadTaskInfo* task, LONG)
{
    // With position -1 the cursor stays; a running unit is interrupted and goes on from its
    // cursor.
    return MoveTransfer(task, 0, -1);
}

LONG DownloadManager::MoveTransfer(const DownloadTaskInfo* task, LONG, LONGLONG position)
{
    if (!task)
        return 0;
    std::scoped_lock hold(m_lock);
    auto units = units_matching(task, nullptr);
    for (const auto& unit : units) {
        if (position >= 0)
            unit->cursor = position / OSTREL_SEGMENT_SIZE;
        if (unit->phase == Unit::Phase::Running) {
            // Both flags are set under m_lock, which restarts() also takes, so the worker sees
            // them together.
            unit->restart = true;
            unit->interrupt = true;
        }
    }
    return units.empty() ? 0 : 1;
}

LONG DownloadManager::Start(LONG, const char* key, LONG)
{
    // Only the key is passed on; the other arguments are ignored.
    return Resume(key);
}

// Every task with this key is paused; a running unit left with no unpaused task is stopped and,
// concluded as interrupted, waits until some task of it resumes.
LONG DownloadManager::Pause(const char* key)
{
    if (!key)
        return 0;
    std::scoped_lock hold(m_lock);
    bool any = false;
    for (auto& t : m_tasks)
        if (t.record->key == key)
            t.paused = any = true;
    for (auto& [name, unit] : m_units) {
        bool wanted = std::any_of(m_tasks.begin(), m_tasks.end(),
                                  [&](const Task& t) { return t.unit == unit && !t.paused; });
        if (!wanted && unit->phase == Unit::Phase::Running)
            stop_unit(*unit);
    }
    if (any)
        persist();
    return any ? 1 : 0;
}

// Unpauses every task with this key, renews a discarded unit (renew repoints t.unit) and re-arms a
// failed one before the workers are woken.
LONG DownloadManager::Resume(const char* key)
{
    if (!key)
        return 0;
    bool any = false;
    {
        std::scoped_lock hold(m_lock);
        for (auto& t : m_tasks) {
            if (t.record->key != key)
                continue;
            any = true;
            t.paused = false;
            std::string why;
            if (t.unit->discarded && !renew(t.unit, why))
                plat::debug_log("ostrel: cannot fetch again: " + why);
            if (t.unit->phase == Unit::Phase::Failed) {
                t.unit->phase = Unit::Phase::Waiting;
                t.unit->failed = false;
                t.unit->refused = false;
            }
        }
        if (any)
            persist();
    }
    m_work_ready.notify_all();
    return any ? 1 : 0;
}

// A task with the same key and exact path wins; otherwise the first task with the same key and
// file name is used. file is empty unless the unit has finished.
LONG DownloadManager::DownloadedFile(const char* key, const std::u16string& local_path, std::u16string* file,
                                     std::u16string* task_path)
{
    if (!key || local_path.empty())
        return 0;
    const std::filesystem::path wanted = plat::utf16_to_utf8(local_path);
    std::scoped_lock hold(m_lock);
    const Task* found = nullptr;
    for (const auto& t : m_tasks) {
        if (t.record->key != key)
            continue;
        if (t.record->local_path == local_path) {
            found = &t;
            break;
        }
        // Made before the user chose another download folder: the title's name, elsewhere.
        if (!found && std::filesystem::path(plat::utf16_to_utf8(t.record->local_path)).filename() == wanted.filename())
            found = &t;
    }
    if (!found)
        return 0;
    if (file)
        *file = found->unit->phase == Unit::Phase::Finished ? plat::utf8_to_utf16(found->unit->files.target().string())
                                                             : std::u16string();
    if (task_path)
        *task_path = found->record->local_path;
    return 1;
}

// Only tasks with an id are found; each call makes a new handle the caller must Release.
IOstrelItem* DownloadManager::Lookup(const DWORD id[4], const char*)
{
    if (!id)
        return nullptr;
    std::scoped_lock hold(m_lock);
    for (const auto& t : m_tasks)
        if (t.record->has_id() && same_id(t.record->id, id))
            return new ItemHandle(t.unit);
    return nullptr;
}

// Writes every task, with its unit's failed and refused state, and then the deferred entries;
// cache tasks lose their path so it is built again at the next start.
void DownloadManager::persist()
{
    if (m_folder.empty())
        return;
    std::vector<JournalEntry> entries;
    for (const auto& t : m_tasks) {
        const bool failed = t.unit->phase == Unit::Phase::Failed;
        JournalEntry e{*t.record, t.kind, t.paused, failed, failed && t.unit->refused};
        if (t.unit->files.in_cache())
            e.task.local_path.clear();
        entries.push_back(std::move(e));
    }
    entries.insert(entries.end(), m_deferred_entries.begin(), m_deferred_entries.end());
    write_journal(m_folder / journal_name, entries);
}

std::shared_ptr<DownloadManager::Unit> DownloadManager::pick_unit()
{
    // Nothing runs while offline or while the running count has reached the limit of 3 with
    // multi-source, else 1.
    if (!m_online || m_running >= (m_multi_source ? worker_count : 1))
        return nullptr;
    std::shared_ptr<Unit> best;
    bool best_urgent = false;
    for (const auto& t : m_tasks) {
        if (t.paused || t.unit->phase != Unit::Phase::Waiting)
            continue;
        // The first waiting unpaused task's unit is chosen, unless a later task of kind play-now
        // comes first among the urgent ones.
        bool urgent = t.kind == OSTREL_KIND_PLAY_NOW;
        if (!best || (urgent && !best_urgent)) {
            best = t.unit;
            best_urgent = urgent;
        }
    }
    return best;
}

void DownloadManager::work()
{
    for (;;) {
        std::shared_ptr<Unit> unit;
        {
            std::unique_lock hold(m_lock);
            // The predicate both checks and picks, so the unit chosen is the one marked below
            // while the lock is still held.
            m_work_ready.wait(hold, [&] { return m_shutting_down || (unit = pick_unit()); });
            if (m_shutting_down)
                return;
            // Running before the lock is released keeps other workers, which pick only waiting
            // units, off this one.
            unit->phase = Unit::Phase::Running;
            unit->interrupt = false;
            unit->restart = false;
            ++m_running;
        }
        std::string reason;
        // The fetch runs without m_lock; stops reach it through the unit's atomics.
        Outcome outcome = transfer(*unit, reason);
        {
            std::scoped_lock hold(m_lock);
            --m_running;
            // A cancelled unit was already forgotten or renewed, and its files are not touched
            // again here.
            if (!unit->cancelled)
                conclude(*unit, outcome, reason);
        }
        // One fewer transfer runs, so a waiting worker may pick the next unit.
        m_work_ready.notify_all();
    }
}

// A transfer's end. A file whose bytes lost their name (its folder was
// removed meanwhile) can never be finished; it, a file the disk cannot take
// and a failure before any byte came leave no file behind and hold no space:
// tried again, the download starts afresh (its folder made again).
void DownloadManager::conclude(Unit& unit, Outcome outcome, const std::string& reason)
{
    if (outcome == Outcome::Interrupted) {
        // An interrupted transfer only waits again; it is picked when a task of it is unpaused and
        // the manager is online.
        unit.phase = Unit::Phase::Waiting;
        return;
    }
    // A file that lost its name is checked before settle, since it cannot be given a name.
    if (outcome == Outcome::Finished && unit.files.lost()) {
        outcome = Outcome::Discarded;
        unit.reason = std::strerror(ENOENT);
        plat::debug_log("ostrel: the file of " + unit.address + " was removed while it was fetched");
    } else if (outcome == Outcome::Finished && unit.files.settle(unit.reason)) {
        unit.phase = Unit::Phase::Finished;
        queue_unit_event(unit, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0);
        persist();
        return;
    } else if (!reason.empty()) {
        unit.reason = reason;
    }
    if (outcome == Outcome::Discarded) {
        unit.discarded = true;
        unit.files.discard();
    }
    // Cleared for every other failure, so only a server refusal keeps cache tasks of this address
    // from being added.
    unit.refused = outcome == Outcome::Refused;
    stand_failed(unit);
    plat::debug_log("ostrel: the download of " + unit.address + " failed: " + unit.reason);
    queue_unit_event(unit, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0);
    // Kept failed in the journal, so that a start (after a kill too) leaves it be.
    persist();
}

// A failed unit waits to be asked for again; with no byte kept it holds no file.
void DownloadManager::stand_failed(Unit& unit)
{
    unit.phase = Unit::Phase::Failed;
    unit.failed = true;
    // Nothing downloaded means nothing worth keeping, so the files go and the unit is marked
    // discarded.
    if (!unit.discarded && unit.files.segments().downloaded() == 0) {
        unit.discarded = true;
        unit.files.discard();
    }
}

DownloadManager::Outcome DownloadManager::transfer(Unit& unit, std::string& reason)
{
    int failures = 0;
    bool refused_once = false;
    for (;;) {
        // Each pass fetches the next missing run from the cursor; none left means the file is
        // whole.
        auto run = unit.files.segments().next_missing(unit.cursor);
        if (!run)
            return Outcome::Finished;
        LONGLONG total = unit.files.segments().total();
        // An open-ended run (last < 0) asks to the end; otherwise the end is cut to the content:
        // with a segment size of 1000 and a total of 6500, segments 4 to 7 ask for bytes 4000 to
        // 6499.
        FetchRequest request{unit.address, run->first * OSTREL_SEGMENT_SIZE,
                             run->last < 0 ? -1 : std::min((run->last + 1) * OSTREL_SEGMENT_SIZE, total) - 1,
                             m_options.stall_time};
        auto progress = [&](LONGLONG start, LONGLONG bytes) { report_progress(unit, start, bytes); };
        switch (fetch_range(request, unit.files.segments(), unit.interrupt, progress, reason)) {
        case FetchResult::Done:
            // A completed run clears the network failure count and moves the cursor past it; an
            // open-ended run leaves the cursor as it was.
            failures = 0;
            if (run->last >= 0)
                unit.cursor = run->last + 1;
            break;
        case FetchResult::Changed:
            unit.cursor = 0;
            break;
        case FetchResult::Interrupted:
            // Goes on only when a move asked for it; a stop ends the transfer as interrupted.
            if (!restarts(unit))
                return Outcome::Interrupted;
            break;
        case FetchResult::RangeRefused:
            // The content may have shrunk: fetched again from 0, once.
            if (refused_once)
                return Outcome::Failed;
            refused_once = true;
            plat::debug_log("ostrel: the server refuses the range, fetching again from the start: " + unit.address);
            // The file's segments are cleared and fetching starts from segment 0; a second refusal
            // fails.
            unit.files.segments().restart();
            unit.cursor = 0;
            break;
        case FetchResult::HttpError:
            return Outcome::Refused;
        case FetchResult::WriteFailed:
            return Outcome::Discarded;
        case FetchResult::NetworkError:
            // Failures are counted in a row, since a completed run resets them: with retries 3,
            // the fourth error in a row fails.
            if (++failures > m_options.retries)
                return Outcome::Failed;
            // Sleeps in 20 ms steps so an interrupt cuts the wait short within about 20 ms.
            for (auto waited = std::chrono::milliseconds(0); waited < m_options.retry_delay && !unit.interrupt;
                 waited += std::chrono::milliseconds(20))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            break;
        }
    }
}

// A stop (a pause, going offline, the task removed, the manager closing)
// wins over a move asked before it: the move's restart went on fetching, a
// removed task's file to its end, and the manager's close waited for that.
void DownloadManager::stop_unit(Unit& unit)
{
    // Clearing restart makes the interrupt end the transfer instead of continuing it.
    unit.restart = false;
    unit.interrupt = true;
}

// An interrupted transfer goes on from its cursor when a move asked for it;
// decided under the lock the stops take, so that none falls between.
bool DownloadManager::restarts(Unit& unit)
{
    std::scoped_lock hold(m_lock);
    // exchange clears the request, so one move gives one restart.
    if (!unit.restart.exchange(false))
        return false;
    unit.interrupt = false;
    return true;
}

void DownloadManager::report_progress(Unit& unit, LONGLONG run_start, LONGLONG run_bytes)
{
    // Called by fetch_range's progress callback on the worker thread; the throttle is checked
    // before the lock is taken.
    LONGLONG total = unit.files.segments().total();
    LONGLONG bytes = unit.files.segments().downloaded();
    // For example 523 of 1000 bytes gives 52; an unknown total gives 0.
    LONGLONG percent = total > 0 ? bytes * 100 / total : 0;
    if (percent == unit.reported_percent && bytes - unit.reported_bytes < progress_step)
        return;
    unit.reported_percent = percent;
    unit.reported_bytes = bytes;
    // m_lock is needed because queue_unit_event walks m_tasks.
    std::scoped_lock hold(m_lock);
    queue_unit_event(unit, EVT_DOWNLOAD_PROGRESS, static_cast<INT_PTR>(bytes), static_cast<INT_PTR>(percent));
    queue_unit_event(unit, EVT_PLAY_PROGRESS, static_cast<INT_PTR>(run_start), static_cast<INT_PTR>(run_bytes));
}

void DownloadManager::queue_unit_event(const Unit& unit, LONG code, INT_PTR value, INT_PTR extra)
{
    // One event for each task of the unit; the caller holds m_lock.
    for (const auto& t : m_tasks)
        if (t.unit.get() == &unit)
            queue_event(t, code, value, extra);
}

void DownloadManager::queue_event(const Task& task, LONG code, INT_PTR value, INT_PTR extra)
{
    // Fills the copy's block with the unit's current sizes, file and reason, so the listener needs
    // no lock to read them.
    auto record = std::make_shared<DownloadTaskInfo>(*task.record);
    record->block.total_size = std::max<LONGLONG>(task.unit->files.segments().total(), 0);
    record->block.downloaded = task.unit->files.segments().downloaded();
    record->block.file = plat::utf8_to_utf16(task.unit->files.target().string());
    record->block.reason = task.unit->reason;
    {
        std::scoped_lock hold(m_event_lock);
        m_events.push_back({std::move(record), code, value, extra});
    }
    // One thread delivers, so one wake-up is enough.
    m_event_ready.notify_one();
}

void DownloadManager::deliver_events()
{
    std::unique_lock hold(m_event_lock);
    for (;;) {
        // Stopping wins over delivering: events still queued are left.
        m_event_ready.wait(hold, [&] { return m_events_stop || !m_events.empty(); });
        if (m_events_stop)
            return;
        Event event = std::move(m_events.front());
        m_events.pop_front();
        // Listeners are copied and called without m_event_lock, so one may add or remove listeners
        // or queue events from within OnEvent.
        auto listeners = m_listeners;
        m_delivering = true;
        // The count lets RemoveListener tell this delivery apart from the next.
        ++m_deliveries;
        hold.unlock();
        for (auto* listener : listeners)
            listener->OnEvent(event.record.get(), event.code, event.value, event.extra);
        hold.lock();
        m_delivering = false;
        m_delivered.notify_all();
    }
}

}

extern "C" IOstrel* CreateOstrel()
{
    // The manager with default options, or null when it cannot start.
    return ostrel::create({});
}

extern "C" void ReleaseOstrel(IOstrel* ostrel)
{
    // Only pointers made by create can be released here, since the interface pointer is cast back
    // to the manager.
    delete static_cast<ostrel::DownloadManager*>(ostrel);
}

namespace ostrel {

IOstrel* create(const Options& options)
{
    // A failure in the constructor, such as a thread that cannot start, gives null after a log
    // line.
    try {
        return new DownloadManager(options);
    } catch (const std::exception& e) {
        plat::debug_log(std::string("ostrel: cannot start: ") + e.what());
        return nullptr;
    }
}

}
