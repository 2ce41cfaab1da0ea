/*
 * Builds and runs one row of the feed list. The constructor adds the remove, favourite, download
 * and offline children once, and each SetItem replaces only the record and the description view
 * beneath them. Build wires the new view's "IE_update" to OnContentLoaded, which sizes the row to
 * the laid-out page plus a margin on each side and asks the parent list to relayout; until then
 * Draw shows nothing. Button presses and Click both leave as "listitem_click", whose reserved
 * field tells the list which part acted.
 */
#include "screens/feedlist/wrsslistitem.h"

#include "screens/feedlist/feedlistLogic.h"
#include "screens/feedlist/wie.h"
#include "screens/feedlist/wrsslist.h"

#include "platform/window/Cursor.h"
#include "toolkit/controls/wbtn.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wselectbtn.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/MouseEventArgs.h"

namespace UI {

wrsslistitem::wrsslistitem(std::string name, feedlistLogic* logic,
                           std::shared_ptr<plat::html::RefusedPictures> refused)
    : wlistitem(std::move(name)),
      m_logic(logic),
      m_refused(std::move(refused)),
      m_remove(new wbtn("wimage-rsslistitem-removeafile")),
      m_offline(new wimage("wimage-offline")),
      m_download(new wbtn("wimage-rsslistitem-downloadafile")),
      m_favorite(new wselectbtn("wselectbtn_addtofavorite", 3))
{
    m_remove->SetSkinByName("removeafile");
    AddChild(m_remove);
    m_remove->SetPosRule(2, 1, 11, 9);

    auto* normal = new wimage("addtofavorite_normal");
    auto* chosen = new wimage("addtofavorite_highlight");
    // Both state pictures take their picture name from their widget name and are mouse
    // transparent, so a press on either goes to the favourite button.
    for (wimage* state : {normal, chosen}) {
        state->SetPicture(state->GetName());
        state->SetMouseTransparent(true);
        state->SetSizeRule(2, 2, -1, -1);
        m_favorite->AddChild(state);
    }
    m_favorite->SetStateImages(normal, chosen);
    m_favorite->SetSize(23, 19);
    m_favorite->SetZOrder(700);
    AddChild(m_favorite);
    m_favorite->SetPosRule(2, 1, 32, 9);
    m_favorite->SetSelected(false);

    m_download->SetSkinByName("btndownload");
    AddChild(m_download);
    m_download->SetPosRule(2, 1, 60, 9);

    m_offline->SetPicture("offlinebg");
    m_offline->SetMouseTransparent(true);
    AddChild(m_offline);
    m_offline->SetSizeRule(3, 3, 12, 12);
    m_offline->SetPosRule(1, 1, 6, 6);
    // Starts hidden; Build shows it for an item that IsPlayable rejects, in place of the download
    // button.
    m_offline->Show(false);

    // All three buttons share one handler, which tells them apart by sender.
    m_remove->GetEvent("button_clicked", true)->Subscribe(&wrsslistitem::OnButton, this);
    m_download->GetEvent("button_clicked", true)->Subscribe(&wrsslistitem::OnButton, this);
    m_favorite->GetEvent("selectbtn_clicked", true)->Subscribe(&wrsslistitem::OnButton, this);
}

// Rows are refreshed from the logic thread and the download manager's event
// thread while the compose thread draws them and the UI thread writes their
// pages: the old view goes and the new one is wired to the row in one hold,
// so the new page's first "IE_update" finds the row listening.
void wrsslistitem::SetItem(const RSSData::tRSSItem& item)
{
    CMutexGuard hold(UIRenderMutex());
    // An old view is taken out and freed before Build makes its replacement; a row's first SetItem
    // finds none.
    if (m_content) {
        RemoveChild(m_content);
        delete m_content;
        m_content = nullptr;
    }
    Build(item);
}

void wrsslistitem::Build(const RSSData::tRSSItem& item)
{
    // A rebuilt row hides its prefetched icon until ShowPrefetchedIcon is called for the new item.
    if (m_prefetched) m_prefetched->Show(false);
    m_record = item;
    m_content = new wie("", m_refused);
    m_content->SetLogic(m_logic);
    m_content->SetThumbnail(m_record.media_thumbnail_url, m_record.local_thumb_file_path);
    m_content->Load(m_record.display_description, m_record.mark_read);
    const bool playable = IsPlayable();
    m_offline->Show(!playable);
    m_download->Show(playable);
    // Cleared so that Draw skips the row, and the list's RowsLaidOut stays false, until the new
    // view fires "IE_update".
    m_loaded = false;
    m_favorite->SetSelected(m_record.mark_favorite);
    // A provisional size without the margin; OnContentLoaded replaces it, e.g. a 300×100 page
    // gives a 312×112 row.
    SetSize(m_content->GetContentSize().x, m_content->GetContentSize().y);
    // Under the buttons and pictures that sit on the page's corner.
    m_content->SetZOrder(100);
    AddChild(m_content);
    m_content->SetPosRule(1, 1, m_margin, m_margin);
    // The frames are made on the first Build only, so a rebuild keeps whichever of them is showing
    // and with it the highlight.
    if (!m_background) {
        m_background = AddImageAt("wimage_rssitembackground", "videonormalbg", 0, 0, 8, 8, 8, 8);
        m_highlight = AddImageAt("wimage_rssitemhighlight", "videofocusbg", 0, 0, 8, 8, 8, 8);
        for (wimage* frame : {m_background, m_highlight}) {
            frame->SetSizeRule(2, 2, -1, -1);
            frame->SetZOrder(0);
            frame->SetMouseTransparent(true);
        }
        m_highlight->Show(false);
    }
    m_content->GetEvent("IE_update", true)->Subscribe(&wrsslistitem::OnContentLoaded, this);
}

bool wrsslistitem::IsPlayable() const
{
    // With no logic the item is never playable and shows the offline picture.
    return m_logic && (m_logic->AllowsAllItems() || m_logic->MatchesQualityFilter(m_record));
}

// Only the copy changes; the view already loaded with the old mark is not reloaded.
void wrsslistitem::SetRead(bool read) { m_record.mark_read = read; }

frect wrsslistitem::GetThumbnailRect() const
{
    if (!m_content) return {0, 0, 0, 0};
    const frect thumb = m_content->GetThumbnailRect();
    // The view reports the thumbnail in its own coordinates; adding the view's position gives row
    // coordinates, and the list adds the row's position in turn.
    return {thumb.x + m_content->GetX(), thumb.y + m_content->GetY(), thumb.width, thumb.height};
}

void wrsslistitem::ShowPrefetchedIcon()
{
    if (!m_prefetched) {
        m_prefetched = new wimage("wimage-prefetched");
        m_prefetched->SetPicture("icon_prefetchfinish");
        m_prefetched->SetMouseTransparent(true);
        m_prefetched->SetZOrder(1000);
        AddChild(m_prefetched);
    }
    PlacePrefetchedIcon();
    m_prefetched->Show(true);
    UpdateLayout();
}

// On the thumbnail's lower left corner, wherever the page placed it.
void wrsslistitem::PlacePrefetchedIcon()
{
    const frect thumb = GetThumbnailRect();
    // The icon's top sits 20 px above the thumbnail's bottom edge, 5 px in from its left edge.
    m_prefetched->SetPosRule(1, 1, thumb.x + 5, thumb.y + thumb.height - 20);
}

void wrsslistitem::SetHighlighted(bool on)
{
    // Before the first SetItem there are no frames, and the call does nothing.
    if (!m_highlight) return;
    m_highlight->Show(on);
    m_background->Show(!on);
    Invalidate();
}

bool wrsslistitem::IsHighlighted() const { return m_highlight && m_highlight->IsVisible(); }

void wrsslistitem::Click()
{
    ValueEventArgs clicked;
    clicked.sender = this;
    clicked.reserved = 0;
    FireEvent("listitem_click", clicked);
}

bool wrsslistitem::OnButton(EventArgs& e)
{
    ValueEventArgs clicked;
    clicked.sender = this;
    // Any other sender is taken as the favourite button. Click sends reserved 0 instead, which the
    // list's OnItemClick treats as a click on the row itself.
    clicked.reserved = e.sender == m_remove ? RemoveCode : e.sender == m_download ? DownloadCode : FavoriteCode;
    FireEvent("listitem_click", clicked);
    return true;
}

bool wrsslistitem::OnContentLoaded(EventArgs&)
{
    m_loaded = true;
    const fpoint size = m_content->GetContentSize();
    m_content->SetPosRule(1, 1, m_margin, m_margin);
    m_content->SetSizeRule(0, 0, size.x, size.y);
    m_content->SetSize(size.x, size.y);
    SetSize(size.x + 2 * m_margin, size.y + 2 * m_margin);
    // The icon may have been shown before the page was laid out (a refreshed
    // row is marked at once): it follows the picture to its place.
    if (m_prefetched && m_prefetched->IsVisible()) PlacePrefetchedIcon();
    UpdateLayout();
    // The list stacks the rows again with this row's new height. A row outside a wrsslist skips
    // this step.
    if (auto* list = dynamic_cast<wrsslist*>(GetParent())) list->Relayout();
    return false;
}

// Over the thumbnail of a playable item the pointer is a hand.
void wrsslistitem::OnMouseMove(MouseEventArgs& e)
{
    const fpoint origin = GetScreenOrigin();
    const frect thumb = GetThumbnailRect();
    const float x = e.position.x - origin.x, y = e.position.y - origin.y;
    const bool over = x >= thumb.x && y >= thumb.y && x < thumb.x + thumb.width && y < thumb.y + thumb.height;
    SetCursor(LoadCursorW(nullptr, over && IsPlayable() ? IDC_HAND : IDC_ARROW));
    e.cursor_set = 1;
}

void wrsslistitem::OnMouseDown(MouseEventArgs&) {}

void wrsslistitem::Draw()
{
    // An unloaded row draws nothing, not even its buttons or frames.
    if (m_loaded) wlistitem::Draw();
}

}
