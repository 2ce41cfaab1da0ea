/*
 * Supplies the parts a play controller test wires together: scripted_media builds the bytes a
 * FakeOstrel item serves, url_task builds the task handed to the controller, and Listener records
 * every event so a test can block until the ones it expects have come. FakeOstrel plays both the
 * download manager and its item store: a test puts content under a binding id, may refuse keys,
 * then waits on or reads back what was added, removed and looked up. Each recorder guards its
 * vectors with its own mutex and wakes waiters through a condition variable, so a test may wait on
 * a thread other than the controller's.
 */
#pragma once
// Helpers of the play controller tests: scripted media, a listener that keeps
// what it hears, and a download manager double whose store serves given bytes.

#include "components/common/controlengine/IBaseControl.h"
#include "engines/wemble/PlayTaskInfo.h"
#include "outside/ostrel/IOstrel.h"
#include "outside/ostrel/tests/TestServer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace play_test {

// Media the scripted engine plays: one second every tick_ms once its bytes are there.
inline std::string scripted_media(int seconds, int rate, int tick_ms, std::uint32_t seed)
{
    // The header is written over the front of the random bytes, not put before them, so the result
    // keeps seconds * rate bytes when that is at least the header's length: 2 seconds at rate 1000
    // give 2000 bytes starting with the header.
    std::string head = "QUELM " + std::to_string(rate) + " " + std::to_string(tick_ms) + "\n";
    std::string body = ostrel_test::make_bytes(static_cast<std::size_t>(seconds) * rate, seed);
    return body.replace(0, head.size(), head);
}

// Only id[0] is set; the other id words and unnamed fields keep PlayTaskInfo's defaults, and the
// title varies with the url.
inline PlayTaskInfo url_task(const std::string& url, DWORD id0 = 0)
{
    PlayTaskInfo t;
    t.url = url;
    t.title = "title of " + url;
    t.quality = 1;
    t.id[0] = id0;
    return t;
}

struct Heard {
    LONG code;
    INT_PTR value;
    INT_PTR extra;
    std::string key;   // the download record's key, for download events
};

class Listener : public IBaseEventHandler {
public:
    LONG OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR extra) override
    {
        Heard h{code, value, extra, {}};
        // For these codes the sender is read as the download record and its key copied now, since
        // the record may be a local of the caller, as in FakeOstrel::report.
        bool download = code == EVT_DOWNLOAD_STATE || code == EVT_DOWNLOAD_PROGRESS || code == EVT_PLAY_PROGRESS;
        if (download && sender)
            h.key = static_cast<const DownloadTaskInfo*>(sender)->key;
        {
            std::scoped_lock hold(m_lock);
            m_heard.push_back(std::move(h));
        }
        // The lock is already released here, so woken waiters can take it at once.
        m_changed.notify_all();
        return 0;
    }
    // Counts every event heard so far, those before the call included, so a test that starts
    // waiting late still sees them; false when count matches have not come within limit.
    bool wait_count(const std::function<bool(const Heard&)>& match, std::size_t count,
                    std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] {
            return static_cast<std::size_t>(std::count_if(m_heard.begin(), m_heard.end(), match)) >= count;
        });
    }
    bool wait_code(LONG code, std::size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        return wait_count([&](const Heard& h) { return h.code == code; }, count, limit);
    }
    std::vector<Heard> heard()
    {
        std::scoped_lock hold(m_lock);
        return m_heard;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Heard> m_heard;   // guarded by m_lock
};

// A download manager whose store holds items by binding id and which records
// what the controller asks of it.
class FakeOstrel : public IOstrel, public IOstrelItemStore {
public:
    using Id = std::array<DWORD, 4>;

    // `ahead`: the bytes from there to the end arrived too (a download a
    // seek moved ahead), those between `present` and it not.
    void put(const Id& id, std::string content, LONGLONG present, LONGLONG ahead = -1)
    {
        std::scoped_lock hold(m_lock);
        // Replaces any item under id; only later lookups see it, because each Lookup copies the
        // stored item.
        m_items[id] = {std::move(content), present, ahead};
    }
    void refuse(const std::string& key)
    {
        std::scoped_lock hold(m_lock);
        // AddTask for a refused key answers 0 and records nothing, so waits on that key time out.
        m_refused.insert(key);
    }
    // Called on every lookup, before it is answered (set before the controller runs).
    void on_lookup(std::function<void(const Id&, const std::string&)> hook) { m_hook = std::move(hook); }
    std::vector<Id> added_ids()
    {
        std::scoped_lock hold(m_lock);
        return m_added_ids;
    }
    std::vector<std::pair<std::string, LONG>> added()
    {
        std::scoped_lock hold(m_lock);
        return m_added;
    }
    std::vector<std::pair<Id, std::string>> lookups()
    {
        std::scoped_lock hold(m_lock);
        return m_lookups;
    }
    bool wait_added(std::size_t count)
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return m_added.size() >= count; });
    }
    // The id of the first task added for `key` (within 60 s); none when none came.
    std::optional<Id> wait_added(const std::string& key)
    {
        std::unique_lock hold(m_lock);
        // m_added and m_added_ids grow together under the lock, so the index of the first entry
        // with key also indexes its id.
        const auto of_key = [&] { return std::ranges::find(m_added, key, &std::pair<std::string, LONG>::first); };
        if (!m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return of_key() != m_added.end(); }))
            return std::nullopt;
        return m_added_ids[std::size_t(of_key() - m_added.begin())];
    }
    bool wait_lookup(const Id& id, const std::string& user)
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] {
            return std::find(m_lookups.begin(), m_lookups.end(), std::pair{id, user}) != m_lookups.end();
        });
    }
    // Reports a task's download state to the listener, as the real one would.
    void report(const std::string& key, const Id& id, LONG state)
    {
        DownloadTaskInfo record;
        record.key = key;
        std::copy(id.begin(), id.end(), record.id);
        // The listener is read under the lock but called outside it, so a handler that calls back
        // in, such as AddTask from OnEvent, cannot deadlock on m_lock.
        IBaseEventHandler* listener = nullptr;
        {
            std::scoped_lock hold(m_lock);
            listener = m_listener;
        }
        if (listener)
            listener->OnEvent(&record, EVT_DOWNLOAD_STATE, state, 0);
    }

    BOOL Init(const char*, LONG) override { return TRUE; }
    void SetMultiSource(BOOL) override {}
    void SetOnline(BOOL) override {}
    LONG GetActiveCount() override { return 0; }
    // Keeps one listener: a later call replaces the earlier, and RemoveListener clears it whatever
    // pointer it gets.
    void AddListener(IBaseEventHandler* listener) override
    {
        std::scoped_lock hold(m_lock);
        m_listener = listener;
    }
    void RemoveListener(IBaseEventHandler*) override
    {
        std::scoped_lock hold(m_lock);
        m_listener = nullptr;
    }
    LONG AddTask(const DownloadTaskInfo* task, LONG kind) override
    {
        std::scoped_lock hold(m_lock);
        if (m_refused.count(task->key))
            return 0;
        m_added.emplace_back(task->key, kind);
        m_added_ids.push_back({task->id[0], task->id[1], task->id[2], task->id[3]});
        m_changed.notify_all();
        return 1;
    }
    LONG RemoveTask(const DownloadTaskInfo* task, const char*) override
    {
        std::scoped_lock hold(m_lock);
        m_removed.push_back(task->key);
        return 1;
    }
    std::vector<std::string> removed()
    {
        std::scoped_lock hold(m_lock);
        return m_removed;
    }
    LONG StopTransfer(const DownloadTaskInfo*, LONG) override { return 1; }
    LONG MoveTransfer(const DownloadTaskInfo*, LONG, LONGLONG) override { return 1; }
    IOstrelItemStore* GetItemStore() override { return this; }
    LONG Start(LONG, const char*, LONG) override { return 1; }
    LONG Pause(const char*) override { return 1; }
    LONG Resume(const char*) override { return 1; }
    LONG DownloadedFile(const char*, const std::u16string&, std::u16string*, std::u16string*) override { return 0; }

    // The hook runs before the lock is taken, so it may call put or refuse to shape the answer to
    // this very lookup. With no item under the id the answer is null; otherwise a new Item holds
    // its own copy and deletes itself on Release.
    IOstrelItem* Lookup(const DWORD id[4], const char* user) override
    {
        Id key{id[0], id[1], id[2], id[3]};
        if (m_hook)
            m_hook(key, user);
        std::scoped_lock hold(m_lock);
        m_lookups.emplace_back(key, user);
        m_changed.notify_all();
        auto found = m_items.find(key);
        return found == m_items.end() ? nullptr : new Item(found->second);
    }

private:
    struct Stored {
        std::string content;
        LONGLONG present;   // bytes from the start that have arrived
        LONGLONG ahead;     // and from here to the end, when not negative
    };
    class Item final : public IOstrelItem {
    public:
        explicit Item(Stored s) : m_s(std::move(s)) {}
        void Release(const char*) override { delete this; }
        LONG SegmentState(LONGLONG index) override
        {
            // With S for OSTREL_SEGMENT_SIZE, segment index spans index*S up to (index+1)*S,
            // clipped to the content size. It has arrived when it ends at or below present or
            // starts at or past ahead: for 10*S bytes with present 3*S and ahead 7*S, segments 0
            // to 2 and 7 to 9 are OSTREL_OK, 3 to 6 not arrived. A negative index, or a start at
            // or past the end, answers not arrived.
            LONGLONG end = std::min<LONGLONG>((index + 1) * OSTREL_SEGMENT_SIZE, TotalSize());
            const LONGLONG start = index * OSTREL_SEGMENT_SIZE;
            const bool arrived = end <= m_s.present || (m_s.ahead >= 0 && start >= m_s.ahead);
            return index >= 0 && start < end && arrived ? OSTREL_OK : OSTREL_NOT_ARRIVED;
        }
        LONGLONG TotalSize() override { return static_cast<LONGLONG>(m_s.content.size()); }
        // Counts both arrived runs: present 100 and ahead 500 of 1000 bytes give 100 + 500 = 600.
        LONGLONG Downloaded() override { return m_s.present + (m_s.ahead >= 0 ? TotalSize() - m_s.ahead : 0); }
        LONG Read(LONGLONG offset, void* buffer, LONG size, LONG* read) override
        {
            *read = 0;
            if (offset >= TotalSize())
                return OSTREL_END_OF_CONTENT;
            // A read stays within the run its offset lies in: the ahead run reaches the end,
            // otherwise it stops at present. With present 100, ahead 500 and 1000 bytes, 200 asked
            // at 50 gives 50 bytes, a read at 100 or 300 is OSTREL_NOT_ARRIVED, and 500 asked at
            // 600 gives 400.
            const LONGLONG end = m_s.ahead >= 0 && offset >= m_s.ahead ? TotalSize() : m_s.present;
            if (offset >= end)
                return OSTREL_NOT_ARRIVED;
            auto n = static_cast<std::size_t>(std::min<LONGLONG>(size, end - offset));
            std::memcpy(buffer, m_s.content.data() + offset, n);
            *read = static_cast<LONG>(n);
            return OSTREL_OK;
        }

    private:
        Stored m_s;
    };

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<Id, Stored> m_items;                             // guarded by m_lock
    std::set<std::string> m_refused;                          // guarded by m_lock
    std::vector<std::pair<std::string, LONG>> m_added;        // guarded by m_lock
    std::vector<Id> m_added_ids;                              // guarded by m_lock
    std::vector<std::string> m_removed;                       // guarded by m_lock
    std::vector<std::pair<Id, std::string>> m_lookups;        // guarded by m_lock
    IBaseEventHandler* m_listener = nullptr;                  // guarded by m_lock
    std::function<void(const Id&, const std::string&)> m_hook;   // set before use, then only read
};

}
