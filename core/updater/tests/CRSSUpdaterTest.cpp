/*
 * Drives a CRSSUpdater against a real feed database and a local feed site, with a listener that
 * records every OnBeginUpdate and OnUpdated and can hold the worker inside OnBeginUpdate or veto a
 * channel. The fixture opens the database with one folder and starts the updater with a clock that
 * grows by one on each read, so times written in one run are strictly increasing. Each test queues
 * requests, waits on the listener's counts and then checks the order of begins and answers, the
 * rows written and the channels' update times. Some tests hook a database data-action listener to
 * break a refresh off or fill the disk at a chosen write.
 */
#include "core/updater/CRSSUpdater.h"
#include "feedparser/pellow/testing/FeedSite.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "outside/ostrel/IOstrel.h"
#include "outside/ostrel/testing/RefusingOstrel.h"
#include "TestVfs.h"
#include "platform/base/DebugLog.h"
#include "platform/sync/NamedMutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using feed_testing::FeedItem;

namespace {

constexpr std::uint32_t interval_seconds = 3600;
constexpr std::int64_t base_time = 200'000'000'000'000'000;   // a FILETIME in 2234
// Two periods of FILETIME units before base_time: 2 * 3600 * 10'000'000 = 72'000'000'000 units.
// due_time is now minus one period, so this is always due, while base_time never is: the clock
// would have to be read 36'000'000'000 times.
constexpr std::int64_t stale_time = base_time - 2LL * interval_seconds * 10'000'000;
// Upper bound on every wait for the listener, so a broken updater fails the test instead of
// hanging it.
constexpr auto patience = std::chrono::seconds(60);

// Records what the updater tells; can hold the worker inside OnBeginUpdate.
class Listener final : public IRSSUpdateListener {
public:
    // Runs on the worker thread. While the id is held the worker sits here, before any of its
    // pauses, so requests made meanwhile only break the refresh off once it is released.
    bool OnBeginUpdate(std::int64_t channel_id) override
    {
        std::unique_lock hold(m_lock);
        m_begun.push_back(channel_id);
        m_changed.notify_all();
        // The wait gives up m_lock, so release() and the test's queries can run while the worker
        // is blocked.
        m_changed.wait(hold, [&] { return !m_hold.contains(channel_id); });
        // A veto makes UpdateChannel return false before anything is fetched or written.
        return !m_vetoed.contains(channel_id);
    }
    void OnUpdated(std::int64_t channel_id, bool success) override
    {
        std::scoped_lock hold(m_lock);
        m_updated.emplace_back(channel_id, success);
        m_changed.notify_all();
    }

    // Must come before the request, or the worker may pass OnBeginUpdate first.
    void hold(std::int64_t id) { std::scoped_lock h(m_lock); m_hold.insert(id); }
    void release(std::int64_t id)
    {
        std::scoped_lock h(m_lock);
        m_hold.erase(id);
        m_changed.notify_all();
    }
    void veto(std::int64_t id) { std::scoped_lock h(m_lock); m_vetoed.insert(id); }
    // False when fewer than n begins came within patience; the callers assert on it.
    bool wait_begun(std::size_t n)
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, patience, [&] { return m_begun.size() >= n; });
    }
    bool wait_updated(std::size_t n)
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, patience, [&] { return m_updated.size() >= n; });
    }
    std::vector<std::int64_t> begun() { std::scoped_lock h(m_lock); return m_begun; }
    std::vector<std::pair<std::int64_t, bool>> updated() { std::scoped_lock h(m_lock); return m_updated; }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::int64_t> m_hold, m_vetoed;                // guarded by m_lock
    std::vector<std::int64_t> m_begun;                      // guarded by m_lock
    std::vector<std::pair<std::int64_t, bool>> m_updated;   // guarded by m_lock
};

// The download manager as far as the updater uses it: the keys of removed tasks.
class OstrelDouble final : public ostrel_test::RefusingOstrel {
public:
    // Returns nonzero, so remove_download reports the task as removed and TrimCache goes on to
    // clear the row's status and measure the cache again.
    LONG RemoveTask(const DownloadTaskInfo* task, const char*) override
    {
        std::scoped_lock hold(lock);
        // Key and title together show that the key is the row's original media address.
        removed.push_back(task->key + "|" + task->title);
        // The task's file in the cache goes with it.
        if (!cache_folder.empty())
            std::filesystem::remove(cache_folder + "/" + task->title);
        return 1;
    }

    std::mutex lock;
    std::vector<std::string> removed;   // guarded by lock
    std::string cache_folder;           // set before the updater starts
};

class CRSSUpdaterTest : public testing::Test {
protected:
    // The database lives in the modules' folder; the folder row gives channels and items a folder
    // id.
    void SetUp() override
    {
        ASSERT_TRUE(modules.registered());
        ASSERT_EQ(database.Open((modules.folder() + "/Rss.db").c_str()), 0);
        RSSFolderRecord folder;
        folder.name = "Feeds";
        ASSERT_EQ(database.InsertFolder(&folder), 0);
        folder_id = folder.id;
        std::filesystem::create_directories(download_folder);
    }
    void TearDown() override
    {
        // The worker uses the database, so it is joined before the database closes.
        if (updater)
            updater->Stop();
        updater.reset();
        database.Close();
    }

    // interval stays in seconds; a negative cache_limit turns cache trimming off. Only
    // download_folder is passed as a media folder; the cache folder is added by the updater
    // itself.
    void start(std::int32_t max_items = 25, std::int64_t cache_limit = -1, std::string cache_folder = {},
               std::uint32_t interval = interval_seconds)
    {
        updater = std::make_unique<CRSSUpdater>(database, &ostrel, interval, max_items,
                                                std::move(cache_folder), cache_limit,
                                                std::vector<std::string>{download_folder},
                                                [this] { return clock++; });
        updater->AddListener(&listener);
        updater->Start();
    }
    std::int64_t add_channel(const std::string& path, std::int64_t last_update,
                             void (*adjust)(RSSData::tRSSChannel&) = nullptr)
    {
        RSSData::tRSSChannel channel;
        channel.set_folder_id(folder_id);
        channel.title = path;
        // An empty path leaves the address empty, which fails has_feed, so such a channel is never
        // fetched.
        channel.feed_url = path.empty() ? "" : site.url(path);
        channel.last_update_time = last_update;
        channel.is_predefine = false;
        // Lets a test set flags such as disabled or mark_delete before the row is inserted.
        if (adjust)
            adjust(channel);
        EXPECT_EQ(database.InsertChannel(&channel), 0);
        return channel.id;
    }
    // The channel's rows, oldest row id first.
    std::vector<RSSData::tRSSItem> rows(std::int64_t channel_id)
    {
        std::list<RSSData::tRSSItem> list;
        database.GetChannelItems(channel_id, &list);
        std::vector<RSSData::tRSSItem> out(list.begin(), list.end());
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return out;
    }
    // The refresh asked for as `request` (a channel's id, negated for a
    // background refresh) is held at its start while `meanwhile` runs.
    void while_it_begins(std::int64_t request, const std::function<void()>& meanwhile)
    {
        // The listener sees channel ids without sign, while a negative request asks for a
        // background refresh.
        const std::int64_t id = request < 0 ? -request : request;
        listener.hold(id);
        updater->Request(request);
        // One more begin than so far means the held refresh has reached OnBeginUpdate.
        ASSERT_TRUE(listener.wait_begun(listener.begun().size() + 1));
        meanwhile();
        // On release the refresh reaches its first pause, finds the wake event set by the requests
        // made meanwhile and throws.
        listener.release(id);
    }
    RSSData::tRSSChannel channel(std::int64_t id)
    {
        std::list<RSSData::tRSSChannel> list;
        database.GetChannels(id, &list);
        // A default channel has id 0, which the tests read as a deleted channel.
        return list.empty() ? RSSData::tRSSChannel{} : list.front();
    }

    feed_testing::ParserModules modules;
    const std::string download_folder = modules.folder() + "/download";
    feed_testing::FeedSite site;
    CRSSDBMgr database;
    std::int64_t folder_id = 0;
    std::atomic<std::int64_t> clock{base_time};
    Listener listener;
    OstrelDouble ostrel;
    std::unique_ptr<CRSSUpdater> updater;   // last: stopped before the rest go
};

}

// Request removes a duplicate before appending: b gives [b], c gives [b,c], b gives [c,b] and b
// again keeps [c,b]. Broken off, a is a user request not in the queue, so it is appended: [c,b,a].
TEST_F(CRSSUpdaterTest, RepeatedRequestsRunOnceAtTheEndAndBreakOffTheRunningOne)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(3)));
    const auto a = add_channel("/feed", base_time), b = add_channel("/feed", base_time),
               c = add_channel("/feed", base_time);
    // A limit of one item would show any trimming, which user requests must not do.
    start(/*max_items=*/1);
    ASSERT_NO_FATAL_FAILURE(while_it_begins(a, [&] {
        for (auto id : {b, c, b, b})
            updater->Request(id);
    }));
    ASSERT_TRUE(listener.wait_updated(3));

    // The broken-off request comes back after the others and gets one answer, its fetch's.
    EXPECT_EQ(listener.begun(), (std::vector<std::int64_t>{a, c, b, a}));
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{c, true}, {b, true}, {a, true}}));
    // Fresh channels were refreshed anyway, and user requests never trim.
    const auto written = rows(b);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](const auto& r) { return r.mark_delete; }));
}

TEST_F(CRSSUpdaterTest, RefreshAllQueuesOnlyStaleAutomaticChannels)
{
    // Six channels: only the two stale ones with an address and automatic updates enabled are
    // expected to be refreshed; the fresh one is newer than due_time and the empty address fails
    // has_feed.
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(2)));
    const auto stale1 = add_channel("/feed", stale_time);
    add_channel("/feed", base_time);                                                      // fresh
    add_channel("/feed", stale_time, [](RSSData::tRSSChannel& c) { c.disabled = true; });
    add_channel("/feed", stale_time, [](RSSData::tRSSChannel& c) { c.can_auto_update = false; });
    add_channel("", stale_time);                                                          // no address
    const auto stale2 = add_channel("/feed", stale_time);
    start();
    // Request 0 queues each stale channel as its negative id, so each is checked again for being
    // due before it is fetched.
    updater->RequestAll();
    ASSERT_TRUE(listener.wait_updated(2));
    EXPECT_EQ(listener.begun(), (std::vector<std::int64_t>{stale1, stale2}));
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{stale1, true}, {stale2, true}}));
    EXPECT_GE(channel(stale1).last_update_time, base_time);
}

TEST_F(CRSSUpdaterTest, RequestBreaksOffABackgroundRefreshWhichComesBackLater)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(3)));
    const auto background = add_channel("/feed", stale_time);
    const auto wanted = add_channel("/feed", base_time);
    start();
    // The broken-off background request is negative, so ProcessQueue always appends it again: the
    // queue becomes [wanted, -background].
    ASSERT_NO_FATAL_FAILURE(while_it_begins(-background, [&] { updater->Request(wanted); }));
    ASSERT_TRUE(listener.wait_updated(2));
    EXPECT_EQ(listener.begun(), (std::vector<std::int64_t>{background, wanted, background}));
    // The background refresh is answered only after its pause and its trim, once the fetch has
    // finished.
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{wanted, true}, {background, true}}))
        << "the broken-off refresh is answered once, by the run that finished it";
}

// The user opens the very channel a background refresh is on: the request
// breaks the refresh off, and the one answer for that channel is the
// request's own (a failure told first had the feed view say the site was out
// of reach while the channel came in).
TEST_F(CRSSUpdaterTest, ARequestForTheChannelARefreshIsOnGetsTheOnlyAnswer)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(3)));
    const auto shown = add_channel("/feed", stale_time);
    const auto later = add_channel("/feed", base_time);
    start();
    // Broken off, -shown goes back behind shown: [shown, -shown]. shown is fetched and answered;
    // when -shown comes back its update time is no longer before due_time, so it is passed by
    // without an answer.
    ASSERT_NO_FATAL_FAILURE(while_it_begins(-shown, [&] { updater->Request(shown); }));
    ASSERT_TRUE(listener.wait_updated(1));
    // Answered after whatever the broken-off refresh still does in the queue.
    updater->Request(later);
    ASSERT_TRUE(listener.wait_updated(2));
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{shown, true}, {later, true}}));
    EXPECT_EQ(rows(shown).size(), 3u);
}

// The start of a fresh profile: the feed view waits for its start channel,
// asked for now, when the refresh of every stale channel is asked for too.
// The start channel's fetch, broken off by that, used to be answered as
// failed, and the view said the site could not be reached.
TEST_F(CRSSUpdaterTest, AUserRequestBrokenOffByARefreshOfAllComesBackAndIsAnsweredByItsFetch)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(3)));
    const auto shown = add_channel("/feed", base_time);
    const auto stale = add_channel("/feed", stale_time);
    start();
    // The queue is [0] when shown is broken off, then [0, shown]. Request 0 appends -stale only,
    // since shown is fresh: answers come for shown, then stale.
    ASSERT_NO_FATAL_FAILURE(while_it_begins(shown, [&] { updater->RequestAll(); }));
    ASSERT_TRUE(listener.wait_updated(2));
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{shown, true}, {stale, true}}));
    EXPECT_EQ(rows(shown).size(), 3u);
    EXPECT_GE(channel(shown).last_update_time, base_time);
}

TEST_F(CRSSUpdaterTest, CacheTrimRemovesTheOldestTasksUntilTheFolderFits)
{
    const std::string cache = modules.folder() + "/cache";
    std::filesystem::create_directories(cache);
    ostrel.cache_folder = cache;
    // No address: this channel is never fetched, and only the cache trim touches its rows.
    const auto id = add_channel("", base_time);
    const struct {
        const char* title;
        std::int64_t modify_time;
        bool favourite;
    } rows_made[] = {{"newest", 30, false}, {"oldest", 10, false}, {"middle", 20, false}, {"kept", 1, true}};
    for (const auto& r : rows_made) {
        std::ofstream(cache + "/" + r.title) << std::string(1024, 'x');
        RSSData::tRSSItem item;
        item.folder_id = folder_id;
        item.channel_id = id;
        item.title = r.title;
        item.original_media_url = std::string("http://m.com/") + r.title;
        item.mark_favorite = r.favourite;
        item.modify_time = r.modify_time;
        item.set_status(1024);
        ASSERT_EQ(database.InsertItem(&item), 0);
    }
    // 4 KB in the folder, 3 KB allowed: the two oldest go (the favourite stays).
    start(25, 3, cache);
    // Polls up to 6000 times 10 ms, about a minute, for the maintenance pass the worker runs
    // first.
    for (int i = 0; i < 6000 && std::filesystem::exists(cache + "/middle"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    updater->Stop();
    EXPECT_EQ(ostrel.removed, (std::vector<std::string>{"http://m.com/oldest|oldest", "http://m.com/middle|middle"}));
    for (const auto& row : rows(id))
        EXPECT_EQ(row.status(), row.title == "oldest" || row.title == "middle" ? 0 : 1024) << row.title;
}

TEST_F(CRSSUpdaterTest, CacheWithoutLimitIsLeftAlone)
{
    const std::string cache = modules.folder() + "/cache";
    std::filesystem::create_directories(cache);
    std::ofstream(cache + "/big") << std::string(4096, 'x');
    RSSData::tRSSItem item;
    item.folder_id = folder_id;
    item.channel_id = add_channel("", base_time);
    item.title = "big";
    item.original_media_url = "http://m.com/big";
    item.set_status(1024);
    ASSERT_EQ(database.InsertItem(&item), 0);
    start(25, -1, cache);
    // The worker reaches its queue only after maintenance, so once this is answered TrimCache has
    // already run. Id 999999 has no row and is answered false.
    updater->Request(999999);   // a request answered after the first maintenance pass
    ASSERT_TRUE(listener.wait_updated(1));
    updater->Stop();
    EXPECT_TRUE(ostrel.removed.empty());
}

TEST_F(CRSSUpdaterTest, ItemsAreWrittenLastFirstAndARefetchOnlyRenewsThem)
{
    site.serve("/feed", feed_testing::feed_xml({{"First", "http://e.com/1", "http://m.com/1"},
                                                {"Second", "http://e.com/2", ""},
                                                {"Third", "http://e.com/3", "http://m.com/3"}}));
    const auto id = add_channel("/feed", base_time);
    start();
    updater->Request(id);
    ASSERT_TRUE(listener.wait_updated(1));
    auto first = rows(id);
    ASSERT_EQ(first.size(), 3u);
    // Items are written last first, so the feed's last item gets the lowest row id and the
    // earliest clock value.
    EXPECT_EQ(first[0].title, "Third");
    EXPECT_EQ(first[2].title, "First");
    EXPECT_GT(first[2].modify_time, first[0].modify_time) << "the feed's first item is the newest";
    EXPECT_EQ(first[0].original_media_url, "http://m.com/3");
    EXPECT_EQ(first[1].original_media_url, "http://e.com/2") << "no media: the link";
    EXPECT_EQ(first[2].folder_id, folder_id);
    EXPECT_EQ(first[2].channel_id, id);
    // The refetch must clear this mark: write_item unmarks a row it finds again.
    database.SetItemMarkDelete(first[2].id, true);

    // Each later clock read is at least this value, so every time written by the refetch is too.
    const std::int64_t before_refetch = clock.load();
    updater->Request(id);
    ASSERT_TRUE(listener.wait_updated(2));
    ASSERT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{id, true}, {id, true}}))
        << "both fetches succeeded";
    auto second = rows(id);
    ASSERT_EQ(second.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(second[i].title);
        // Found again by title and link, each row keeps its id: the refetch updates instead of
        // inserting.
        EXPECT_EQ(second[i].id, first[i].id);
        EXPECT_GE(second[i].modify_time, before_refetch);
        EXPECT_EQ(second[i].create_time, second[i].modify_time);
        EXPECT_FALSE(second[i].mark_delete);
    }
    EXPECT_GE(channel(id).last_update_time, before_refetch);
}

TEST_F(CRSSUpdaterTest, BackgroundRefreshMarksTheOldestEligibleItemsBeyondTheLimit)
{
    const struct {
        const char* what;
        int with_downloads;   // the oldest rows that have a download record
        std::size_t marked;
    } cases[] = {{"all eligible", 0, 15}, {"too few eligible", 30, 10}};
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(40)));
    start(25);
    std::size_t answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = add_channel("/feed", base_time);
        updater->Request(id);   // a user request: no trimming yet
        // answered counts across both cases, since the listener keeps every answer.
        ASSERT_TRUE(listener.wait_updated(++answered));
        auto before = rows(id);   // oldest first: the feed's last items
        ASSERT_EQ(before.size(), 40u);
        for (int i = 0; i < c.with_downloads; ++i) {
            ItemDownloadRecord download;
            download.id = before[static_cast<std::size_t>(i)].id;
            ASSERT_EQ(database.InsertItemDownloadInfo(download), 0);
        }
        // Made stale again so that the negative request passes the due check and goes on to
        // TrimChannel.
        database.SetChannelUpdateTime(id, stale_time);
        updater->Request(-id);
        ASSERT_TRUE(listener.wait_updated(++answered));

        std::vector<std::string> marked;
        for (const auto& row : rows(id))
            if (row.mark_delete)
                marked.push_back(row.title);
        ASSERT_EQ(marked.size(), c.marked);
        // The rows written first are the oldest; those with downloads are kept.
        for (std::size_t i = 0; i < c.marked; ++i)
            EXPECT_EQ(marked[i], before[static_cast<std::size_t>(c.with_downloads) + i].title);
    }
}

TEST_F(CRSSUpdaterTest, PurgeRemovesItemsTasksAndFilesAndDisablesPredefinedChannels)
{
    const std::string file = download_folder + "/video.flv";
    std::ofstream(file) << "bytes";
    const auto mark = [](RSSData::tRSSChannel& c) { c.mark_delete = true; };
    const auto predefined = add_channel("/feed", base_time, [](RSSData::tRSSChannel& c) {
        c.mark_delete = true;
        c.is_predefine = true;
    });
    const auto own = add_channel("/feed", base_time, mark);
    const auto kept = add_channel("/feed", base_time);
    for (auto id : {predefined, own, kept}) {
        RSSData::tRSSItem item;
        item.folder_id = folder_id;
        item.channel_id = id;
        item.title = "clip " + std::to_string(id);
        item.link = "http://e.com/" + std::to_string(id);
        // Differs from original_media_url, so the expected keys show that the task is looked up by
        // the original address.
        item.media_content_url = "http://changed.example.com/" + std::to_string(id);
        item.original_media_url = "http://m.com/" + std::to_string(id);
        if (id == predefined)
            item.local_media_file_path = file;
        ASSERT_EQ(database.InsertItem(&item), 0);
    }
    start();   // the first pass of the worker purges
    // Polls until the predefined channel is disabled and the user's channel is gone, about a
    // minute at most.
    for (int i = 0; i < 6000 && !(channel(predefined).disabled && channel(own).id == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    updater->Stop();

    EXPECT_TRUE(channel(predefined).disabled);
    EXPECT_EQ(channel(own).id, 0) << "a channel of the user's is deleted";
    EXPECT_TRUE(rows(predefined).empty());
    EXPECT_EQ(rows(kept).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::vector<std::string> removed = ostrel.removed;
    // Sorted, because the test does not rely on the order marked channels come back in.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"http://m.com/" + std::to_string(predefined) + "|clip " +
                                                     std::to_string(predefined),
                                                 "http://m.com/" + std::to_string(own) + "|clip " +
                                                     std::to_string(own)}));
}

TEST_F(CRSSUpdaterTest, EveryRequestIsAnsweredWithOnUpdated)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(1)));
    const auto missing_feed = add_channel("/gone", base_time);
    const auto no_address = add_channel("", base_time);
    const auto vetoed = add_channel("/feed", base_time);
    const auto good = add_channel("/feed", base_time);
    listener.veto(vetoed);
    start();
    const std::pair<std::int64_t, bool> expected[] = {
        {missing_feed, false}, {no_address, false}, {vetoed, false}, {999999, false}, {good, true}};
    for (const auto& [id, success] : expected) {
        updater->Request(id);
        // Each answer is awaited before the next request, so no request breaks another off and the
        // order is fixed.
        ASSERT_TRUE(listener.wait_updated(listener.updated().size() + 1));
    }
    const std::vector<std::pair<std::int64_t, bool>> answers(std::begin(expected), std::end(expected));
    EXPECT_EQ(listener.updated(), answers);
    EXPECT_TRUE(rows(vetoed).empty());
}

namespace {

// Asks for another channel while the fifth item of a refresh is being written,
// and has the listener refuse the broken-off refresh when it comes back, so
// that what the break left stays to be seen.
class InterruptAtFifth final : public IDataActionListener {
public:
    // The updater is taken as a pointer by reference because it is created after this listener;
    // the test sets it before the first request.
    InterruptAtFifth(CRSSUpdater*& updater, Listener& listener, std::int64_t broken, std::int64_t other)
        : m_updater(updater), m_listener(listener), m_broken(broken), m_other(other) {}
    int OnBeforeDataAction(int, int, std::int64_t, int) override { return 0; }
    void OnDataAction(int action, int kind, std::int64_t, int value) override
    {
        // On the fifth item insert with value 0, the veto comes before the request, so the
        // broken-off refresh is refused when it comes back.
        if (action == DataAction::Insert && kind == DataKind::Item && value == 0 && ++m_inserts == 5) {
            m_listener.veto(m_broken);
            // Sets the wake event: the pause after this write throws, and the Transaction's
            // destructor commits the five rows.
            m_updater->Request(m_other);
        }
    }

private:
    CRSSUpdater*& m_updater;
    Listener& m_listener;
    const std::int64_t m_broken, m_other;
    int m_inserts = 0;   // the worker's thread only
};

}

TEST_F(CRSSUpdaterTest, BrokenOffRefreshKeepsWhatItWroteAndFreesTheDatabase)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(40)));
    site.serve("/small", feed_testing::feed_xml(feed_testing::numbered_items(1)));
    const auto big = add_channel("/feed", base_time);
    const auto other = add_channel("/small", base_time);
    CRSSUpdater* target = nullptr;
    InterruptAtFifth interrupter(target, listener, big, other);
    database.AddListener(&interrupter);
    start();
    target = updater.get();
    updater->Request(big);
    ASSERT_TRUE(listener.wait_updated(2));
    database.RemoveListener(&interrupter);

    // The broken-off request came back after the other one and was refused there.
    EXPECT_EQ(listener.begun(), (std::vector<std::int64_t>{big, other, big}));
    // big, refused on its return, is answered false; since SetChannelUpdateTime was never reached
    // its update time stays base_time.
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{other, true}, {big, false}}));
    EXPECT_EQ(rows(big).size(), 5u) << "what was written before the break is committed";
    EXPECT_EQ(channel(big).last_update_time, base_time) << "an unfinished refresh is not a refresh";
    // The shared mutex can be taken, so the broken-off refresh did not leave it held.
    auto shared = plat::NamedMutex::open(CRSSDBMgr::MutexName);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->wait(10000), WAIT_OBJECT_0);
    shared->release();
}

namespace {

// The disk fills up under the first item of a refresh and has room again
// right after: SQLite gives the transaction up, and whatever runs after it
// runs outside it.
class DiskFullForOneItem final : public IDataActionListener {
public:
    explicit DiskFullForOneItem(feeddb_test::TestVfs& vfs) : m_vfs(vfs) {}
    int OnBeforeDataAction(int action, int kind, std::int64_t, int) override
    {
        // exchange makes only the first item insert fill the disk.
        if (action == DataAction::Insert && kind == DataKind::Item && !m_filled.exchange(true))
            m_vfs.set_full(feeddb_test::TestVfs::Full::Everything);
        return 0;
    }
    // Any finished data action gives the room back, so later writes succeed.
    void OnDataAction(int, int, std::int64_t, int) override { m_vfs.set_full(feeddb_test::TestVfs::Full::No); }

private:
    feeddb_test::TestVfs& m_vfs;
    std::atomic<bool> m_filled{false};
};

}

TEST_F(CRSSUpdaterTest, ARefreshThatCouldNotBeStoredStaysDueAndTheNextPeriodTriesAgain)
{
    const std::string path = modules.folder() + "/Rss.db";
    // Closed and opened again once the test VFS exists, so the connection works with it in place.
    database.Close();
    feeddb_test::TestVfs vfs;
    ASSERT_EQ(database.Open(path.c_str()), 0);
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(20)));
    const auto id = add_channel("/feed", stale_time);
    DiskFullForOneItem disk(vfs);
    database.AddListener(&disk);
    plat::DebugCapture log;
    // A one-second period: the first timer wait ends, RequestAll queues the stale channel, and its
    // failed refresh leaves it due for the next period.
    start(25, -1, {}, /*interval=*/1);
    ASSERT_TRUE(listener.wait_updated(2)) << "a period later the refresh is tried again";
    database.RemoveListener(&disk);

    // The first run fails at its first insert and is answered false; a period later the same
    // channel is fetched again and stored.
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{id, false}, {id, true}}));
    EXPECT_TRUE(log.contains("feed updater: channel " + std::to_string(id) + " (" + site.url("/feed") +
                             ") was not stored: SQLITE_FULL[13]"));
    EXPECT_EQ(rows(id).size(), 20u);
    EXPECT_GT(channel(id).last_update_time, stale_time);
}

TEST_F(CRSSUpdaterTest, RefreshSkipsTheTemporaryChannelQuietly)
{
    site.serve("/feed", feed_testing::feed_xml(feed_testing::numbered_items(1)));
    // "TempChannel" has no http or https prefix, so process(0) never queues this channel.
    add_channel("/feed", stale_time, [](RSSData::tRSSChannel& c) {
        c.title = "Default";
        c.feed_url = "TempChannel";
        c.is_predefine = true;
    });
    const auto real = add_channel("/feed", stale_time);
    plat::DebugCapture capture;
    start();
    updater->RequestAll();
    ASSERT_TRUE(listener.wait_updated(1));
    EXPECT_EQ(listener.begun(), (std::vector<std::int64_t>{real}));
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{real, true}}));
    EXPECT_FALSE(capture.contains("Script Error")) << "no script ran for the temporary channel";
}

TEST_F(CRSSUpdaterTest, DeletedItemsTakeAlongOnlyFilesOfTheProgramsFolders)
{
    namespace fs = std::filesystem;
    const std::string cache = modules.folder() + "/cache", outside = modules.folder() + "/elsewhere";
    fs::create_directories(cache);
    fs::create_directories(outside);
    fs::create_directories(download_folder + "/sub");
    fs::create_symlink(outside, download_folder + "/linked");
    fs::create_symlink(outside + "/target.flv", download_folder + "/link.flv");
    const struct {
        const char* name;
        std::string path;       // the row's local media file
        std::string file;       // the file that path reaches, made before the purge
        bool removed;
    } cases[] = {
        {"in the download folder", download_folder + "/a.flv", download_folder + "/a.flv", true},
        {"in a folder below it", download_folder + "/sub/b.flv", download_folder + "/sub/b.flv", true},
        {"in the cache folder", cache + "/c.flv", cache + "/c.flv", true},
        {"elsewhere", outside + "/d.flv", outside + "/d.flv", false},
        {"out through ..", download_folder + "/../elsewhere/e.flv", outside + "/e.flv", false},
        {"out through a linked folder", download_folder + "/linked/f.flv", outside + "/f.flv", false},
        {"a link to a file elsewhere", download_folder + "/link.flv", outside + "/target.flv", false},
        {"a relative path", "elsewhere/g.flv", outside + "/g.flv", false},
    };
    // No address and marked for deletion: the first maintenance pass deletes it and its rows,
    // taking each row's file along only when it lies inside a media folder.
    const auto id = add_channel("", base_time, [](RSSData::tRSSChannel& c) { c.mark_delete = true; });
    for (const auto& c : cases) {
        std::ofstream(c.file) << "bytes";
        RSSData::tRSSItem item;
        item.folder_id = folder_id;
        item.channel_id = id;
        item.title = c.name;
        item.local_media_file_path = c.path;
        ASSERT_EQ(database.InsertItem(&item), 0);
    }
    plat::DebugCapture capture;
    start(25, -1, cache);   // the first pass of the worker purges the channel
    for (int i = 0; i < 6000 && channel(id).id != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    updater->Stop();
    ASSERT_EQ(channel(id).id, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file left in place must also have been logged with its own path.
        EXPECT_EQ(fs::exists(c.file), !c.removed);
        if (!c.removed) {
            EXPECT_TRUE(capture.contains("left alone: " + c.path));
        }
    }
    EXPECT_TRUE(fs::is_symlink(download_folder + "/link.flv")) << "a link is never followed or taken";
}

TEST_F(CRSSUpdaterTest, StopEndsAStalledTransferWithoutWaitingForItsTimeOut)
{
    ASSERT_TRUE(feed_testing::set_feed_settings(std::nullopt, 600000));   // ten minutes
    site.stall("/stalled");
    const auto id = add_channel("/stalled", base_time);
    start();
    updater->Request(id);
    ASSERT_TRUE(site.wait_for_request("/stalled"));
    // Stop runs on another thread so the test can time it against patience.
    auto stopped = std::async(std::launch::async, [this] { updater->Stop(); });
    // Far below the time-out: the transfer was given up, not waited out.
    const bool ended = stopped.wait_for(patience) == std::future_status::ready;
    // Lets the stalled site handler end, so the wait below returns even if Stop was blocked.
    site.release();
    stopped.wait();
    EXPECT_TRUE(ended);
    // The cancelled fetch is answered once, as failed.
    EXPECT_EQ(listener.updated(), (std::vector<std::pair<std::int64_t, bool>>{{id, false}}));
}
