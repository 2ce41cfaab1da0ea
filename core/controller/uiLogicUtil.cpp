// The controller's small operations: the feed database and the open tree
// node's list kept in step with a row's marks, dragging a feed item to the
// download pane, the favourite button and the quality filter.

#include "core/controller/uiLogicState.h"

#include "core/controller/LogicCommand.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "playback/downloads/uiLogicdownload.h"
#include "prefetch/IPrefechManager.h"
#include "screens/builder/UIIds.h"
#include "screens/feedlist/wrsslist.h"
#include "screens/feedlist/wrsslistitem.h"
#include "screens/video/wcontrolbar.h"
#include "screens/widgets/wdragwindow.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/MouseEventArgs.h"
#include "toolkit/uimgr/MainWindowMessages.h"
#include "platform/base/DebugLog.h"

#include <algorithm>
#include <list>
#include <vector>

namespace UI {

using namespace controller_widgets;

namespace {

constexpr long DragDistanceSquared = 100;

using NodeItems = std::vector<RSSData::tRSSItem>;

// Hands the open tree node's list, changed where it holds item (by its
// link), back to the feed window; nothing when it holds no such item.
template <class Change>
void change_node_item(uiLogicFeedWindow* feed_window, const RSSData::tRSSItem& item, Change change)
{
    if (!feed_window)
        return;
    NodeItems node = feed_window->TreeNodeItems();
    const auto it = std::find_if(node.begin(), node.end(), [&](const auto& i) { return i.link == item.link; });
    if (it == node.end())
        return;
    change(node, it);
    feed_window->SetTreeNodeItems(std::move(node));
}

}

bool DragThresholdPassed(POINT press, POINT now)
{
    const long dx = now.x - press.x, dy = now.y - press.y;
    return dx * dx + dy * dy > DragDistanceSquared;
}

bool uiLogic::AllowsAllItems() const { return m_parts.feed_window && m_parts.feed_window->AllowsAllItems(); }

bool uiLogic::MatchesQualityFilter(const RSSData::tRSSItem& item) const
{
    return UI::MatchesQualityFilter(item, m_hd_only ? HighDefinitionOnly::Yes : HighDefinitionOnly::No);
}

// Clean resets every stored status, so the rows' copies are read again
// (before taking the widget lock) and rebuilt: a row shows itself offline
// or playable by the filter, and one that passes shows its prefetched icon.
int uiLogic::RefreshItemQualityMarks()
{
    std::vector<RSSData::tRSSItem> shown;
    {
        CMutexGuard widgets(UIRenderMutex());
        if (wrsslist* rows = feed_list())
            for (int i = 0; i < rows->GetItemCount(); ++i)
                shown.push_back(rows->GetItem(i)->GetItem());
    }
    if (m_store.is_open()) {
        for (RSSData::tRSSItem& item : shown) {
            std::list<RSSData::tRSSItem> stored;
            if (item.id > 0 && CRSSDBMgr::Instance().GetItems(item.id, &stored) == 0 && !stored.empty())
                item.set_status(stored.front().status());
        }
    }
    CMutexGuard widgets(UIRenderMutex());
    wrsslist* rows = feed_list();
    if (!rows)
        return 0;
    const int count = std::min(rows->GetItemCount(), int(shown.size()));
    for (int i = 0; i < count; ++i) {
        if (rows->GetItem(i)->GetItem().id != shown[std::size_t(i)].id)
            continue;   // the page changed meanwhile
        rows->SetItemAt(i, shown[std::size_t(i)]);
        if (MatchesQualityFilter(shown[std::size_t(i)]))
            rows->GetItem(i)->ShowPrefetchedIcon();
    }
    return rows->GetItemCount();
}

// Writes the three marks; for the open tree node's list (kind 3 without a
// channel) the stored item takes them and the node's copy follows.
bool uiLogic::write_marks(const RSSData::tRSSItem& item)
{
    if (!m_store.is_open())
        return false;
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    const FeedListState list = m_parts.feed_window ? m_parts.feed_window->ShownList() : FeedListState{};
    if (list.kind == 3 && list.channel < 0) {
        std::list<RSSData::tRSSItem> found;
        db.GetItemByLink(item.link, &found);
        for (RSSData::tRSSItem stored : found) {
            stored.mark_read = item.mark_read;
            stored.mark_favorite = item.mark_favorite;
            stored.mark_delete = item.mark_delete;
            if (db.UpdateItem(stored) != 0)
                return false;
        }
        if (!m_store.share_favourite(item))
            return false;
        sync_tree_node_marks(item);
        return true;
    }
    return db.UpdateItem(item) == 0 && m_store.share_favourite(item);
}

void uiLogic::sync_tree_node_marks(const RSSData::tRSSItem& item)
{
    change_node_item(m_parts.feed_window, item, [&](NodeItems&, NodeItems::iterator it) {
        it->mark_read = item.mark_read;
        it->mark_favorite = item.mark_favorite;
        it->mark_delete = item.mark_delete;
    });
}

void uiLogic::drop_from_tree_node(const RSSData::tRSSItem& item)
{
    change_node_item(m_parts.feed_window, item, [](NodeItems& node, NodeItems::iterator it) { node.erase(it); });
}

// Under UIRenderMutex.
void uiLogic::set_drag_picture(const RSSData::tRSSItem& item, bool asked)
{
    auto* drag = dynamic_cast<wdragwindow*>(by_id(ids::DragWindow));
    if (!drag || (!asked && !drag->IsVisible()) || item.media_thumbnail_url.empty())
        return;
    // The logic thread may have taken back a cut the stored row did not need.
    if (has_picture_file(item))
        drag->SetImage(item.local_thumb_file_path);
    else
        drag->ShowDefaultImage();
}

void uiLogic::OnRSSItemMouseDown(wrsslistitem* row, MouseEventArgs& e)
{
    if (!row)
        return;
    const RSSData::tRSSItem& item = row->GetItem();
    if (!AllowsAllItems() && !MatchesQualityFilter(item))
        return;
    DragState& drag = *m_drag;
    drag = {true, false, {LONG(e.position.x), LONG(e.position.y)}, item};
    // The press comes under UIRenderMutex: only the picture is cut here; the
    // feed database is written on the logic thread.
    const std::string file = m_store.cut_thumbnail(*row, drag.item);
    if (!file.empty())
        drag.item.local_thumb_file_path = file;
    PostLogicCommand(LogicCommand::StorePressedItem, WPARAM(new RSSData::tRSSItem(drag.item)), LPARAM(!file.empty()));
}

namespace {

// The pointer (client coordinates) is over the download pane of the right-hand window.
bool over_download_pane(POINT p)
{
    const widget* pane = by_id(ids::MyDownload);
    if (!pane || !pane->IsVisible() || (pane->GetParent() && !pane->GetParent()->IsVisible()))
        return false;
    const fpoint origin = pane->GetScreenOrigin();
    const float x = float(p.x) - origin.x, y = float(p.y) - origin.y;
    return x >= 0 && y >= 0 && x < pane->GetWidth() && y < pane->GetHeight();
}

}

void uiLogic::OnRSSItemMouseMove(wrsslistitem*, MouseEventArgs& e)
{
    DragState& drag = *m_drag;
    const POINT now{LONG(e.position.x), LONG(e.position.y)};
    auto* window = dynamic_cast<wdragwindow*>(by_id(ids::DragWindow));
    if (drag.armed && DragThresholdPassed(drag.press, now)) {
        drag.armed = false;
        drag.dragging = true;
        if (window) {
            window->Show(true);
            set_drag_picture(drag.item, true);
            window->SetPos(float(now.x) - window->GetWidth() / 2, float(now.y) - window->GetHeight() / 2);
        }
        if (m_download_logic)
            m_download_logic->FindItemIndex(drag.item);
    }
    if (window && window->IsVisible())
        window->SetTarget(now.x, now.y);
    if (drag.dragging && m_download_logic && over_download_pane(now))
        m_download_logic->ScrollToCurrent();
}

// Only a drag that ends over a pane queues the item: over the download pane
// it downloads, over the device pane it goes to the device; a press on a
// picture that never moved, or a drop anywhere else, queues nothing.
void uiLogic::OnRSSItemMouseUp(wrsslistitem*, MouseEventArgs& e)
{
    DragState& drag = *m_drag;
    const POINT at{LONG(e.position.x), LONG(e.position.y)};
    const bool dragged = drag.dragging;
    const bool dropped = dragged && over_download_pane(at);
    if (dragged)
        if (widget* window = by_id(ids::DragWindow))
            window->Show(false);
    drag.armed = drag.dragging = false;
    if (dropped && m_download_logic)
        m_download_logic->FocusCurrentItem(&drag.item);
    if (dragged)
        DropOnDevicePane(drag.item, at);
}

void uiLogic::PostLogicCommand(int command, std::intptr_t data) { PostLogicCommand(UINT(command), WPARAM(data), 0); }

// The control bar's favourite button, for the playing item.
void uiLogic::SetPlayingItemFavorite(bool favorite)
{
    RSSData::tRSSItem item;
    {
        std::scoped_lock hold(m_display->lock);
        const DWORD mode = m_display->mode & DisplayMode::Mask;
        if (mode != DisplayMode::PlayVideo && mode != DisplayMode::Both)
            return;
        m_display->cursor.item.mark_favorite = favorite;
        item = m_display->cursor.item;
    }
    const bool stored = m_store.is_open() && item.id > 0 && CRSSDBMgr::Instance().UpdateItem(item) == 0 &&
                        m_store.share_favourite(item);
    if (!stored) {
        {
            std::scoped_lock hold(m_display->lock);
            if (m_display->cursor.item.id == item.id)
                m_display->cursor.item.mark_favorite = !favorite;
        }
        {
            CMutexGuard widgets(UIRenderMutex());
            if (wcontrolbar* b = wcontrolbar::Instance())
                b->SetFavorite(!favorite);
        }
        plat::debug_log("controller: the favourite mark of the playing item was not stored");
        if (m_parts.post_to_main)
            m_parts.post_to_main(WM_MARK_NOT_STORED, 0, 0);
        return;
    }
    if (favorite && m_prefetch)
        m_prefetch->Wake();
    if (m_parts.feed_window)
        m_parts.feed_window->RefreshItem(item);
}

// The video window's strip asks for the failed-play warning, which the list
// area shows instead of the list: after a play that failed beside the feeds
// the rows lay over the strip and hid the warning.
void uiLogic::ShowWarningPage(int page)
{
    {
        CMutexGuard widgets(UIRenderMutex());
        show(ids::RssListWindow, false);
    }
    if (m_parts.feed_window)
        m_parts.feed_window->ShowWarningPage(page);
}

}
