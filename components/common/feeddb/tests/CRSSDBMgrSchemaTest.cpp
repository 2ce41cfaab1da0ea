/*
 * Tests that drive CRSSDBMgr against a real file check what its Open does to the schema. A new
 * file gets five tables, "genfkey" triggers and one page index, and an older or partly dropped
 * layout is brought back without losing rows. A second opener waits for another's uncommitted
 * triggers and then leaves them be. Further tests cover a file that is not a database, a read-only
 * file, a full disk simulated through TestVfs, and a missing folder. Most tests close the
 * fixture's db, change the file through a raw sqlite3 connection, then reopen so Open's checks run
 * on the changed file.
 */
#include "components/common/feeddb/CppSQLite3Exception.h"
#include "platform/base/DebugLog.h"
#include "FeedDbFixture.h"
#include "TestVfs.h"
#include "RawQuery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

using namespace feeddb_test;

namespace {

// Every row of every table, and the schema, as text.
std::vector<std::string> snapshot(const std::string& path)
{
    // Schema objects come first as "type name sql" lines, then each listed table's ids quoted and
    // prefixed with the table name, so comparing two snapshots catches any added or changed schema
    // object and any added or removed row, though not edits to other columns of a kept row.
    std::vector<std::string> all = query_column(path, "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master");
    for (const char* table : {"rssfolder", "rsschannel", "rssitem", "itemdownloadinfo", "itemsyncinfo", "sqlite_sequence"})
        for (const std::string& row : query_column(path, std::string("SELECT quote(id) FROM ") + table))
            all.push_back(std::string(table) + ":" + row);
    return all;
}

std::string file_bytes(const std::string& path)
{
    // The file is read raw, byte for byte, so a comparison also catches a write that SQLite would
    // not report.
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

}

TEST_F(FeedDb, NewFileHasTheFiveTablesAndTheGeneratedTriggers)
{
    // LIKE 'sqlite_%' leaves out SQLite's internal tables such as sqlite_sequence, and ORDER BY
    // makes the vector comparison independent of creation order.
    EXPECT_EQ(query_column(path, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (std::vector<std::string>{"itemdownloadinfo", "itemsyncinfo", "rsschannel", "rssfolder", "rssitem"}));
    const auto triggers = query_column(path, "SELECT name FROM sqlite_master WHERE type='trigger'");
    EXPECT_EQ(triggers.size(), 28u);   // four for each of the seven references
    // rfind with start position 0 only matches at the front, so this is a starts-with test on each
    // trigger name.
    for (const std::string& name : triggers)
        EXPECT_EQ(name.rfind("genfkey", 0), 0u) << name;
    // Besides the primary keys, only the index the channel pages read through.
    EXPECT_EQ(query_column(path, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
              std::vector<std::string>{"rssitem_channel_page"});
}

// A file written before the index existed gains it, and every order of a
// channel's page walks it instead of sorting the channel.
TEST_F(FeedDb, OlderFileGainsThePageIndexThatPagesUse)
{
    // The manager is closed first so that its next Open runs its open-time checks on a file that
    // lacks the index.
    ASSERT_EQ(db.Close(), 0);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "DROP INDEX rssitem_channel_page;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    ASSERT_EQ(db.Open(path.c_str()), 0);
    for (const char* order : {"ASC", "DESC"}) {
        SCOPED_TRACE(order);
        // This mirrors a channel page read: offset 100, 25 rows, filtered by channel and
        // mark_delete, ordered by create_time in both directions.
        const std::string plan = "EXPLAIN QUERY PLAN SELECT * FROM rssitem WHERE channel_id = 1 and mark_delete = 0 "
                                 "ORDER BY create_time " + std::string(order) + " LIMIT 100,25;";
        std::string steps;
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, plan.c_str(), -1, &statement, nullptr), SQLITE_OK);
        while (sqlite3_step(statement) == SQLITE_ROW)
            steps += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)) + std::string("; ");
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        EXPECT_NE(steps.find("USING INDEX rssitem_channel_page"), std::string::npos) << steps;
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    }
}

// Two programs opening a new file at once: the second finds the triggers the
// first is writing only once that is committed, and must then leave them be
// instead of failing to create them again.
TEST_F(FeedDb, SecondOpenerWaitsForTheTriggersTheFirstIsWriting)
{
    ASSERT_EQ(db.Close(), 0);
    const std::vector<std::string> scripts = query_column(path, "SELECT sql FROM sqlite_master WHERE type='trigger'");
    sqlite3* first = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &first), SQLITE_OK);
    for (const std::string& name : query_column(path, "SELECT name FROM sqlite_master WHERE type='trigger'"))
        ASSERT_EQ(sqlite3_exec(first, ("DROP TRIGGER " + name).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(query_column(path, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), std::vector<std::string>{"0"});

    TestVfs layer;   // lets the test see the second opener wait
    // As the program's own connections do, the first waits out a reader's
    // passing lock instead of failing its commit at once.
    sqlite3_busy_timeout(first, 30000);
    // The first opener is halfway: its triggers are written, not committed.
    ASSERT_EQ(sqlite3_exec(first, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // Inside BEGIN IMMEDIATE the replayed triggers hold the write lock until COMMIT, so any other
    // writer is kept waiting.
    for (const std::string& script : scripts)
        ASSERT_EQ(sqlite3_exec(first, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The second opener runs on its own thread with its own CRSSDBMgr; it counts as correct only
    // if Open returns 0 and logs no "triggers not made".
    auto second = std::async(std::launch::async, [&] {
        CRSSDBMgr opener;
        plat::DebugCapture capture;
        const int rc = opener.Open(path.c_str());
        return rc == 0 && !capture.contains("triggers not made");
    });
    // Committing only after the VFS reports the second opener waiting makes the test cover the
    // wait itself rather than a race that might finish either way.
    ASSERT_TRUE(layer.wait_for_busy_wait(std::chrono::seconds(30)));
    ASSERT_EQ(sqlite3_exec(first, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(first);
    EXPECT_TRUE(second.get());
    // Exactly 28 afterwards shows the second opener neither duplicated nor dropped the triggers
    // the first committed.
    EXPECT_EQ(query_column(path, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), std::vector<std::string>{"28"});
}

TEST_F(FeedDb, SecondOpenCreatesNothingAndChangesNoRow)
{
    add_item(channel, "kept");
    ASSERT_EQ(db.Close(), 0);
    const auto before = snapshot(path);
    CRSSDBMgr again;
    EXPECT_EQ(again.Open(path.c_str()), 0);
    EXPECT_EQ(snapshot(path), before);
    // db was closed above, so a second Close returns 1; only the separate object "again" did the
    // reopen.
    EXPECT_EQ(db.Close(), 1);   // nothing open any more
}

TEST_F(FeedDb, DroppedTableComesBackAndTheOthersKeepTheirRows)
{
    const std::int64_t item = add_item(channel, "kept");
    ASSERT_EQ(db.InsertItemDownloadInfo({item, 4, 1, 50, 1000}), 0);
    ASSERT_EQ(db.Close(), 0);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE itemdownloadinfo;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    ASSERT_EQ(db.Open(path.c_str()), 0);
    // The dropped table returns empty while the other tables keep the rows written before the
    // drop.
    EXPECT_EQ(rows("itemdownloadinfo"), 0);
    EXPECT_EQ(rows("rssitem"), 1);
    EXPECT_EQ(rows("rsschannel"), 1);
    EXPECT_EQ(rows("rssfolder"), 1);
    // The table that came back is guarded again.
    EXPECT_EQ(db.InsertItemDownloadInfo({item + 100, 4, 1, 0, 0}), SQLITE_CONSTRAINT);
    EXPECT_EQ(db.InsertItemDownloadInfo({item, 4, 1, 0, 0}), 0);
    EXPECT_EQ(query_column(path, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"), std::vector<std::string>{"28"});
}

// A file of an older layout (a table without a column the program reads by
// position) takes the program's layout at open: every row stays, readable
// through the usual calls, with the triggers, the page index and the id
// counters as a new file has them.
TEST_F(FeedDb, AnOlderLayoutTakesTheProgramsAndKeepsItsRows)
{
    const struct {
        const char* table;
        const char* column;
    } cases[] = {{"rssitem", "mark_hd"}, {"rssitem", "display_description"}, {"rsschannel", "item_capability"},
                 {"itemdownloadinfo", "total_size"}};
    // All cases share one file in turn, so each starts from the layout the previous Open restored
    // and inherits the rows earlier cases left.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " without " + c.column);
        RSSData::tRSSItem record = item_record(channel, std::string("kept without ") + c.column, 5);
        record.original_media_url = "http://site.example/clip.flv";
        ASSERT_EQ(db.InsertItem(&record), 0);
        ASSERT_EQ(db.InsertItemDownloadInfo({record.id, 4, 1, 50, 1000}), 0);
        ASSERT_EQ(db.Close(), 0);
        // The full column list and the sqlite_sequence counters are taken before the drop, so
        // after reopening the test can require the same columns in the same order and unchanged
        // counters.
        const std::vector<std::string> wanted = query_column(path, std::string("SELECT name FROM pragma_table_info('") +
                                                                       c.table + "')");
        const std::vector<std::string> sequence = query_column(path, "SELECT name || seq FROM sqlite_sequence ORDER BY name");
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
            const std::string drop = std::string("ALTER TABLE ") + c.table + " DROP COLUMN " + c.column + ";";
            ASSERT_EQ(sqlite3_exec(raw, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
            sqlite3_close(raw);
        }
        ASSERT_EQ(db.Open(path.c_str()), 0);
        EXPECT_EQ(query_column(path, std::string("SELECT name FROM pragma_table_info('") + c.table + "')"), wanted);
        std::list<RSSData::tRSSItem> page;
        // Only the return code of the page read is checked here; the remade table must still be
        // readable by the positional reads.
        EXPECT_EQ(db.GetChannelItemsPage(false, channel, 0, 25, false, &page), 0);
        std::list<RSSData::tRSSItem> found;
        ASSERT_EQ(db.GetItems(record.id, &found), 0);
        EXPECT_EQ(found.front().title, record.title);
        EXPECT_EQ(found.front().original_media_url, record.original_media_url);
        std::list<ItemDownloadRecord> downloads;
        ASSERT_EQ(db.GetItemDownloadInfos(&downloads), 0);
        // The newest download row is expected last in the list GetItemDownloadInfos returns.
        EXPECT_EQ(downloads.back().id, record.id);
        std::list<RSSData::tRSSChannel> channels;
        ASSERT_EQ(db.GetChannels(channel, &channels), 0);
        EXPECT_EQ(channels.front().feed_url, "http://feeds.example/one");
        EXPECT_EQ(query_column(path, "SELECT count(*) FROM sqlite_master WHERE type='trigger'"),
                  std::vector<std::string>{"28"});
        EXPECT_EQ(query_column(path, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
                  std::vector<std::string>{"rssitem_channel_page"});
        EXPECT_EQ(query_column(path, "SELECT name || seq FROM sqlite_sequence ORDER BY name"), sequence);
        // The triggers guard the remade table.
        RSSData::tRSSItem orphan = item_record(channel + 1000, "no channel");
        EXPECT_NE(db.InsertItem(&orphan), 0);
    }
}

TEST_F(FeedDb, TriggersRefuseBrokenReferences)
{
    const std::int64_t item = add_item(channel, "a");

    // Both channel 0 and a missing channel id are refused, and the row count stays at the one item
    // added above.
    RSSData::tRSSItem orphan = item_record(0, "no channel");
    EXPECT_EQ(db.InsertItem(&orphan), SQLITE_CONSTRAINT);
    orphan.channel_id = channel + 100;
    EXPECT_EQ(db.InsertItem(&orphan), SQLITE_CONSTRAINT);
    EXPECT_EQ(rows("rssitem"), 1);

    {
        plat::DebugCapture capture;
        // A channel that still has an item cannot be deleted, and the refusal is also logged.
        EXPECT_EQ(db.DeleteChannel(channel), SQLITE_CONSTRAINT);
        EXPECT_TRUE(capture.contains("constraint failed"));
    }
    EXPECT_EQ(rows("rsschannel"), 1);

    // An item with a download row goes only after that row.
    ASSERT_EQ(db.InsertItemDownloadInfo({item, 4, 1, 10, 100}), 0);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        // The fixture's db still has the file open, so the raw connection waits out its locks
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(raw, 60000);
        EXPECT_EQ(sqlite3_exec(raw, "DELETE FROM rssitem;", nullptr, nullptr, nullptr), SQLITE_CONSTRAINT);
        EXPECT_STREQ(sqlite3_errmsg(raw), "constraint failed");
        sqlite3_close(raw);
    }
    // DeleteItem succeeds where the raw DELETE failed and also empties itemdownloadinfo, so the
    // manager removes the download row before the item.
    EXPECT_EQ(db.DeleteItem(item), 0);
    EXPECT_EQ(rows("rssitem"), 0);
    EXPECT_EQ(rows("itemdownloadinfo"), 0);
    // With its only item gone, the channel can now be deleted.
    EXPECT_EQ(db.DeleteChannel(channel), 0);
}

TEST(FeedDbFile, FileThatIsNotADatabaseIsRefusedAndLeftAlone)
{
    plat::TempFolder dir;
    const std::string path = dir / "Rss.db";
    {
        std::ofstream out(path, std::ios::binary);
        // 200 lines of text make a file large enough to carry real content yet with no SQLite
        // header.
        for (int i = 0; i < 200; ++i)
            out << "these are the user's notes, not a database\n";
    }
    const std::string before = file_bytes(path);
    CRSSDBMgr db;
    try {
        db.Open(path.c_str());
        // Reaching this line means Open returned instead of throwing, which the test counts as
        // failure.
        FAIL() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_NOTADB);
        EXPECT_NE(std::string(e.errorMessage()).find("file is not a database"), std::string::npos) << e.errorMessage();
    }
    // After the failed Open nothing is open, so Close reports 1, and the comparison below shows
    // the file was not touched.
    EXPECT_EQ(db.Close(), 1);
    EXPECT_EQ(file_bytes(path), before);
}

// A read-only file is read, and every write is refused with SQLITE_READONLY.
// Root writes whatever the mode says, so the check runs as nobody in a child.
TEST_F(FeedDb, ReadOnlyFileIsReadAndEveryWriteIsRefused)
{
    add_item(channel, "kept");
    ASSERT_EQ(db.Close(), 0);
    const auto before = snapshot(path);
    // The folder stays enterable and readable by others so the unprivileged child can reach the
    // file, while 0444 removes write permission from everyone.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped before the user, because once a process is no longer root it can no
        // longer change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        // Each failed step exits with its own code from 10 to 15, so the parent's exit status says
        // which step failed; 0 means every step passed.
        CRSSDBMgr reader;
        RecordingListener listener;
        reader.AddListener(&listener);
        if (reader.Open(path.c_str()) != 0)
            _exit(11);
        std::list<RSSData::tRSSItem> items;
        if (reader.GetItems(0, &items) != 0 || items.size() != 1)
            _exit(12);
        RSSFolderRecord folder_record;
        folder_record.name = "new";
        // A refused insert must also leave the record's id at 0 rather than assigning one.
        if (reader.InsertFolder(&folder_record) != SQLITE_READONLY || folder_record.id != 0)
            _exit(13);
        if (listener.notices().back() != Notice{false, 0, 1, 0, SQLITE_READONLY})
            _exit(14);
        if (reader.DeleteItem(items.front().id) != SQLITE_READONLY)
            _exit(15);
        // _exit skips atexit handlers and stream flushing inherited from the parent, so the child
        // does not run test-framework teardown or repeat buffered output.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED is checked first because WEXITSTATUS means nothing if the child was killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(snapshot(path), before);
}

TEST_F(FeedDb, FullDiskGivesSQLiteFullAndLosesNothingStored)
{
    using Full = TestVfs::Full;
    add_item(channel, "stored");
    RecordingListener listener;
    db.AddListener(&listener);
    {
        // TestVfs only applies to connections opened while it exists, so db is closed and reopened
        // inside this scope to go through it.
        TestVfs disk;   // the default file layer of every connection opened from here on
        ASSERT_EQ(db.Close(), 0);
        ASSERT_EQ(db.Open(path.c_str()), 0);

        disk.set_full(Full::Everything);
        RSSData::tRSSItem lost = item_record(channel, "lost");
        // With every write failing, the insert returns SQLITE_FULL and assigns no id.
        EXPECT_EQ(db.InsertItem(&lost), SQLITE_FULL);
        EXPECT_EQ(lost.id, 0);
        EXPECT_EQ(listener.notices().back(), (Notice{false, 0, 3, 0, SQLITE_FULL}));

        // The journal takes the batch; writing the database file at commit fails.
        disk.set_full(Full::DatabaseFileOnly);
        ASSERT_EQ(db.BeginTransaction(), 0);
        for (int i = 0; i < 50; ++i) {
            RSSData::tRSSItem batch = item_record(channel, "batch" + std::to_string(i));
            EXPECT_EQ(db.InsertItem(&batch), 0);
        }
        // Clearing here leaves only the notices sent by the failed commit.
        listener.clear();
        EXPECT_EQ(db.CommitTransaction(), SQLITE_FULL);
        // Each insert was told it was made; now each is told it was not.
        const std::vector<Notice> told = listener.notices();
        ASSERT_EQ(told.size(), 50u);
        for (const Notice& notice : told) {
            EXPECT_EQ(notice.action, 0);
            EXPECT_EQ(notice.kind, 3);
            EXPECT_GT(notice.id, 0);
            EXPECT_EQ(notice.value, SQLITE_FULL);
        }

        disk.set_full(Full::No);
        // The connection is usable again, outside any transaction.
        EXPECT_GT(add_item(channel, "after"), 0);
        ASSERT_EQ(db.Close(), 0);
    }
    // Reopened outside the scope, so the file is read through the default layer and shows only
    // what reached the disk.
    ASSERT_EQ(db.Open(path.c_str()), 0);
    std::list<RSSData::tRSSItem> items;
    ASSERT_EQ(db.GetChannelItems(channel, &items), 0);
    std::vector<std::string> titles;
    for (const auto& item : items)
        titles.push_back(item.title);
    // Neither "lost" nor any of the 50 batch items survived; only the rows committed before and
    // after the full disk remain.
    EXPECT_EQ(titles, (std::vector<std::string>{"stored", "after"}));
    // The listener is local while db is a fixture member that outlives it, so it is removed before
    // it goes out of scope.
    db.RemoveListener(&listener);
}

TEST(FeedDbFile, MissingFolderFailsToOpenWithAClearError)
{
    plat::TempFolder dir;
    CRSSDBMgr db;
    EXPECT_THROW(db.Open((dir / "no/such/folder/Rss.db").c_str()), CppSQLite3Exception);
    EXPECT_EQ(db.Close(), 1);
    RSSFolderRecord record;
    // Without an open database InsertFolder returns CPPSQLITE_ERROR instead of throwing.
    EXPECT_EQ(db.InsertFolder(&record), CppSQLite3Exception::CPPSQLITE_ERROR);
}
