/*
 * Drives a CPrefechMgr against the DownloaderDouble and the fixture's database: each test seeds
 * channels and items, starts a manager (through the fixture's start, or a local one with Init then
 * Resume), waits on the double's submissions or the fixture's write counter, fires download events
 * back, then stops it and checks submissions, removed keys and the written item records. The
 * helpers turn the double's records into comparable strings, pick out pictures, and change the
 * SQLite file or the picture folder behind the manager's back. Events are fired only after the
 * submission they answer was seen, and a manager is stopped before its final submission list is
 * compared, so the list no longer grows.
 */
#include "PrefetchFixture.h"

#include "components/common/regutil/CUTILregEx.h"
#include "components/common/regutil/ProgramKey.h"
#include "platform/fs/Folders.h"
#include "prefetch/PictureFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace prefetch_test;

namespace {

std::vector<std::string> videos(const std::vector<Submission>& all)
{
    std::vector<std::string> out;
    for (const Submission& s : all)
        if (s.mode == 1)
            out.push_back(std::to_string(s.kind) + ":" + s.key.substr(std::string("http://media/").size()));
    return out;
}

// Whole records are kept, not strings, so a test can hand one back to fire() unchanged.
std::vector<Submission> pictures(const std::vector<Submission>& all)
{
    std::vector<Submission> out;
    for (const Submission& s : all)
        if (s.kind == OSTREL_KIND_PICTURE)
            out.push_back(s);
    return out;
}

// A connection of its own, apart from the manager's, so the change looks like one made by another
// program. A failed ASSERT returns only from this helper; the calling test goes on.
void run_sql(const std::string& path, const char* sql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // The manager's worker may be reading: wait for its lock as another program would.
    sqlite3_busy_timeout(raw, 10000);
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

// Overwrites any existing file; used to make a picture look already stored, so the manager need
// not fetch it.
void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}

// Four runs over one shared database, each with a fresh double and manager, so submissions and the
// active count start from nothing. Of the items only P, Q and D get download records, and only P
// (with D at 100 rather than 50) is expected; X of the plain channel, Z of the disabled channel
// and Q never appear. In "busy after a channel submission" the third submission, 0:N2, raises the
// double's active count, and the expected list ends there.
TEST_F(Prefetch, PassesRunInOrderAndGiveWayToABusyDownloader)
{
    const std::int64_t prefetching = add_channel(true);
    const std::int64_t plain = add_channel(false);
    const std::int64_t disabled = add_channel(true, true);
    const std::int64_t pending = add_item(plain, "P", 1);
    const std::int64_t pending_retry3 = add_item(plain, "Q", 1, "", 83);
    const std::int64_t pending_done = add_item(plain, "D", 1);
    add_item(plain, "F", 1, "", 0, true, true);
    add_item(prefetching, "N1", 1);
    add_item(prefetching, "N2", 2);
    add_item(prefetching, "R", 3, "", 81);
    add_item(plain, "X", 4);
    add_item(disabled, "Z", 5);
    ASSERT_EQ(db.InsertItemDownloadInfo({pending, 4, 0, 50, 0}), 0);
    ASSERT_EQ(db.InsertItemDownloadInfo({pending_retry3, 4, 0, 50, 0}), 0);
    ASSERT_EQ(db.InsertItemDownloadInfo({pending_done, 4, 0, 100, 0}), 0);

    const struct {
        const char* name;
        bool favourites;
        int active_base;
        std::size_t busy_after;
        std::vector<std::string> submitted;
    } cases[] = {
        {"every pass", true, 0, 0, {"2:P", "1:F", "0:N2", "0:N1", "0:R"}},
        {"favourites off", false, 0, 0, {"2:P", "0:N2", "0:N1", "0:R"}},
        {"busy from the start", true, 5, 0, {"2:P"}},
        {"busy after a channel submission", true, 0, 3, {"2:P", "1:F", "0:N2"}},
    };
    // The expected lists fix the order: P first, then F when favourites are on, then N2 before N1,
    // then R.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloaderDouble double_;
        double_.active_base = c.active_base;
        double_.busy_after = c.busy_after;
        lumbrick::Options options;
        options.bind = &bind;
        CPrefechMgr cycle(options);
        cycle.SetFavouritesFlag(c.favourites);
        // IsRunning stays 0 after Init and turns 1 only with Resume.
        ASSERT_TRUE(cycle.Init(&double_, &db, images.c_str()));
        EXPECT_EQ(cycle.IsRunning(), 0);
        cycle.Resume();
        EXPECT_EQ(cycle.IsRunning(), 1);
        // Waits for exactly the expected count; Uninit then ends the manager, so a submission made
        // after the last expected one would show as a mismatch.
        ASSERT_TRUE(double_.wait_for_submissions(c.submitted.size()));
        cycle.Uninit();
        EXPECT_EQ(videos(double_.submissions()), c.submitted);
        // No item here has a description, so every submission is expected with quality 2 and no
        // local path.
        for (const Submission& s : double_.submissions()) {
            EXPECT_EQ(s.quality, 2);
            EXPECT_TRUE(s.local_path.empty());
        }
    }
}

// One stored picture, one missing address used twice plus as the thumbnail, and a data: address:
// only the missing one is fetched, once. On DOWNLOAD_FINISHED the item is written back with
// mark_hd, the thumbnail path and each img's src pointing at its local file, each img given an id
// imgid_N in order; the data: img keeps its src, and the existing p tag is left as it was.
TEST_F(Prefetch, PicturesPointAtLocalFilesOnceStored)
{
    const std::int64_t channel = add_channel(false);
    const std::string present = "http://pics/present.jpg";
    const std::string missing = "http://pics/missing.png?size=2";
    const std::string description = "<p id=\"imgid_0\">clip</p><img src=\"" + present + "\"><img src=\"" + missing +
                                    "\"><img src=\"data:image/png;base64,AAAA\"><img src=\"" + missing + "\">";
    const std::int64_t id = add_item(channel, "T", 1, description, 1280, false);
    {
        // The thumbnail shares the missing address, so thumbnail and images resolve to one file;
        // this update is the first of the two writes awaited below.
        RSSData::tRSSItem record = item(id);
        record.media_thumbnail_url = missing;
        ASSERT_EQ(db.UpdateItem(record), 0);
    }
    ASSERT_TRUE(plat::create_folder_tree(images));
    // Expected paths come from the same mapping the manager is handed through bind.
    const std::string present_file = lumbrick::picture_file_name(images, present, bind);
    const std::string missing_file = lumbrick::picture_file_name(images, missing, bind);
    write_file(present_file, "jpeg bytes");

    start();
    ASSERT_TRUE(downloader.wait_for_submissions(1));
    const std::vector<Submission> asked = pictures(downloader.submissions());
    ASSERT_EQ(asked.size(), 1u);   // the present one is not fetched, the repeated one once
    EXPECT_EQ(asked[0].key, "http://media/TThumbnailTask");
    EXPECT_EQ(asked[0].address, missing);
    EXPECT_EQ(asked[0].local_path, missing_file);
    EXPECT_EQ(asked[0].mode, 0);
    // Nothing is marked before the picture's event arrives.
    EXPECT_FALSE(item(id).mark_hd);

    // fire returns once the event is delivered; the write-back itself happens on the manager's
    // side, hence the wait that follows.
    downloader.fire(asked[0], DOWNLOAD_FINISHED);
    ASSERT_TRUE(writes.wait_for_writes(id, 2));   // the thumbnail url set above, then the write-back
    const RSSData::tRSSItem written = item(id);
    EXPECT_TRUE(written.mark_hd);
    EXPECT_EQ(written.local_thumb_file_path, missing_file);
    EXPECT_EQ(written.display_description,
              "<p id=\"imgid_0\">clip</p><img src=\"" + present_file + "\" id=\"imgid_0\"><img src=\"" + missing_file +
                  "\" id=\"imgid_1\"><img src=\"data:image/png;base64,AAAA\" id=\"imgid_2\"><img src=\"" + missing_file +
                  "\" id=\"imgid_3\">");
    stop();
    // After stop the picture task is removed, by the item key plus "ThumbnailTask".
    EXPECT_EQ(downloader.removed_keys(), std::vector<std::string>{"http://media/TThumbnailTask"});
}

// Two channels may list one video under titles and texts of their own: each
// item's write-back holds its own description and thumbnail, never the other's.
TEST_F(Prefetch, ItemsOfOneVideoKeepTheirOwnDescriptionsAndThumbnails)
{
    // Both items carry one original_media_url, and their pictures are already stored, so no
    // download is needed and each write-back must use its own title, description and thumbnail.
    const struct { std::string name; std::int64_t channel; std::string picture; } listed[] = {
        {"First", add_channel(false), "http://pics/first.jpg"},
        {"Second", add_channel(false), "http://pics/second.jpg"},
    };
    std::vector<std::int64_t> ids;
    for (const auto& it : listed) {
        const std::string description = "<p>" + it.name + "</p><img src=\"" + it.picture + "\">";
        const std::int64_t id = add_item(it.channel, it.name, 1, description, 1280, false);
        RSSData::tRSSItem record = item(id);
        record.original_media_url = "http://media/one-video";
        record.media_thumbnail_url = it.picture;
        ASSERT_EQ(db.UpdateItem(record), 0);
        ids.push_back(id);
    }
    ASSERT_TRUE(plat::create_folder_tree(images));
    for (const auto& it : listed)
        write_file(lumbrick::picture_file_name(images, it.picture, bind), "jpeg bytes");

    start();
    for (const std::int64_t id : ids)
        ASSERT_TRUE(writes.wait_for_writes(id, 2));   // the address set above, then its own write-back
    stop();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(listed[i].name);
        const RSSData::tRSSItem written = item(ids[i]);
        const std::string file = lumbrick::picture_file_name(images, listed[i].picture, bind);
        EXPECT_TRUE(written.mark_hd);
        EXPECT_EQ(written.title, listed[i].name);
        EXPECT_EQ(written.display_description, "<p>" + listed[i].name + "</p><img src=\"" + file + "\" id=\"imgid_0\">");
        EXPECT_EQ(written.local_thumb_file_path, file);
    }
}

// The first picture finishing leaves the job waiting: no write, no new submission. The second
// failing completes it; the finished picture points at its local file, the failed one keeps its
// remote address. The cycle then goes on to the favourites item F.
TEST_F(Prefetch, AJobWaitsForEveryPictureAndAFailedOneKeepsItsAddress)
{
    const std::int64_t channel = add_channel(false);
    const std::int64_t id =
        add_item(channel, "T", 1, "<img src=\"http://p/1.jpg\"><img src=\"http://p/2.jpg\">", 1280, false);
    add_item(channel, "F", 2, "", 0, true, true);   // the favourites pass comes after the job
    start();
    ASSERT_TRUE(downloader.wait_for_submissions(2));
    const std::vector<Submission> asked = pictures(downloader.submissions());
    ASSERT_EQ(asked.size(), 2u);
    downloader.fire(asked[0], DOWNLOAD_FINISHED);
    EXPECT_FALSE(item(id).mark_hd);   // one of two ended: the job still waits
    // Still two submissions: the cycle has not moved past the waiting job.
    EXPECT_EQ(downloader.submissions().size(), 2u);
    downloader.fire(asked[1], DOWNLOAD_FAILED);
    ASSERT_TRUE(writes.wait_for_writes(id, 1));
    const RSSData::tRSSItem written = item(id);
    EXPECT_TRUE(written.mark_hd);
    EXPECT_EQ(written.display_description, "<img src=\"" + asked[0].local_path + "\" id=\"imgid_0\"><img src=\"http://p/2.jpg\" id=\"imgid_1\">");
    ASSERT_TRUE(downloader.wait_for_submissions(3));   // the cycle went on (the events wake the next one too)
    EXPECT_EQ(videos(downloader.submissions()).front(), "1:F");
    stop();
}

// on_add fires the event inside AddTask, so the manager gets DOWNLOAD_FINISHED before its
// submission call returns. With a 120 s job wait the item can only be marked by that event being
// counted, not by the job timing out within the test.
TEST_F(Prefetch, AnEventRacingTheSubmissionIsCounted)
{
    const std::int64_t channel = add_channel(false);
    const std::int64_t id = add_item(channel, "T", 1, "<img src=\"http://p/1.jpg\">", 1280, false);
    downloader.on_add = [&](const Submission& s) {
        if (s.kind == OSTREL_KIND_PICTURE)
            downloader.fire(s, DOWNLOAD_FINISHED);   // a file already whole is reported at once
    };
    lumbrick::Options options;
    options.job_wait_ms = 120000;
    start(options);
    ASSERT_TRUE(writes.wait_for_writes(id, 1));
    EXPECT_TRUE(item(id).mark_hd);
    stop();
}

// Pause leaves the running cycle going; stop must break the 120 s job wait. The item stays
// unmarked and the picture task is removed once.
TEST_F(Prefetch, UninitCutsAWaitingJobShort)
{
    const std::int64_t channel = add_channel(false);
    const std::int64_t id = add_item(channel, "T", 1, "<img src=\"http://p/1.jpg\">", 1280, false);
    lumbrick::Options options;
    options.job_wait_ms = 120000;
    start(options);
    ASSERT_TRUE(downloader.wait_for_submissions(1));
    manager->Pause();   // a cycle under way goes on
    stop();             // returns long before the job's time is up
    EXPECT_FALSE(item(id).mark_hd);
    EXPECT_EQ(downloader.removed_keys(), std::vector<std::string>{"http://media/TThumbnailTask"});
}

// An Uninit that comes while the worker is between two jobs ends the cycle
// there: the next job never starts, so nothing waits out a job's time.
TEST_F(Prefetch, UninitBetweenTwoJobsStartsNoOther)
{
    const std::int64_t channel = add_channel(false);
    add_item(channel, "A", 1, "<img src=\"http://p/a.jpg\">", 1280, false);
    add_item(channel, "B", 2, "<img src=\"http://p/b.jpg\">", 1280, false);
    std::mutex lock;
    std::condition_variable changed;
    bool between = false;
    downloader.on_remove = [&](const std::string&) {
        // The first job has ended; the worker goes on only once Uninit has begun.
        {
            std::scoped_lock hold(lock);
            between = true;
        }
        changed.notify_all();
        downloader.wait_for_unlisten();
    };
    lumbrick::Options options;
    // Were the second job started, it would wait this long for a picture no one fires.
    options.job_wait_ms = 20000;   // what the second job would wait
    start(options);
    ASSERT_TRUE(downloader.wait_for_submissions(1));
    downloader.fire(pictures(downloader.submissions())[0], DOWNLOAD_FINISHED);
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return between; }));
    }
    stop();
    // Exactly one picture submission and one removal: the second job never began.
    EXPECT_EQ(pictures(downloader.submissions()).size(), 1u) << "no second job";
    EXPECT_EQ(downloader.removed_keys().size(), 1u);
}

// New items of a prefetching channel go in pages of up to ten, newest first,
// at offsets 0, 5, 10, ... below the count: consecutive pages overlap by five.
TEST_F(Prefetch, ChannelItemsAreWalkedInOverlappingPages)
{
    const struct {
        int count;
        std::vector<int> offsets;
    } cases[] = {{5, {0}}, {6, {0, 5}}, {12, {0, 5, 10}}, {15, {0, 5, 10}}};
    // Channels of earlier cases stay in the database and are walked again, so the wait target adds
    // up over the cases.
    std::size_t walked_in_all = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const std::string prefix = "c" + std::to_string(c.count) + "_";
        const std::int64_t channel = add_channel(true);
        std::vector<std::string> newest_first;
        for (int i = 0; i < c.count; ++i) {
            // newest_first puts each later item in front, so position 0 is the last one added.
            add_item(channel, prefix + std::to_string(i), 100 + i);
            newest_first.insert(newest_first.begin(), "0:" + prefix + std::to_string(i));
        }
        std::vector<std::string> expected;
        for (const int offset : c.offsets)
            for (int i = offset; i < std::min(offset + 10, c.count); ++i)
                expected.push_back(newest_first[std::size_t(i)]);

        DownloaderDouble double_;
        lumbrick::Options options;
        options.bind = &bind;
        CPrefechMgr cycle(options);
        ASSERT_TRUE(cycle.Init(&double_, &db, images.c_str()));
        cycle.Resume();
        // The earlier cases' channels are walked again too.
        walked_in_all += expected.size();
        ASSERT_TRUE(double_.wait_for_submissions(walked_in_all));
        cycle.Uninit();
        std::vector<std::string> walked;
        // rfind at position 0 is a prefix test, keeping only this case's channel.
        for (const std::string& v : videos(double_.submissions()))
            if (v.rfind("0:" + prefix, 0) == 0)
                walked.push_back(v);
        EXPECT_EQ(walked, expected);
    }
}

// The manager is paused after start, so no cycle submits anything; OnEvent is called directly.
// Each DOWNLOAD_FAILED moves the status one step per the table: 0 to 80, 80 to 81, 88 to 89, 89 to
// 90, 90 back to 80, 1280 to 80. FINISHED and PROGRESS return 1 but change nothing, and favourite,
// hd mark and description are kept.
TEST_F(Prefetch, AFailedVideoClimbsTheRetryStatusesAndKeepsTheMarks)
{
    const std::int64_t channel = add_channel(false);
    start();
    manager->Pause();
    const struct { int from; int to; } cases[] = {{0, 80}, {80, 81}, {88, 89}, {89, 90}, {90, 80}, {1280, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const std::int64_t id = add_item(channel, "V" + std::to_string(c.from), 7, "kept", c.from, true, true);
        DownloadTaskInfo record;
        record.key = "http://media/V" + std::to_string(c.from);
        record.mode = 1;
        EXPECT_EQ(manager->OnEvent(&record, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0), 1);
        EXPECT_EQ(manager->OnEvent(&record, EVT_DOWNLOAD_STATE, DOWNLOAD_FINISHED, 0), 1);   // changes nothing
        EXPECT_EQ(manager->OnEvent(&record, EVT_DOWNLOAD_PROGRESS, 10, 50), 1);              // ignored
        const RSSData::tRSSItem after = item(id);
        EXPECT_EQ(after.status(), c.to);
        EXPECT_TRUE(after.mark_favorite);
        EXPECT_TRUE(after.mark_hd);
        EXPECT_EQ(after.display_description, "kept");
    }
}

// With the DisablePrefech value set to 1 the manager never submits, yet Resume returns 0, both
// Wake forms return 1 and Uninit returns true.
TEST_F(Prefetch, DisabledPrefetchNeverRunsButAnswersEveryCall)
{
    CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_WRITE).SetDWORD(u"DisablePrefech", 1);
    add_item(add_channel(true), "N", 1);
    start();
    EXPECT_EQ(manager->Resume(), 0);
    EXPECT_EQ(manager->Wake(), 1);
    EXPECT_EQ(manager->Wake(3, 4), 1);
    EXPECT_TRUE(manager->Uninit());
    EXPECT_TRUE(downloader.submissions().empty());
}

// Renaming the table makes every read of rssitem fail; OnEvent still returns 1 and the worker
// lives on. Once the name is back, a Wake and the 50 ms idle wait let a later cycle submit again.
TEST_F(Prefetch, ADatabaseThatFailsEndsTheCycleNotTheWorker)
{
    add_item(add_channel(true), "N", 1);
    // Another program takes the items table away: every read of it raises.
    const std::string path = dir.path() + "/Rss.db";
    run_sql(path, "ALTER TABLE rssitem RENAME TO hidden;");
    DownloadTaskInfo record;
    record.key = "http://media/N";
    record.mode = 1;
    lumbrick::Options options;
    options.idle_wait_ms = 50;
    start(options);
    EXPECT_EQ(manager->OnEvent(&record, EVT_DOWNLOAD_STATE, DOWNLOAD_FAILED, 0), 1);
    run_sql(path, "ALTER TABLE hidden RENAME TO rssitem;");
    manager->Wake();
    EXPECT_TRUE(downloader.wait_for_submissions(1));   // a later cycle reads again
    stop();
}

// XDG_DATA_HOME points into the test folder, so the default image folder lands there. An empty or
// null folder gives the default under it; a given folder, here the absolute dir/pics rather than
// "pics", gets a trailing separator. Each case also expects the folder to have been created.
TEST_F(Prefetch, ImageFolderDefaultsAndGainsItsSeparator)
{
    plat::ScopedEnvironment data("XDG_DATA_HOME", (dir.path() + "/data").c_str());
    const std::int64_t channel = add_channel(false);
    add_item(channel, "T", 1, "<img src=\"http://p/1.jpg\">", 1280, false);
    const struct { const char* given; std::string prefix; } cases[] = {
        {"", dir.path() + "/data/Corvalen/Strimo/Image/"},
        {nullptr, dir.path() + "/data/Corvalen/Strimo/Image/"},
        {"pics", "pics/"},
    };
    const std::string pics = dir.path() + "/pics";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        DownloaderDouble double_;
        lumbrick::Options options;
        options.bind = &bind;
        CPrefechMgr cycle(options);
        // The "pics" case stands for a given folder; the absolute path is passed so the folder is
        // made inside the test folder.
        const std::string given = c.given && *c.given ? pics : std::string(c.given ? c.given : "");
        ASSERT_TRUE(cycle.Init(&double_, &db, c.given ? given.c_str() : nullptr));
        cycle.Resume();
        ASSERT_TRUE(double_.wait_for_submissions(1));
        cycle.Uninit();
        const std::string want = c.given && *c.given ? pics + "/" : c.prefix;
        EXPECT_EQ(double_.submissions()[0].local_path.rfind(want, 0), 0u) << double_.submissions()[0].local_path;
        EXPECT_TRUE(std::filesystem::is_directory(want));
    }
}

// A default-built manager refuses Init without a downloader or without a database, and its Uninit
// still returns true.
TEST_F(Prefetch, NullArgumentsAreRefused)
{
    CPrefechMgr refused;
    EXPECT_FALSE(refused.Init(nullptr, &db, nullptr));
    EXPECT_FALSE(refused.Init(&downloader, nullptr, nullptr));
    EXPECT_TRUE(refused.Uninit());
}

// While the manager writes the picture job, a second thread fires five rounds of DOWNLOAD_FAILED
// for each of V0–V7 (kind 2, mode 1, quality 2). Every one must be kept: five failures take each
// status from 0 through 80–83 to 84.
TEST_F(Prefetch, EventsArrivingWhileTheWorkerWritesAreAllKept)
{
    const std::int64_t channel = add_channel(false);
    const std::int64_t pictured = add_item(channel, "T", 1, "<img src=\"http://p/1.jpg\">", 1280, false);
    std::vector<std::int64_t> failing;
    for (int i = 0; i < 8; ++i)
        failing.push_back(add_item(channel, "V" + std::to_string(i), 1));
    start();
    ASSERT_TRUE(downloader.wait_for_submissions(1));
    std::thread other([&] {
        for (int round = 0; round < 5; ++round)
            for (int i = 0; i < 8; ++i)
                downloader.fire({2, "http://media/V" + std::to_string(i), "", "", 1, 2}, DOWNLOAD_FAILED);
    });
    downloader.fire(pictures(downloader.submissions())[0], DOWNLOAD_FINISHED);
    other.join();
    ASSERT_TRUE(writes.wait_for_writes(pictured, 1));
    for (std::int64_t id : failing)
        EXPECT_EQ(item(id).status(), 84);   // 0, then 80 to 84
    stop();
}
