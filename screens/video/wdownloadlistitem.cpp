#include "screens/video/wdownloadlistitem.h"

#include "screens/video/wdownloadlist.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/resmgr/d3dresMgr.h"

#include "platform/base/Utf.h"

#include <filesystem>
#include <list>

namespace UI {

namespace {

// Light enough to read on the dark plate over any picture, white or orange.
constexpr fcolor percent_orange{250, 165, 90};
// The plate dims what lies under the percentage to a quarter of its light.
constexpr float plate_alpha = 190;
constexpr fcolor title_white{255, 255, 255};
constexpr fcolor title_grey{188, 188, 188};
constexpr fcolor failure_red{230, 70, 60};
constexpr int FinishedText = 7120;
constexpr int WaitingText = 7121;

std::u16string text_of(int id)
{
    const d3dresMgr* manager = d3dresMgr::Instance();
    return manager ? manager->LoadText(id) : std::u16string();
}

}  // namespace

std::string wdownloadlistitem::ThumbnailPicture(const std::string& file)
{
    d3dresMgr* manager = d3dresMgr::Instance();
    if (!manager || file.empty()) return "black_image";
    if (IsUsablePicture(manager->GetPicture(file))) return file;
    if (manager->LoadPicture(AnsiToWide(file), file, 0) && IsUsablePicture(manager->GetPicture(file))) return file;
    return "black_image";
}

bool wdownloadlistitem::ReadItem(CRSSDBMgr& db, std::int64_t id, RSSData::tRSSItem& item)
{
    std::list<RSSData::tRSSItem> items;
    if (db.GetItems(id, &items) != 0 || items.empty()) return false;
    item = std::move(items.front());
    return true;
}

wdownloadlistitem::wdownloadlistitem()
    : wtlistitem("wdownloadlistitem"), m_thumbnail(new wimage("wimage-wdownloadlistitem")),
      m_title(new wtext("wtext-wdownloadlistitem-title")), m_percent(new wtext("wtext-wdownloadlistitem-percent")),
      m_note(new wtext("wtext-wdownloadlistitem-note")), m_plate(new wimage("wimage-wdownloadlistitem-percentplate"))
{
    SetSize(199, 58);
    m_thumbnail->SetPicture("black_image");
    m_thumbnail->SetPos(5, 5);
    m_thumbnail->SetSize(62, 48);
    AddChild(m_thumbnail);
    m_title->SetPos(72, 5);
    m_title->SetSize(121, 30);
    m_title->SetFont("font_a12");
    m_title->SetColor({156, 156, 156});
    m_title->SetEllipsis(true);
    m_title->SetMouseTransparent(true);
    AddChild(m_title);
    // Along the thumbnail's foot, clear of the pause or play mark at its
    // middle, on a dark plate: the picture under it may be of any colour.
    m_plate->SetPicture("black_image");
    m_plate->SetPos(5, 38);
    m_plate->SetSize(62, 15);
    m_plate->SetAlpha(plate_alpha);
    m_plate->SetZOrder(999);
    m_plate->SetMouseTransparent(true);
    AddChild(m_plate);
    m_percent->SetPos(5, 38);
    m_percent->SetSize(62, 15);
    m_percent->SetFont("font_a12b2");
    m_percent->SetTextFormat(5);
    m_percent->SetColor(percent_orange);
    m_percent->SetZOrder(1000);
    m_percent->SetMouseTransparent(true);
    AddChild(m_percent);
    // It ends before the selected row's remove button (16 wide, 11 from the
    // row's right edge): a long reason is cut short there, whole in the tip.
    m_note->SetPos(72, 38);
    m_note->SetSize(96, 16);
    m_note->SetFont("font_a12");
    m_note->SetEllipsis(true);
    m_note->SetMouseTransparent(true);
    AddChild(m_note);
}

wdownloadlistitem::~wdownloadlistitem()
{
    if (m_mark && m_mark->GetParent() == this) {
        RemoveChild(m_mark);
        m_mark->Show(false);
    }
}

bool wdownloadlistitem::LoadItem(const ItemDownloadRecord& row, CRSSDBMgr& db)
{
    RSSData::tRSSItem item;
    if (!ReadItem(db, row.id, item)) return false;
    LoadItem(row, std::move(item));
    return true;
}

void wdownloadlistitem::LoadItem(const ItemDownloadRecord& row, RSSData::tRSSItem item)
{
    m_row = row;
    // The row's own download decides whether it finished, and a finished one
    // looks high-quality; the item's mark alone does not finish it: it
    // follows any copy of the clip (a play or prefetch copy in the cache).
    if (m_row.percent == 100) {
        m_row.status = FinishedState;
        item.set_status(RSSData::ItemStatus::HighQuality);
    }
    SetContent(ThumbnailPicture(item.local_thumb_file_path), plat::utf8_to_utf16(item.title), m_row.percent);
    SetQualityMark(item.status());
}

void wdownloadlistitem::SetRow(const ItemDownloadRecord& row)
{
    m_row = row;
    m_percent->SetText(plat::utf8_to_utf16(std::to_string(row.percent) + "%").c_str());
    ShowNote();
    Invalidate();
}

void wdownloadlistitem::SetFailure(const std::u16string& text)
{
    m_failure = text;
    ShowNote();
    Invalidate();
}

void wdownloadlistitem::SetWaiting(bool waiting)
{
    m_waiting = waiting;
    ShowNote();
    Invalidate();
}

void wdownloadlistitem::DropNote()
{
    for (widget* dropped : {static_cast<widget*>(m_note), static_cast<widget*>(m_plate)}) {
        RemoveChild(dropped);
        delete dropped;
    }
    m_note = nullptr;
    m_plate = nullptr;
}

// A finished row says so and needs no percentage, nor does one waiting for
// a download slot: at 0 % it looked like a download that had begun.
void wdownloadlistitem::ShowNote()
{
    if (!m_note) return;
    const bool finished = m_row.status == FinishedState;
    const bool waiting = !finished && m_failure.empty() && m_waiting;
    const std::u16string note = finished ? text_of(FinishedText) : waiting ? text_of(WaitingText) : m_failure;
    m_note->SetText(note.c_str());
    m_note->SetColor(finished ? title_white : waiting ? title_grey : failure_red);
    m_note->Show(!note.empty());
    m_percent->Show(!finished && !waiting);
    m_plate->Show(!finished && !waiting);
    TellTip();
}

void wdownloadlistitem::SetFile(const std::string& path)
{
    m_file_name = plat::utf8_to_utf16(std::filesystem::path(path).filename().string());
    TellTip();
}

// A row without a note (the device page's) tells nothing.
void wdownloadlistitem::TellTip()
{
    if (!m_note) return;
    std::u16string tip = m_title->GetText();
    if (!m_file_name.empty()) tip += u"\n" + m_file_name;
    if (m_row.status != FinishedState && !m_failure.empty()) tip += u"\n" + m_failure;
    SetText(tip.c_str());
}

void wdownloadlistitem::SetContent(const std::string& picture, const std::u16string& title, int percent)
{
    m_thumbnail->SetPicture(picture);
    m_thumbnail->SetSize(62, 48);
    m_title->SetText(title.c_str());
    m_row.percent = percent;
    SetRow(m_row);
}

void wdownloadlistitem::SetQualityMark(int value)
{
    // The item's mark whitens the title; the percentage and the row's mark
    // are its own download's matter.
    const bool high = value == RSSData::ItemStatus::HighQuality;
    m_title->SetColor(high ? title_white : title_grey);
    Invalidate();
}

void wdownloadlistitem::SetSelected(bool selected)
{
    wtlistitem::SetSelected(selected);
    if (auto* list = dynamic_cast<wdownloadlist*>(GetParent())) list->LendMark(*this, selected);
}

}
