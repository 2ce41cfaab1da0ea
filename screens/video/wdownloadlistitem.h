#pragma once
// One row of the download pane, 199 x 58: the item's thumbnail, its title,
// the percentage on a dark plate along the thumbnail's foot, and a line under the title that says
// "Finished" on a finished row, "Waiting" on one waiting for a download slot
// or, red, why its download failed; those show no percentage. A
// high-quality (1280) item shows its title white. Its tip
// tells rows of one title apart: the whole title and the file's name.

#include "components/common/feeddb/DBRecords.h"
#include "toolkit/genericlist/wtlistitem.h"

#include <string>

class CRSSDBMgr;

namespace RSSData {
struct tRSSItem;
}

namespace UI {

class wimage;
class wtext;

class wdownloadlistitem : public wtlistitem {
public:
    static constexpr int FinishedState = 3;

    wdownloadlistitem();
    // A lent mark goes back to the list, which frees it.
    ~wdownloadlistitem() override;

    // Fills the row from the item of the download row's id; false, changing
    // nothing, when the database has no such item.
    bool LoadItem(const ItemDownloadRecord& row, CRSSDBMgr& db);
    // The same from an item already read (the caller reads it without the render lock).
    void LoadItem(const ItemDownloadRecord& row, RSSData::tRSSItem item);
    void SetQualityMark(int value);
    // A new state of the row's download (the download logic's update).
    void SetRow(const ItemDownloadRecord& row);
    // The row's mark (play or pause) shown on the selected row; may be null.
    void SetMark(widget* mark) { m_mark = mark; }
    widget* GetMark() const { return m_mark; }
    void SetSelected(bool selected) override;
    // Why the row's download failed, in the page's words; empty once it runs again.
    void SetFailure(const std::u16string& text);
    // The download waits for a slot (no byte of it has come yet in this run).
    void SetWaiting(bool waiting);
    // The file the download fills or filled (a path, UTF-8): its name is in the row's tip.
    void SetFile(const std::string& path);

    const ItemDownloadRecord& Row() const { return m_row; }
    wimage* Thumbnail() const { return m_thumbnail; }
    wtext* Title() const { return m_title; }
    wtext* Percent() const { return m_percent; }
    wtext* Note() const { return m_note; }   // null on a row without one

protected:
    // For rows whose line under the title tells something else (the device
    // page's sync status, in the percentage's text): they have no note, and
    // that text beside the title needs no plate.
    void DropNote();
    // The row's content: its picture, title and percentage.
    void SetContent(const std::string& picture, const std::u16string& title, int percent);
    // The item of the id; false when the database has none.
    static bool ReadItem(CRSSDBMgr& db, std::int64_t id, RSSData::tRSSItem& item);
    // The picture registered under the thumbnail file's path, loaded from the
    // file on first use; "black_image" when the file gives none.
    static std::string ThumbnailPicture(const std::string& file);

private:
    void ShowNote();
    // The row's tip: the whole title, the file's name and why the download failed.
    void TellTip();

    wimage* m_thumbnail;   // children: the row owns them
    wtext* m_title;
    wtext* m_percent;
    wtext* m_note;         // "Finished", or why it failed; null once dropped
    wimage* m_plate;       // behind the percentage; null once dropped
    std::u16string m_failure;
    bool m_waiting{false};
    std::u16string m_file_name;
    widget* m_mark{nullptr};   // the list's, lent while selected
    ItemDownloadRecord m_row;
};

}
