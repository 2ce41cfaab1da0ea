// Items of the feed database and their download rows.

#include "components/common/feeddb/CRSSDBMgr.h"

#include "components/common/feeddb/CppSQLite3Exception.h"
#include "components/common/feeddb/CppSQLite3Query.h"
#include "components/common/feeddb/DescriptionCodec.h"
#include "components/common/feeddb/IDataActionListener.h"
#include "components/common/feeddb/SqlText.h"
#include "platform/base/DebugLog.h"

#include <sqlite3.h>

using feeddb::i64;
using feeddb::sql_text;

namespace {

// A video listed by several channels has a row in each, all marked together:
// the favourites count and show it once, by its first row.
constexpr const char* first_row_of_each_favourite =
    "SELECT MIN(id) FROM rssitem WHERE mark_favorite == 1 and mark_delete = 0 GROUP BY "
    "COALESCE(NULLIF(original_media_url, ''), id)";

// "<id>, " or "NULL, " for an id that refers to nothing.
std::string optional_id(std::int64_t id)
{
    // The trailing ", " lets the result sit between two formatted fragments; an id of 42 gives
    // "42, ", while 0 or -1 gives "NULL, ", so the column holds NULL instead of pointing at no
    // row.
    return id > 0 ? std::to_string(id) + ", " : std::string("NULL, ");
}

}

// Reads the columns by position, 0 to 20, as "SELECT *" returns them, so the order here must match
// the rssitem table's column order. Each flag is true for any non-zero value, and column 20 holds
// the description in its stored, encoded form.
void CRSSDBMgr::ReadItemRow(const CppSQLite3Query& row, RSSData::tRSSItem& record)
{
    record.id = row.getInt64Field(0);
    record.type = row.getIntField(1);
    record.folder_id = row.getInt64Field(2);
    record.channel_id = row.getInt64Field(3);
    record.reference_id = row.getInt64Field(4);
    record.set_status(row.getIntField(5));
    record.create_time = row.getInt64Field(6);
    record.modify_time = row.getInt64Field(7);
    record.mark_delete = row.getIntField(8) != 0;
    record.mark_read = row.getIntField(9) != 0;
    record.mark_favorite = row.getIntField(10) != 0;
    record.can_prefetch = row.getIntField(11) != 0;
    record.mark_hd = row.getIntField(12) != 0;
    record.original_media_url = row.getStringField(13);
    record.convert_media_url = row.getStringField(14);
    record.local_media_file_path = row.getStringField(15);
    record.local_thumb_file_path = row.getStringField(16);
    record.title = row.getStringField(17);
    record.link = row.getStringField(18);
    record.media_thumbnail_url = row.getStringField(19);
    const std::string stored = row.getStringField(20);
    // An empty column is taken as no description and is not handed to the decoder;
    // display_description keeps the value the record already had.
    if (stored.empty())
        return;
    // A description that cannot be decoded is only logged with the item's id, and the row is still
    // returned without it, so one bad row does not end the read.
    if (std::optional<std::string> text = feeddb::decode_description(stored))
        record.display_description = std::move(*text);
    else
        plat::debug_log("feed database: undecodable description of item " + std::to_string(record.id));
}

// Positions follow the column order that InsertItemDownloadInfo writes: id, type, status, percent,
// total_size.
void CRSSDBMgr::ReadItemDownloadRow(const CppSQLite3Query& row, ItemDownloadRecord& record)
{
    record.id = row.getInt64Field(0);
    record.type = row.getIntField(1);
    record.status = row.getIntField(2);
    record.percent = row.getIntField(3);
    record.total_size = row.getInt64Field(4);
}

// A null list returns 1 without running the statement. Rows are appended to whatever the list
// already holds, and the result is for_each_row's: 0 when at least one row came back.
int CRSSDBMgr::read_items(const Sql& sql, std::list<RSSData::tRSSItem>* list)
{
    if (!list)
        return 1;
    return for_each_row(sql, [&](const CppSQLite3Query& row) { ReadItemRow(row, list->emplace_back()); });
}

// An id of 0 or less lists every item instead of matching none.
int CRSSDBMgr::GetItems(std::int64_t item_id, std::list<RSSData::tRSSItem>* list)
{
    if (item_id > 0)
        return read_items(sql_text("SELECT * FROM rssitem WHERE id = %lld;", i64(item_id)), list);
    return read_items(Sql("SELECT * FROM rssitem;"), list);
}

int CRSSDBMgr::GetChannelItems(std::int64_t channel_id, std::list<RSSData::tRSSItem>* list)
{
    return read_items(sql_text("SELECT * FROM rssitem WHERE channel_id = %lld;", i64(channel_id)), list);
}

// Oldest first by modify_time, up to limit rows, of the channel's items that are not favourites
// and have no download row. Without include_prefetched, items marked can_prefetch are left out
// too. In SQLite a negative LIMIT means no upper bound.
int CRSSDBMgr::GetTrimCandidates(std::int64_t channel_id, bool include_prefetched, int limit,
                                 std::list<RSSData::tRSSItem>* list)
{
    if (include_prefetched)
        return read_items(sql_text("SELECT * FROM rssitem WHERE channel_id = %lld and mark_favorite=0 and id NOT IN "
                                   "(SELECT id FROM itemdownloadinfo) ORDER BY modify_time ASC LIMIT %d;",
                                   i64(channel_id), limit),
                          list);
    return read_items(sql_text("SELECT * FROM rssitem WHERE channel_id = %lld and mark_favorite=0 and id NOT IN "
                               "(SELECT id FROM itemdownloadinfo) and can_prefetch = 0 ORDER BY modify_time ASC "
                               "LIMIT %d;",
                               i64(channel_id), limit),
                      list);
}

int CRSSDBMgr::FindItem(std::int64_t channel_id, const std::string& title, const std::string& link,
                        std::list<RSSData::tRSSItem>* list)
{
    // %q doubles each single quote, so a title such as it's is written as 'it''s' and stays one
    // literal. The tabs are only whitespace inside the statement.
    return read_items(sql_text("SELECT * FROM rssitem WHERE channel_id = %lld \t\t\t\t\tand rss_item_title = '%q' "
                               "\t\t\t\t\tand rss_item_link = '%q';",
                               i64(channel_id), title.c_str(), link.c_str()),
                      list);
}

int CRSSDBMgr::GetItemByLink(const std::string& link, std::list<RSSData::tRSSItem>* list)
{
    // No channel filter: a link listed by several channels returns one row for each of them.
    return read_items(sql_text("SELECT * FROM rssitem WHERE rss_item_link = '%q'", link.c_str()), list);
}

int CRSSDBMgr::GetItemByMediaUrl(const std::string& media_url, std::list<RSSData::tRSSItem>* list)
{
    // Exact match on the original media URL, across every channel, so several rows can come back.
    return read_items(sql_text("SELECT * FROM rssitem WHERE original_media_url = '%q'", media_url.c_str()), list);
}

int CRSSDBMgr::GetDeletedItems(std::int64_t channel_id, std::list<RSSData::tRSSItem>* list)
{
    // Favourites are left out even when marked deleted.
    return read_items(
        sql_text("SELECT * FROM rssitem WHERE channel_id = %lld AND mark_delete!=0 and mark_favorite=0;", i64(channel_id)),
        list);
}

// Pages use SQLite's "LIMIT offset,count". With offset 20 and count 10, the first 20 matching rows
// are skipped and up to 10 follow. Items marked deleted are never included, and status_first puts
// higher status values first, ordering by create_time within each status.
int CRSSDBMgr::GetChannelItemsPage(bool ascending, std::int64_t channel_id, std::int64_t offset, std::int64_t count,
                                   bool status_first, std::list<RSSData::tRSSItem>* list)
{
    // Binds the same three arguments to whichever of the four statements is chosen.
    const auto page = [&](feeddb::SqlFormat<long long, long long, long long> format) {
        return read_items(sql_text(format, i64(channel_id), i64(offset), i64(count)), list);
    };
    if (ascending && status_first)
        return page("SELECT * FROM rssitem WHERE channel_id = %lld and mark_delete = 0 ORDER BY status DESC, "
                    "create_time ASC LIMIT %lld,%lld;");
    if (ascending)
        return page("SELECT * FROM rssitem WHERE channel_id = %lld and mark_delete = 0 ORDER BY create_time ASC LIMIT "
                    "%lld,%lld;");
    if (status_first)
        return page("SELECT * FROM rssitem WHERE channel_id = %lld and mark_delete = 0 ORDER BY status DESC, "
                    "create_time DESC LIMIT %lld,%lld;");
    return page("SELECT * FROM rssitem WHERE channel_id = %lld and mark_delete = 0 ORDER BY create_time DESC LIMIT "
                "%lld,%lld;");
}

int CRSSDBMgr::GetFavoritesPage(bool ascending, std::int64_t offset, std::int64_t count, bool status_first,
                                std::list<RSSData::tRSSItem>* list)
{
    // Favourites are ordered by modify_time, unlike channel pages, which use create_time.
    const char* order = ascending ? (status_first ? "status DESC, modify_time ASC" : "modify_time ASC")
                                  : (status_first ? "status DESC, modify_time DESC" : "modify_time DESC");
    const Sql limit = sql_text(" LIMIT %lld,%lld;", i64(offset), i64(count));
    Sql sql;
    // When the LIMIT text could not be formatted, sql stays empty and read_items is given no
    // statement.
    if (limit)
        sql = std::string("SELECT * FROM rssitem WHERE id IN (") + first_row_of_each_favourite + ") ORDER BY " + order +
              *limit;
    return read_items(sql, list);
}

int CRSSDBMgr::GetPrefetchPage(std::int64_t offset, std::int64_t count, bool status_first,
                               std::list<RSSData::tRSSItem>* list)
{
    if (status_first)
        return read_items(sql_text("SELECT * FROM rssitem WHERE can_prefetch = 1 and mark_delete = 0 ORDER BY status "
                                   "DESC, create_time DESC LIMIT %lld,%lld;",
                                   i64(offset), i64(count)),
                          list);
    return read_items(sql_text("SELECT * FROM rssitem WHERE can_prefetch = 1 and mark_delete = 0 ORDER BY create_time "
                               "DESC LIMIT %lld,%lld;",
                               i64(offset), i64(count)),
                      list);
}

int CRSSDBMgr::GetRecentPage(std::int64_t offset, std::int64_t count, bool status_first,
                             std::list<RSSData::tRSSItem>* list)
{
    if (status_first)
        return read_items(sql_text("SELECT * FROM rssitem WHERE mark_read = 1 and mark_delete = 0 ORDER BY status DESC, "
                                   "modify_time DESC LIMIT %lld,%lld;",
                                   i64(offset), i64(count)),
                          list);
    return read_items(sql_text("SELECT * FROM rssitem WHERE mark_read = 1 and mark_delete = 0 ORDER BY modify_time DESC "
                               "LIMIT %lld,%lld;",
                               i64(offset), i64(count)),
                      list);
}

int CRSSDBMgr::GetDownloadItems(std::list<RSSData::tRSSItem>* list)
{
    // Only items that have a download row, in whatever order SQLite returns them.
    return read_items(Sql("SELECT * FROM rssitem WHERE EXISTS(SELECT id from itemdownloadinfo where id = rssitem.id);"),
                      list);
}

int CRSSDBMgr::CountChannelItems(std::int64_t channel_id, int* result)
{
    // Items marked deleted are not counted.
    return count(sql_text("SELECT COUNT(*) FROM rssitem WHERE channel_id = %lld and mark_delete == 0;", i64(channel_id)),
                 result);
}

int CRSSDBMgr::CountChannelItemsByStatus(std::int64_t channel_id, int status, int* result)
{
    return count(sql_text("SELECT COUNT(*) FROM rssitem WHERE channel_id = %lld AND mark_delete == 0 AND status = %d;",
                          i64(channel_id), status),
                 result);
}

int CRSSDBMgr::CountChannelItemsFiltered(std::int64_t channel_id, bool include_deleted, bool include_favorites,
                                         int* result)
{
    // The conditions are appended to the formatted text. With include_deleted false and
    // include_favorites true, channel 5 gives "... channel_id = 5 and mark_delete = 0". When
    // formatting failed, the appends are skipped and count receives the empty Sql.
    Sql sql = sql_text("SELECT COUNT(*) FROM rssitem WHERE channel_id = %lld", i64(channel_id));
    if (sql && !include_favorites)
        *sql += " and mark_favorite = 0";
    if (sql && !include_deleted)
        *sql += " and mark_delete = 0";
    return count(sql, result);
}

int CRSSDBMgr::CountFavorites(int* result)
{
    // Counts groups, not rows. Favourite rows 4, 9 and 12 with the same non-empty
    // original_media_url form one group, counted once. Rows with an empty URL are grouped by their
    // own id, so each one counts.
    return count(Sql(std::string("SELECT COUNT(*) FROM (") + first_row_of_each_favourite + ");"), result);
}

int CRSSDBMgr::CountPrefetch(int* result)
{
    return count(Sql("SELECT COUNT(*) FROM rssitem WHERE can_prefetch = 1 and mark_delete = 0 ORDER BY create_time DESC;"),
                 result);
}

int CRSSDBMgr::CountRecent(int* result)
{
    return count(Sql("SELECT COUNT(*) FROM rssitem WHERE mark_read = 1 and mark_delete = 0 ORDER BY modify_time DESC;"),
                 result);
}

// A null record returns 1. The statement is built in three parts so channel_id and reference_id
// can become NULL through optional_id. When the head, the tail or the encoded description is
// missing, sql stays empty and write receives no statement. The first column, NULL, lets SQLite
// choose the row id.
int CRSSDBMgr::InsertItem(RSSData::tRSSItem* record)
{
    if (!record)
        return 1;
    const RSSData::tRSSItem& r = *record;
    const std::optional<std::string> description = feeddb::encode_description(r.display_description);
    // The type column is always DataKind::Item; record.type is not written.
    Sql head = sql_text("INSERT INTO rssitem VALUES(NULL, %d, %lld, ", DataKind::Item, i64(r.folder_id));
    const Sql tail = sql_text(
        "%d, %lld, %lld, %d, %d, %d, %d, %d, '%q', '%q', '%q', '%q', '%q', '%q', '%q', '%q');", r.status(),
        i64(r.create_time), i64(r.modify_time), int{r.mark_delete}, int{r.mark_read}, int{r.mark_favorite},
        int{r.can_prefetch}, int{r.mark_hd}, r.original_media_url.c_str(), r.convert_media_url.c_str(),
        r.local_media_file_path.c_str(), r.local_thumb_file_path.c_str(), r.title.c_str(), r.link.c_str(),
        r.media_thumbnail_url.c_str(), description ? description->c_str() : "");
    Sql sql;
    if (head && tail && description)
        sql = *head + optional_id(r.channel_id) + optional_id(r.reference_id) + *tail;
    // The notices carry the record's id from before the insert; &record->id then receives the new
    // row id.
    return write(DataAction::Insert, DataKind::Item, record->id, sql, &record->id);
}

int CRSSDBMgr::UpdateItem(const RSSData::tRSSItem& r)
{
    // channel_id is written as a number even when it is 0; only reference_id goes through
    // optional_id and becomes NULL when 0 or less.
    const Sql head = sql_text("UPDATE rssitem SET folder_id = %lld, channel_id = %lld, reference_id = ", i64(r.folder_id),
                              i64(r.channel_id));
    const Sql tail = sql_text(
        "status = %d, create_time = %lld, modify_time = %lld, mark_delete = %d, mark_read = %d, mark_favorite = %d, "
        "can_prefetch=%d, original_media_url = '%q', convert_media_url = '%q', local_media_file_path = '%q', "
        "local_thumb_file_path = '%q', rss_item_title = '%q', rss_item_link = '%q', rss_item_media_thumbnail_url = "
        "'%q' WHERE id = %lld;",
        r.status(), i64(r.create_time), i64(r.modify_time), int{r.mark_delete}, int{r.mark_read}, int{r.mark_favorite},
        int{r.can_prefetch}, r.original_media_url.c_str(), r.convert_media_url.c_str(), r.local_media_file_path.c_str(),
        r.local_thumb_file_path.c_str(), r.title.c_str(), r.link.c_str(), r.media_thumbnail_url.c_str(), i64(r.id));
    Sql sql;
    if (head && tail)
        sql = *head + optional_id(r.reference_id) + *tail;
    // When no row has r.id, the UPDATE matches nothing and SQLite still reports success.
    return write(DataAction::Update, DataKind::Item, r.id, sql);
}

int CRSSDBMgr::DeleteItem(std::int64_t item_id)
{
    // The veto comes before anything is deleted, so a refused item keeps its download row.
    if (NotifyBeforeDataAction(DataAction::Delete, DataKind::Item, item_id, 0) != 0)
        return 1;
    // This second answer is ignored, so the download row cannot veto the delete; its listeners are
    // only warned.
    NotifyBeforeDataAction(DataAction::Delete, DataKind::ItemDownloadInfo, item_id, 0);
    // The download row must go first (the triggers refuse the item otherwise),
    // and must stay when the item cannot go.
    const int rc = execute_together({sql_text("DELETE FROM itemdownloadinfo where id = %lld;", i64(item_id)),
                                     sql_text("DELETE FROM rssitem WHERE id = %lld;", i64(item_id))},
                                    {{DataAction::Delete, DataKind::ItemDownloadInfo, item_id},
                                     {DataAction::Delete, DataKind::Item, item_id}});
    // Both after-notices carry the same code, because the two deletes take effect together or not
    // at all. They come in the same order as the deletes.
    NotifyDataAction(DataAction::Delete, DataKind::ItemDownloadInfo, item_id, rc);
    NotifyDataAction(DataAction::Delete, DataKind::Item, item_id, rc);
    return rc;
}

int CRSSDBMgr::SetItemMarkDelete(std::int64_t item_id, bool mark_delete)
{
    // Notices name the single item with the MarkDelete action.
    return write(DataAction::MarkDelete, DataKind::Item, item_id,
                 sql_text("UPDATE rssitem SET mark_delete = %d WHERE id = %lld;", int{mark_delete}, i64(item_id)));
}

int CRSSDBMgr::SetItemTimes(std::int64_t item_id, const RSSData::tRSSItem& times)
{
    // Only modify_time and create_time are taken from times; its id is ignored in favour of
    // item_id.
    return write(DataAction::Update, DataKind::Item, item_id,
                 sql_text("UPDATE rssitem SET modify_time = %lld, create_time = %lld WHERE id = %lld;",
                          i64(times.modify_time), i64(times.create_time), i64(item_id)));
}

int CRSSDBMgr::SetItemStatus(std::int64_t item_id, int status)
{
    if (item_id > 0)
        return write(DataAction::Update, DataKind::Item, item_id,
                     sql_text("UPDATE rssitem SET status = %d WHERE id = %lld;", status, i64(item_id)));
    // The ids are collected before the transaction opens, and each one is then updated by its own
    // statement. A statement that cannot be prepared raises here; its code is returned before any
    // transaction is begun. An empty table leaves ids empty.
    std::vector<std::int64_t> ids;
    try {
        for_each_row(Sql("SELECT id FROM rssitem;"),
                     [&](const CppSQLite3Query& row) { ids.push_back(row.getInt64Field(0)); });
    } catch (const CppSQLite3Exception& e) {
        plat::debug_log(std::string("feed database: cannot list the items: ") + e.errorMessage());
        return e.errorCode();
    }
    // A failed BeginTransaction skips every update, but CommitTransaction still runs, since each
    // Begin needs its Commit on the same thread.
    int rc = BeginTransaction();
    for (const std::int64_t id : ids) {
        // The first failing update stops the ones after it.
        if (rc != SQLITE_OK)
            break;
        rc = execute(sql_text("UPDATE rssitem SET status = %d WHERE id = %lld;", status, i64(id)));
    }
    const int commit = CommitTransaction();
    // The first failing update's code wins; the commit's code is returned only when every update
    // succeeded.
    return rc != SQLITE_OK ? rc : commit;
}

int CRSSDBMgr::MarkChannelItemsDeleted(std::int64_t channel_id)
{
    // One notice covers every item of the channel: it names the channel id with kind Channel, not
    // each item.
    return write(DataAction::MarkDelete, DataKind::Channel, channel_id,
                 sql_text("UPDATE rssitem SET mark_delete = 1 WHERE channel_id = %lld;", i64(channel_id)));
}

int CRSSDBMgr::ClearFavorites()
{
    // Goes through execute, so it raises no notices for the rows it clears; only rows with
    // mark_favorite = 1 are touched.
    return execute(Sql("UPDATE rssitem SET mark_favorite = 0 WHERE mark_favorite = 1;"));
}

int CRSSDBMgr::MarkPrefetchItemsDeleted()
{
    // No notices. Favourites that can prefetch are marked deleted as well.
    return execute(Sql("UPDATE rssitem SET mark_delete = 1 WHERE can_prefetch = 1;"));
}

int CRSSDBMgr::MarkReadItemsDeleted()
{
    // No notices. Every read item is marked deleted, favourites included.
    return execute(Sql("UPDATE rssitem SET mark_delete = 1 WHERE mark_read = 1;"));
}

int CRSSDBMgr::InsertItemDownloadInfo(const ItemDownloadRecord& r)
{
    // The row is keyed by the item's id, and its type column is always DataKind::ItemDownloadInfo.
    return write(DataAction::Insert, DataKind::ItemDownloadInfo, r.id,
                 sql_text("INSERT INTO itemdownloadinfo VALUES(%lld, %d, %d, %d, %lld);", i64(r.id),
                          DataKind::ItemDownloadInfo, r.status, r.percent, i64(r.total_size)));
}

int CRSSDBMgr::UpdateItemDownloadInfo(const ItemDownloadRecord& r)
{
    // Changes only status, percent and total_size of the row with the item's id.
    return write(DataAction::Update, DataKind::ItemDownloadInfo, r.id,
                 sql_text("UPDATE itemdownloadinfo SET status = %d, percent = %d, total_size = %lld where id = %lld;",
                          r.status, r.percent, i64(r.total_size), i64(r.id)));
}

int CRSSDBMgr::DeleteItemDownloadInfo(std::int64_t item_id)
{
    // Deletes only the download row and leaves the item itself in place.
    return write(DataAction::Delete, DataKind::ItemDownloadInfo, item_id,
                 sql_text("DELETE FROM itemdownloadinfo where id = %lld;", i64(item_id)));
}

int CRSSDBMgr::GetItemDownloadInfos(std::list<ItemDownloadRecord>* list)
{
    // A null list returns 1 without running the statement. Rows are appended to the list's
    // existing entries.
    if (!list)
        return 1;
    return for_each_row(Sql("SELECT * FROM itemdownloadinfo;"),
                        [&](const CppSQLite3Query& row) { ReadItemDownloadRow(row, list->emplace_back()); });
}
