/*
 * Tests for check_database and repair_database, run against a feed database built fresh for each
 * test. The fixture inserts item_count items, ten of them large enough to spill onto overflow
 * pages, and closes the file. It then keeps each row as one text and keeps SQLite's map of which
 * pages hold what. Each test damages the file through the DamagedFile helpers and repairs it with
 * a fixed stamp. It then checks the kept copy at kept(), the health of the new file and the rows
 * carried into it. The write-lock test forks a second process that holds the named write mutex
 * while the repair runs.
 */
#include "components/common/feeddb/FeedDatabaseRepair.h"

#include "DamagedFile.h"
#include "FeedDbFixture.h"
#include "RawQuery.h"
#include "components/common/feeddb/CRSSDBMgr.h"
#include "platform/fs/Files.h"

#include "platform/sync/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <set>

namespace {

using feeddb::DatabaseCheck;
using feeddb_test::Damage;
using feeddb_test::query_column;

// Ids run 1..item_count, so sqlite_sequence ends at 500 and the next insert is expected to get
// 501.
constexpr int item_count = 500;

// Whether done() holds within limit, asked every 20 ms.
template <class Done>
bool holds_within(Done done, std::chrono::milliseconds limit)
{
    // done() is tested before any sleep, so a condition that already holds returns true at once;
    // with a 2 s limit there are about 100 polls at most.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
// repair_database builds the kept file's name from this stamp, and kept() builds the name the test
// expects from it too.
const std::string stamp = "20240501-120000";

class FeedDatabaseRepair : public feeddb_test::FeedDb {
protected:
    void SetUp() override
    {
        // The base fixture supplies db, path, channel and dir, which are used below.
        FeedDb::SetUp();
        for (int i = 0; i < item_count; ++i) {
            RSSData::tRSSItem record = item_record(channel, "Item " + std::to_string(i), i);
            record.display_description = "Among today's most watched clips, number " + std::to_string(i) + ".";
            // A few rows spill over onto overflow pages.
            if (i % 50 == 7)
                record.media_thumbnail_url = "http://thumbs.example/" + std::string(9000, char('a' + i % 26));
            // A failed ASSERT here only leaves SetUp early, and the test body still runs.
            ASSERT_EQ(db.InsertItem(&record), 0);
        }
        // The database is closed before it is read, so the snapshot and the page map both see
        // every insert on disk, read through connections of their own.
        db.Close();
        original = rows_of(path);
        pages = feeddb_test::page_map(path);
    }

    // Each item row as one text: its id and every column.
    static std::vector<std::string> rows_of(const std::string& file)
    {
        // Rows are ordered by id and every column is joined with '|', so a change to any column of
        // any row changes its text.
        return query_column(file, "SELECT id || '|' || folder_id || '|' || channel_id || '|' || create_time || '|' || "
                                  "rss_item_title || '|' || rss_item_link || '|' || rss_item_media_thumbnail_url || "
                                  "'|' || display_description FROM rssitem ORDER BY id;");
    }
    // For example "<path>.damaged-20240501-120000", the first name repair_database tries for the
    // damaged file.
    std::string kept() const { return path + ".damaged-" + stamp; }

    // Every row before damage; a carried row must match one of these texts exactly.
    std::vector<std::string> original;
    // The page map of the sound file, used to pick pages to damage and to count the rows a given
    // damage spares.
    std::vector<feeddb_test::PageUse> pages;
};

// The three ways a file was found damaged, and a header overwritten: each
// is found by the check, kept byte for byte, and every row on a page the
// damage spared is back, unchanged, in a sound new file.
TEST_F(FeedDatabaseRepair, CarriesEveryRowTheDamageSparedAndKeepsTheFileAsItWas)
{
    // Each case starts from these bytes, so the cases do not build on one another's damage.
    const std::string sound = plat::read_file(path).bytes;
    const struct {
        const char* name;
        std::function<std::vector<std::uint32_t>()> damage;
    } cases[] = {
        {"truncated to half", [&] { return feeddb_test::damage(path, Damage::TruncatedToHalf); }},
        {"8 KiB of garbage over the middle", [&] { return feeddb_test::damage(path, Damage::GarbageOverMiddle); }},
        {"two item leaves", [&] { return feeddb_test::damage(path, Damage::TwoItemLeaves); }},
        {"header overwritten", [&] {
             std::string bytes = plat::read_file(path).bytes;
             // The first 100 bytes are SQLite's database header. No page counts as hit, so
             // rows_spared expects all 500 rows back.
             std::fill_n(bytes.begin(), 100, '\x5A');
             plat::write_file_atomic(path, bytes);
             return std::vector<std::uint32_t>();
         }},
        // Nothing names the tables' pages any more: their rows are known by their shape.
        {"schema and the item table's interior page", [&] {
             // Schema leaves and the item table's interior pages are overwritten, so the repair
             // must find the rows on the leaves alone.
             std::vector<std::uint32_t> hit;
             for (const feeddb_test::PageUse& use : pages)
                 if ((use.table == "sqlite_schema" && use.kind == "leaf") || (use.table == "rssitem" && use.kind == "internal"))
                     hit.push_back(use.page);
             feeddb_test::write_noise(path, hit);
             return hit;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(plat::write_file_atomic(path, sound), 0);
        const std::vector<std::uint32_t> hit = c.damage();
        // Taken after damage and before repair; the kept file must equal it byte for byte.
        const std::string damaged = plat::read_file(path).bytes;
        const int spared = feeddb_test::rows_spared(pages, "rssitem", hit);
        // A case that spared no rows would pass the row checks with an empty file, so it is
        // refused here.
        ASSERT_GT(spared, 0);
        const DatabaseCheck check = feeddb::check_database(path);
        EXPECT_EQ(check.state, DatabaseCheck::State::Damaged) << check.detail;

        const feeddb::RepairReport report = feeddb::repair_database(path, stamp);
        ASSERT_TRUE(report.repaired) << report.problem;
        EXPECT_EQ(report.kept_path, kept());
        // The damaged file must be kept as it was, not copied after a failed attempt to read it.
        EXPECT_EQ(plat::read_file(kept()).bytes, damaged) << "the damaged file is kept whole";
        EXPECT_EQ(feeddb::check_database(path).state, DatabaseCheck::State::Healthy);

        const std::vector<std::string> carried = rows_of(path);
        EXPECT_EQ(int(carried.size()), spared);
        const auto items = report.carried.find("rssitem");
        // report.carried maps a table name to the number of rows carried; a table missing from it
        // counts as 0 rows.
        EXPECT_EQ(items == report.carried.end() ? 0 : items->second, carried.size());
        const std::set<std::string> before(original.begin(), original.end());
        for (const std::string& row : carried)
            EXPECT_TRUE(before.count(row)) << "changed on the way: " << row.substr(0, 80);
        EXPECT_EQ(query_column(path, "SELECT count(*) FROM rsschannel"), std::vector<std::string>{"1"});
        // No new item takes the id of one that was lost.
        EXPECT_EQ(query_column(path, "SELECT seq FROM sqlite_sequence WHERE name = 'rssitem'"),
                  std::vector<std::string>{std::to_string(item_count)});
        // Removing the kept file frees its name, or the next case would be kept under the "-2"
        // name.
        std::filesystem::remove(kept());
    }
}

// The repaired file is the program's database: its triggers hold and new rows go in after the kept ids.
TEST_F(FeedDatabaseRepair, TheNewFileWorksAsTheOldDid)
{
    feeddb_test::damage(path, Damage::TwoItemLeaves);
    ASSERT_TRUE(feeddb::repair_database(path, stamp).repaired);
    CRSSDBMgr repaired;
    ASSERT_EQ(repaired.Open(path.c_str()), 0);
    // channel + 1000 names no channel in the file, so the insert must be refused.
    RSSData::tRSSItem lost_channel = item_record(channel + 1000, "No channel");
    EXPECT_NE(repaired.InsertItem(&lost_channel), 0) << "the foreign-key triggers are there";
    RSSData::tRSSItem next = item_record(channel, "Next");
    ASSERT_EQ(repaired.InsertItem(&next), 0);
    // The new id follows the highest id ever given out, not the highest id that survived.
    EXPECT_EQ(next.id, item_count + 1);
    std::list<RSSData::tRSSItem> items;
    // Row 3 is the item inserted with i = 2, so its description must read "number 2".
    repaired.GetItems(3, &items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().display_description, "Among today's most watched clips, number 2.") << "decoded as written";
}

TEST_F(FeedDatabaseRepair, JournalFilesMoveAsideWithTheFile)
{
    feeddb_test::damage(path, Damage::GarbageOverMiddle);
    // A stale WAL file beside the damaged file must move with it to kept() + "-wal".
    std::ofstream(path + "-wal") << "frames of the damaged file";
    ASSERT_TRUE(feeddb::repair_database(path, stamp).repaired);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << "nothing of the old file is left beside the new one";
    EXPECT_EQ(plat::read_file(kept() + "-wal").bytes, "frames of the damaged file");
}

TEST_F(FeedDatabaseRepair, AKeptNameInUseGetsTheNextNumber)
{
    // This takes the first kept name, so the repair must pick the "-2" name and leave the earlier
    // file untouched.
    std::ofstream(kept()) << "an earlier repair";
    feeddb_test::damage(path, Damage::TwoItemLeaves);
    const feeddb::RepairReport report = feeddb::repair_database(path, stamp);
    ASSERT_TRUE(report.repaired);
    EXPECT_EQ(report.kept_path, kept() + "-2");
    EXPECT_EQ(plat::read_file(kept()).bytes, "an earlier repair");
}

// A new file that cannot be made (its name is taken by a folder) puts everything back as it was.
TEST_F(FeedDatabaseRepair, ARepairThatCannotFinishLeavesEveryFileWhereItWas)
{
    feeddb_test::damage(path, Damage::TwoItemLeaves);
    std::ofstream(path + "-wal") << "frames";
    const std::string damaged = plat::read_file(path).bytes;
    // A non-empty folder at path + ".new" blocks the new file, so the repair has to undo every
    // move it made.
    std::filesystem::create_directories(path + ".new/in-the-way");
    const feeddb::RepairReport report = feeddb::repair_database(path, stamp);
    EXPECT_FALSE(report.repaired);
    EXPECT_FALSE(report.problem.empty());
    EXPECT_EQ(plat::read_file(path).bytes, damaged);
    EXPECT_EQ(plat::read_file(path + "-wal").bytes, "frames");
    EXPECT_FALSE(std::filesystem::exists(kept()));
}

TEST_F(FeedDatabaseRepair, ASoundOrMissingFileIsLeftAlone)
{
    const std::string sound = plat::read_file(path).bytes;
    // The check must leave a sound file byte-identical.
    EXPECT_EQ(feeddb::check_database(path).state, DatabaseCheck::State::Healthy);
    EXPECT_EQ(plat::read_file(path).bytes, sound);
    EXPECT_EQ(feeddb::check_database(dir / "none.db").state, DatabaseCheck::State::Missing);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.db")) << "the check creates nothing";
}

// A channel whose items were all lost is due at once (its stamp goes to 0,
// older than any refresh period); one that kept items keeps its stamp.
TEST_F(FeedDatabaseRepair, AChannelLeftWithoutItemsIsDueAtOnce)
{
    {
        // The block scope closes the writer, so the snapshot below includes stamp 777.
        CRSSDBMgr writer;
        ASSERT_EQ(writer.Open(path.c_str()), 0);
        ASSERT_EQ(writer.SetChannelUpdateTime(channel, 777), 0);
    }
    const std::string sound = plat::read_file(path).bytes;
    // Every page of the item table: internal, leaf and overflow pages alike.
    std::vector<std::uint32_t> item_pages;
    for (const feeddb_test::PageUse& use : pages)
        if (use.table == "rssitem")
            item_pages.push_back(use.page);
    const struct {
        const char* name;
        std::function<void()> damage;
        const char* stamp_after;
    } cases[] = {
        {"every item page lost", [&] { feeddb_test::write_noise(path, item_pages); }, "0"},
        {"two item leaves lost", [&] { feeddb_test::damage(path, Damage::TwoItemLeaves); }, "777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases start from the same file with stamp 777.
        ASSERT_EQ(plat::write_file_atomic(path, sound), 0);
        c.damage();
        ASSERT_TRUE(feeddb::repair_database(path, stamp).repaired);
        EXPECT_EQ(query_column(path, "SELECT last_update_time FROM rsschannel WHERE id = " + std::to_string(channel)),
                  std::vector<std::string>{c.stamp_after});
        std::filesystem::remove(kept());
    }
}

// Every writer of the file takes the named write mutex; while another
// process holds it the repair moves nothing, and it goes on once released.
TEST_F(FeedDatabaseRepair, WaitsWhileAnotherProcessHoldsTheWriteLock)
{
    feeddb_test::damage(path, Damage::TwoItemLeaves);
    // The child writes 'y' or 'n' on held once it has waited for the mutex; it holds the mutex
    // until a byte arrives on release.
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        const auto mutex = plat::NamedMutex::open(CRSSDBMgr::MutexName);
        // The child reports 'y' only when the wait returned WAIT_OBJECT_0.
        const bool got = mutex && mutex->wait() == WAIT_OBJECT_0;
        char byte = got ? 'y' : 'n';
        (void)!::write(held[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        if (got)
            mutex->release();
        ::_exit(got ? 0 : 1);
    }
    char byte = 0;
    // The parent blocks until the child has the lock, so the repair below starts while the lock is
    // held.
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y') << "the other process holds the write lock";
    // The repair runs on another thread so the parent can watch for the kept file meanwhile.
    auto repair = std::async(std::launch::async, [&] { return feeddb::repair_database(path, stamp); });
    // For two seconds the kept file must not appear, since moving the file aside needs the lock
    // the child holds.
    const bool moved_while_held = holds_within([&] { return std::filesystem::exists(kept()); }, std::chrono::seconds(2));
    byte = 'x';
    // Any byte on release makes the child release the mutex and exit.
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    // Waiting for the child means the lock is free before repair.get() is awaited, so the repair
    // can finish.
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_FALSE(moved_while_held) << "the file moved aside while another writer held the lock";
    EXPECT_TRUE(repair.get().repaired);
    EXPECT_TRUE(std::filesystem::exists(kept()));
    for (int fd : {held[0], held[1], release[0], release[1]})
        ::close(fd);
}

}
