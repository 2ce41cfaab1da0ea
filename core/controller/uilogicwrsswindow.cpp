/*
 * Drives the feed window: builds the channel tree from the feed database's folders, fills the list
 * a page at a time for a channel or a standard folder, and keeps the shown list's kind, channel,
 * page and rows under m_view_lock so other threads can read them. Database reads come first, then
 * widgets change under UIRenderMutex. Init must run before anything else: it finds the widgets,
 * builds the tree, then starts a one-second timer and a thread that tests the network. The timer
 * passes the online state on and re-reads the shown channel page when it changes. Download events
 * from the download manager's thread mark finished items in the database, the search list and the
 * visible rows.
 */
#include "core/controller/uilogicwrsswindow.h"

#include "core/controller/LogicCommand.h"
#include "core/controller/uiLogic.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "core/search/CSearchLauncher.h"
#include "core/settings/CAppSettings.h"
#include "outside/ostrel/IOstrel.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/net/NetworkState.h"
#include "platform/window/StringTable.h"
#include "platform/window/Window.h"
#include "prefetch/IPrefechManager.h"
#include "screens/builder/UIIds.h"
#include "screens/feedlist/wrsslist.h"
#include "screens/feedlist/wrsslistitem.h"
#include "screens/tree/wrsstree.h"
#include "screens/video/wdownloadlist.h"
#include "screens/video/wdownloadlistitem.h"
#include "screens/widgets/wsearcheditbox.h"
#include "toolkit/controls/wselectbtn.h"
#include "toolkit/controls/wstatus.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/controls/wtip.h"
#include "toolkit/resmgr/d3dresMgr.h"
#include "toolkit/uimgr/MainWindowMessages.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The value of an EVT_DOWNLOAD_STATE event that OnEvent takes as a finished download, whose item
// is then marked.
constexpr int DownloadFinished = 4;
// Settings metrics of the two hints: nonzero means the hint shows (ShowsPrompt); ticking its check
// box stores 0.
constexpr int SearchPromptSetting = 17, MyChannelPromptSetting = 18;
// Widget ids of the hints' "don't ask" check boxes; OnCheckBoxClicked tells them apart by these
// ids.
constexpr int SearchPromptBox = 88, MyChannelPromptBox = 89;

// A stored channel title that CleanTitle replaces by a translated string-table text when the whole
// title matches.
struct Category {
    const char* name;
    int text;
};
constexpr Category categories[] = {
    {"popular", 6080},        {"Most Viewed", 6081},    {"Recently Featured", 6082}, {"Most Discussed", 6083},
    {"Recent Videos", 6084},  {"Most Responded", 6085}, {"Top Favorited", 6086},     {"Top Rated", 6087},
};

// A standard folder: its stored name, matched exactly by BuildTree, the text id of its node's
// label, its icon name and the list kind kept as the node's value.
struct StandardFolder {
    const char* stored;
    int text;
    const char* icon;
    int kind;
};
// BuildTree adds nodes in this order, and only for the names that have a stored folder.
constexpr StandardFolder standard_folders[] = {
    {"My Favorites", 7001, "icon_MyFavorite", FeedListKind::Favorites},
    {"Recent Viewed", 7007, "icon_recentviewed", FeedListKind::RecentViewed},
    {"Search Result", 7002, "icon_search", FeedListKind::Search},
    {"My Subscriptions", 7003, "icon_mychannel", FeedListKind::MyChannels},
    {"YouTube Video", 7004, "icon_YouTube", FeedListKind::VideoSite},
};
// The folder whose first channel takes stored search hits; it gets no tree node.
constexpr const char* TempFolderName = "TEMP FOLDER";

// Prefers the resource manager; without it the module's string table, truncated to the buffer; a
// missing string gives an empty text.
std::u16string text_of(int id)
{
    if (const UI::d3dresMgr* manager = UI::d3dresMgr::Instance()) return manager->LoadText(id);
    WCHAR buffer[512];
    const int length = LoadStringW(nullptr, UINT(id), buffer, int(std::size(buffer)));
    return std::u16string(buffer, std::size_t(length > 0 ? length : 0));
}

// Online only when both system tests report a connection; either failing counts as offline.
bool system_network_test()
{
    DWORD flags = NETWORK_ALIVE_LAN | NETWORK_ALIVE_WAN;
    if (!IsNetworkAlive(&flags)) return false;
    DWORD state = 0;
    return InternetGetConnectedState(&state, 0) != FALSE;
}

// Callback of the windowless timer set in Init; it reaches this object through the controller and
// does nothing while there is no controller.
void timer_routine(HWND, UINT, UINT_PTR, DWORD)
{
    if (UI::uiLogic* controller = UI::uiLogic::Instance()) controller->GetFeedWindow().OnTimer();
}

// The count divided by PageSize, rounded up: one more than two full pages gives 3; a count of 0
// gives 0 pages, which ShowPage treats as nothing to list.
int pages_for(int count) { return count / uilogicwrsswindow::PageSize + (count % uilogicwrsswindow::PageSize ? 1 : 0); }

// A task of quality 2 marks HighQuality; any other keeps an item's HighQuality mark and otherwise
// marks StandardQuality, so a lower-quality download never lowers a mark.
int quality_mark(const DownloadTaskInfo& task, int current)
{
    using namespace RSSData::ItemStatus;
    if (task.quality == 2) return HighQuality;
    return current == HighQuality ? HighQuality : StandardQuality;
}

}  // namespace

// Only keeps the controller; nothing runs until Init.
uilogicwrsswindow::uilogicwrsswindow(UI::uiLogic& controller) : m_controller(controller) {}

// The timer goes first so no OnTimer comes in while this object is torn down; m_stop then ends
// NetworkLoop within one 100 ms sleep, and the join waits for it.
uilogicwrsswindow::~uilogicwrsswindow()
{
    if (m_timer) KillTimer(nullptr, m_timer);
    m_stop = true;
    if (m_network.joinable()) m_network.join();
}

// The test is chosen first because m_online and NetworkLoop use it; widgets must be found before
// BuildTree needs m_tree. OnTimer runs once at once so the downloader and search box get the first
// state before the first tick, and the network thread starts last, once everything it touches
// exists.
void uilogicwrsswindow::Init(NetworkTest test)
{
    m_network_test = test ? std::move(test) : NetworkTest(&system_network_test);
    LookUpWidgets();
    CreateTips();
    BuildTree();
    m_online = m_network_test();
    OnTimer();
    m_timer = SetTimer(nullptr, 0, 1000, &timer_routine);
    m_network = std::thread(&uilogicwrsswindow::NetworkLoop, this);
}

// Widgets of the wrong type leave m_tree or m_list null, and their users skip them.
void uilogicwrsswindow::LookUpWidgets()
{
    for (int id : {UI::ids::RssListWindow, UI::ids::RssTree, UI::ids::RssList, UI::ids::MyFavoriteOperation,
                   UI::ids::SearchOperation, UI::ids::MyChannelOperation, UI::ids::SearchPrompt,
                   UI::ids::MyChannelPrompt})
        m_widgets[id] = UI::GetWidgetById(id);
    m_tree = dynamic_cast<UI::wrsstree*>(m_widgets[UI::ids::RssTree]);
    m_list = dynamic_cast<UI::wrsslist*>(m_widgets[UI::ids::RssList]);
    const CAppSettings* settings = CAppSettings::Instance();
    // A box shows ticked when its hint is off (setting 0), matching what OnPromptCheckBox stores
    // on a click.
    const struct { int id; int setting; } boxes[] = {{SearchPromptBox, SearchPromptSetting},
                                                     {MyChannelPromptBox, MyChannelPromptSetting}};
    for (const auto& b : boxes) {
        auto* box = dynamic_cast<UI::wselectbtn*>(UI::GetWidgetById(b.id));
        if (!box) continue;
        box->SetSelected(settings && settings->GetMetric(b.setting) == 0);
        box->GetEvent("selectbtn_clicked", true)->Subscribe(&uilogicwrsswindow::OnCheckBoxClicked, this);
    }
    // Entering or leaving the tree window also reaches OnPrefetchHover; its sender is no wstatus
    // there, so the tip hides.
    if (UI::widget* tree_window = UI::GetWidgetById(UI::ids::RssTreeWindow))
        tree_window->GetEvent("window_EnterLeave", true)->Subscribe(&uilogicwrsswindow::OnPrefetchHover, this);
}

// One shared tip widget, above the other widgets and hidden until a hover; without a root m_tips
// stays null and hovers do nothing.
void uilogicwrsswindow::CreateTips()
{
    UI::window* root = UI::uiMgr::Instance().GetRoot();
    if (!root) return;
    m_tips = new UI::wtip("tips");
    m_tips->SetZOrder(10000);
    root->AddChild(m_tips);
    m_tips->Show(false);
}

// Only one prefix is cut and the rest is returned untranslated: a title of the second prefix
// followed by "popular" shows "popular", while the bare title "popular" shows text 6080.
std::u16string uilogicwrsswindow::CleanTitle(const std::string& title)
{
    // Only a leading prefix is the site's: the same words inside a title are the title's.
    for (const std::string_view prefix : {"YouTube Videos matching query: ", "YouTube::"})
        if (title.starts_with(prefix)) return plat::utf8_to_utf16(title.substr(prefix.size()));
    for (const Category& c : categories)
        if (title == c.name) return text_of(c.text);
    return plat::utf8_to_utf16(title);
}

// The temporary folder is looked up first; with several of that name the last one wins, and a
// folder without channels leaves m_temp_channel at -1, so search hits are not stored.
void uilogicwrsswindow::BuildTree()
{
    if (!m_tree) return;
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    std::list<RSSFolderRecord> folders;
    db.GetFolders(0, &folders);
    for (const RSSFolderRecord& folder : folders) {
        if (folder.name != TempFolderName) continue;
        std::list<RSSData::tRSSChannel> channels;
        db.GetFolderChannels(false, folder.id, &channels);
        m_temp_folder = folder.id;
        m_temp_channel = channels.empty() ? -1 : channels.front().id;
    }
    CMutexGuard hold(UIRenderMutex());
    // For each standard folder the first stored folder of that name becomes a node; its kind
    // becomes the node's value and the key of m_folder_of_kind, which later finds the folder by
    // kind.
    for (const StandardFolder& standard : standard_folders) {
        for (const RSSFolderRecord& folder : folders) {
            if (folder.name != standard.stored) continue;
            UI::wrsstreenode* node = m_tree->AddChildNode(text_of(standard.text).c_str(), folder.id, standard.icon);
            node->SetNodeValue(standard.kind);
            m_folder_of_kind[standard.kind] = folder.id;
            std::list<RSSData::tRSSChannel> channels;
            db.GetFolderChannels(false, folder.id, &channels);
            for (const RSSData::tRSSChannel& channel : channels) AddChannelNode(*node, channel);
            break;
        }
    }
    m_tree->LayoutNodes();
}

// The parent folder's node value must be set already: it decides whether the node gets a prefetch
// icon (the three channel folders) and whether it can be renamed (subscriptions only).
UI::wrsstreenode* uilogicwrsswindow::AddChannelNode(UI::wrsstreenode& folder, const RSSData::tRSSChannel& channel)
{
    UI::wrsstreenode* node = folder.AddChildNode(CleanTitle(channel.title).c_str(), channel.id, "");
    const int kind = folder.GetNodeValue();
    if (kind == FeedListKind::MyChannels || kind == FeedListKind::VideoSite || kind == FeedListKind::Search)
        node->SetPrefetchStatus(channel.can_prefetch ? 1 : 0);
    node->SetEditable(kind == FeedListKind::MyChannels);
    node->GetEvent("rsstree_prefetch", true)->Subscribe(&uilogicwrsswindow::OnPrefetchClicked, this);
    node->GetEvent("treenode_textchange", true)->Subscribe(&uilogicwrsswindow::OnTreeNodeRenamed, this);
    if (UI::wstatus* status = node->GetPrefetchStatus())
        status->GetEvent("tooltips_target", true)->Subscribe(&uilogicwrsswindow::OnPrefetchHover, this);
    return node;
}

// Searches the tree by id; null when there is no tree or no such folder.
UI::wrsstreenode* uilogicwrsswindow::FindFolderNode(std::int64_t folder_id) const
{
    return m_tree ? m_tree->FindChild(nullptr, &folder_id) : nullptr;
}

UI::widget* uilogicwrsswindow::GetRootWidget() const { return m_list; }

// The getters copy under m_view_lock, so any thread gets one consistent value and works on it
// without the lock.
int uilogicwrsswindow::GetListKind() const
{
    std::scoped_lock hold(m_view_lock);
    return m_list_kind;
}

std::int64_t uilogicwrsswindow::GetChannel() const
{
    std::scoped_lock hold(m_view_lock);
    return m_channel;
}

int uilogicwrsswindow::GetPage() const
{
    std::scoped_lock hold(m_view_lock);
    return m_page;
}

int uilogicwrsswindow::GetPageCount() const
{
    std::scoped_lock hold(m_view_lock);
    return m_page_count;
}

std::vector<RSSData::tRSSItem> uilogicwrsswindow::GetPageItems() const
{
    std::scoped_lock hold(m_view_lock);
    return m_page_items;
}

std::list<RSSData::tRSSItem> uilogicwrsswindow::GetSearchItems() const
{
    std::scoped_lock hold(m_view_lock);
    return m_search_items;
}

// Pages: the database is read first, then the view and the widgets change.

bool uilogicwrsswindow::ShowChannelPage(std::int64_t channel, int page)
{
    // An unknown channel returns false and leaves the view as it was.
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    std::list<RSSData::tRSSChannel> found;
    db.GetChannels(channel, &found);
    if (found.empty()) return false;
    // Taken before ShowPage overwrites m_channel: the node is selected only when another list
    // opens.
    const bool another_list = GetChannel() != channel;
    int count = 0;
    db.CountChannelItems(channel, &count);
    std::list<RSSData::tRSSItem> items;
    // Page 2 starts at item 2 × PageSize; offline, the database is asked for the offline form of
    // the page.
    db.GetChannelItemsPage(false, channel, std::int64_t(page) * PageSize, PageSize, !m_online, &items);
    int kind = 0;
    // A channel outside the three channel folders (the temporary one, say) keeps kind 0.
    for (const auto& [folder_kind, folder_id] : m_folder_of_kind)
        if (folder_id == found.front().folder_id() &&
            (folder_kind == FeedListKind::MyChannels || folder_kind == FeedListKind::VideoSite ||
             folder_kind == FeedListKind::Search))
            kind = folder_kind;
    ShowPage(kind, channel, page, pages_for(count), items);
    if (another_list) SelectChannelNode(found.front().folder_id(), channel);
    return true;
}

// Another list means a different kind or a channel shown before; the folder node is selected only
// when FillFolderPage took the kind, which an unknown kind does not.
bool uilogicwrsswindow::ShowFolderPage(int kind, int page, bool animate)
{
    const bool another_list = GetListKind() != kind || GetChannel() >= 0;
    const bool shown = FillFolderPage(kind, page, animate);
    if (another_list && GetListKind() == kind) SelectFolderNode(kind);
    return shown;
}

// Returns true when the page has rows or a hint shows; false tells the caller to show its warning.
bool uilogicwrsswindow::FillFolderPage(int kind, int page, bool animate)
{
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    const std::int64_t offset = std::int64_t(page) * PageSize;
    const bool offline = !m_online;
    int count = 0;
    std::list<RSSData::tRSSItem> items;
    switch (kind) {
    // The folders of channels have no list of their own: an empty view, with
    // the hint of how to fill "My Subscriptions" while the user wants it.
    case FeedListKind::VideoSite:
        // The view empties but the kind is set, so the shown list is this folder.
        ClearView();
        SetListKind(kind);
        return false;
    case FeedListKind::MyChannels:
        ClearView();
        SetListKind(kind);
        if (!ShowsPrompt(MyChannelPromptSetting)) return false;
        ShowPrompt(UI::ids::MyChannelPrompt, animate);
        return true;
    case FeedListKind::Favorites:
        db.CountFavorites(&count);
        db.GetFavoritesPage(false, offset, PageSize, offline, &items);
        break;
    case FeedListKind::Prefetch:
        db.CountPrefetch(&count);
        db.GetPrefetchPage(offset, PageSize, offline, &items);
        break;
    case FeedListKind::RecentViewed:
        db.CountRecent(&count);
        db.GetRecentPage(offset, PageSize, offline, &items);
        break;
    // The search list is copied a page at a time under m_view_lock: page 1 skips PageSize items
    // and takes up to PageSize more.
    case FeedListKind::Search: {
        bool searched = false;
        {
            std::scoped_lock hold(m_view_lock);
            searched = m_searched;
            count = int(m_search_items.size());
            auto at = m_search_items.begin();
            for (std::int64_t i = 0; at != m_search_items.end() && i < offset; ++i) ++at;
            for (int i = 0; at != m_search_items.end() && i < PageSize; ++i, ++at) items.push_back(*at);
        }
        // Before any search the empty folder explains how to fill it; after
        // one that found nothing there is nothing to show (the caller's warning).
        if (count == 0 && !searched && ShowsPrompt(SearchPromptSetting)) {
            // Page count 0 empties the rows before the hint shows over them.
            ShowPage(kind, -1, page, 0, items);
            ShowPrompt(UI::ids::SearchPrompt, animate);
            return true;
        }
        break;
    }
    default:
        return false;
    }
    ShowPage(kind, -1, page, pages_for(count), items);
    // An empty folder still gets its empty page and page info, but returns false.
    return count > 0;
}

// Matches the stored channel title, not the cleaned one; the first channel of that title opens at
// page 0, and a missing folder or channel returns false.
bool uilogicwrsswindow::OpenCategory(int kind, const std::string& name)
{
    const auto folder = m_folder_of_kind.find(kind);
    if (folder == m_folder_of_kind.end()) return false;
    std::list<RSSData::tRSSChannel> channels;
    CRSSDBMgr::Instance().GetFolderChannels(false, folder->second, &channels);
    for (const RSSData::tRSSChannel& channel : channels) {
        if (channel.title != name) continue;
        return ShowChannelPage(channel.id, 0);
    }
    return false;
}

// The tree shows the list shown, whoever opened it: the channel's folder
// opens and the channel's node takes the highlight, as a click on it would,
// unreported (nothing when a click chose it already).
void uilogicwrsswindow::SelectChannelNode(std::int64_t folder_id, std::int64_t channel)
{
    // FindFolderNode is null without a tree, so m_tree is only used after that check.
    CMutexGuard hold(UIRenderMutex());
    UI::wrsstreenode* folder = FindFolderNode(folder_id);
    // A click not yet reported brings its own list: the one shown now must not take its selection.
    if (!folder || m_tree->AwaitsClickReport()) return;
    UI::wrsstreenode* node = folder->FindChild(nullptr, &channel);
    // The click that opened this list chose its node already: selecting the
    // folder now would take the highlight back from the channel to the folder.
    if (node && node->IsChosen()) return;
    folder->SelectFromCode();
    if (node) node->SelectFromCode();
}

// The hits are stored first so they carry ids when they move into the search list; m_searched then
// keeps FillFolderPage from offering the hint. A nonzero select also selects the folder node
// before page 0 shows.
bool uilogicwrsswindow::ShowSearchResult(std::unique_ptr<SearchRequest> result, int kind, int select)
{
    if (result) StoreSearchHits(result->items);
    {
        std::scoped_lock hold(m_view_lock);
        m_search_items.clear();
        if (result) m_search_items = std::move(result->items);
        m_searched = true;
    }
    if (select) SelectFolderNode(kind);
    return ShowFolderPage(kind, 0, false);
}

// A search hit is an item like any other (it downloads, takes a star,
// plays): the stored item of its video when there is one, else a new item of
// the temporary channel, which no list shows on its own. A hit without an id
// could not be given a download row, nor a mark.
void uilogicwrsswindow::StoreSearchHits(std::list<RSSData::tRSSItem>& hits)
{
    // Hits already stored, or without a media URL, are left as they are.
    if (m_temp_channel < 0 || m_temp_folder < 0) return;
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    for (RSSData::tRSSItem& hit : hits) {
        if (hit.id > 0 || hit.original_media_url.empty()) continue;
        std::list<RSSData::tRSSItem> stored;
        db.GetItemByMediaUrl(hit.original_media_url, &stored);
        // The first stored item of that URL not marked deleted replaces the hit, so its marks and
        // id carry over.
        const auto kept = std::find_if(stored.begin(), stored.end(), [](const RSSData::tRSSItem& s) { return !s.mark_delete; });
        if (kept != stored.end()) {
            hit = *kept;
            continue;
        }
        hit.channel_id = m_temp_channel;
        hit.folder_id = m_temp_folder;
        // A failed insert leaves the hit with id 0: listed, but without a download row or a mark.
        if (db.InsertItem(&hit) != 0) {
            plat::debug_log("feed window: the search hit " + hit.original_media_url + " cannot be stored");
            hit.id = 0;
        }
    }
}

// Skipped while a click awaits its report, as in SelectChannelNode.
void uilogicwrsswindow::SelectFolderNode(int kind)
{
    const auto folder = m_folder_of_kind.find(kind);
    if (folder == m_folder_of_kind.end() || !m_tree) return;
    CMutexGuard hold(UIRenderMutex());
    if (m_tree->AwaitsClickReport()) return;
    if (UI::wrsstreenode* node = FindFolderNode(folder->second)) node->SelectFromCode();
}

// Sets only the kind; ClearView resets channel and page before it.
void uilogicwrsswindow::SetListKind(int kind)
{
    std::scoped_lock hold(m_view_lock);
    m_list_kind = kind;
}

// All view fields change together under m_view_lock, so the getters never see half a page;
// same_page is taken from the old values before they are replaced.
void uilogicwrsswindow::ShowPage(int kind, std::int64_t channel, int page, int page_count,
                                 const std::list<RSSData::tRSSItem>& items)
{
    bool same_page = false;
    {
        std::scoped_lock hold(m_view_lock);
        same_page = m_list_kind == kind && m_channel == channel && m_page == page;
        m_list_kind = kind;
        m_channel = channel;
        m_page = page;
        m_page_count = page_count;
        m_page_items.assign(items.begin(), items.end());
    }
    CMutexGuard hold(UIRenderMutex());
    SetPageInfo(page, page_count);
    if (!m_list) return;
    // The page read again (the way back from a play, a refresh) stays where the user had scrolled it.
    m_list->RemoveAllItems(same_page ? UI::wrsslist::Scroll::Kept : UI::wrsslist::Scroll::ToTop);
    // With no pages the list stays empty after the clear.
    if (page_count < 1) return;
    int index = 0;
    // Rows are set by index in page order, then laid out once.
    for (const RSSData::tRSSItem& item : items) m_list->SetItemAt(index++, item);
    m_list->Relayout();
    plat::debug_log("feed list: page " + std::to_string(page + 1) + " of " + std::to_string(page_count) + " shows " +
                    std::to_string(items.size()) + " rows");
}

// Leaves m_list_kind; the caller sets the kind afterwards.
void uilogicwrsswindow::ClearView()
{
    {
        std::scoped_lock hold(m_view_lock);
        m_channel = -1;
        m_page = m_page_count = 0;
        m_page_items.clear();
    }
    CMutexGuard hold(UIRenderMutex());
    if (m_list) m_list->RemoveAllItems();
    SetPageInfo(0, 0);
}

// Page is zero-based: page 2 of 5 reads "Page 3 of 5". Text, buttons and arrows show only with
// more than one page.
void uilogicwrsswindow::SetPageInfo(int page, int count)
{
    {
        std::scoped_lock hold(m_view_lock);
        m_page_count = count;
    }
    CMutexGuard hold(UIRenderMutex());
    if (UI::widget* text = UI::GetWidgetById(UI::ids::PageText)) {
        char line[64];
        std::snprintf(line, sizeof line, "Page %d of %d", page + 1, count);
        text->SetText(plat::utf8_to_utf16(line).c_str());
        text->Show(count > 1);
    }
    if (UI::widget* bar = UI::GetWidgetById(UI::ids::PageButtons)) bar->Show(count > 1);
    for (int id : {UI::ids::LastPage, UI::ids::NextPage})
        if (UI::widget* arrow = UI::GetWidgetById(id)) arrow->Show(count > 1);
    // Buttons come in groups of PageButtonCount: if that were 5, page 7 gives first 5, buttons for
    // pages 5 to 9 and the third selected; a button past the last page hides.
    const int first = page / PageButtonCount * PageButtonCount;
    for (int i = 0; i < PageButtonCount; ++i) {
        auto* button = dynamic_cast<UI::wselectbtn*>(UI::GetWidgetById(UI::ids::FirstPageSelect + i));
        if (!button) continue;
        button->Show(count > 1 && first + i < count);
        button->SetSelected(first + i == page);
    }
}

// Prompts.

bool uilogicwrsswindow::ShowsPrompt(int setting) const
{
    // Without settings no hint shows.
    const CAppSettings* settings = CAppSettings::Instance();
    return settings && settings->GetMetric(setting) != 0;
}

// With animate the zoom runs and the hint stays shown at its end; otherwise it just shows.
void uilogicwrsswindow::ShowPrompt(int id, bool animate)
{
    auto* prompt = dynamic_cast<UI::window*>(UI::GetWidgetById(id));
    if (!prompt) return;
    CMutexGuard hold(UIRenderMutex());
    prompt->Show(true);
    if (!animate) return;
    prompt->GetZoom().SetParams({0, 0.5f, 1.0f, 4.0f, 0.01f});
    prompt->GetZoom().SetKeepShown(true);
    prompt->GetZoom().Start();
}

// Animated, a visible hint zooms out and hides at the end; when the zoom does not start, or
// without animation, it hides at once.
void uilogicwrsswindow::HidePrompts(bool animate)
{
    CMutexGuard hold(UIRenderMutex());
    for (int id : {UI::ids::SearchPrompt, UI::ids::MyChannelPrompt}) {
        auto* prompt = dynamic_cast<UI::window*>(UI::GetWidgetById(id));
        if (!prompt) continue;
        if (animate && prompt->IsVisible()) {
            prompt->GetZoom().SetParams({0, 1.0f, 0.5f, 4.0f, 0.01f});
            prompt->GetZoom().SetKeepShown(false);
            if (prompt->GetZoom().Start()) continue;
        }
        prompt->Show(false);
    }
}

// Any other id changes nothing.
void uilogicwrsswindow::OnPromptCheckBox(int id, bool ticked)
{
    CAppSettings* settings = CAppSettings::Instance();
    if (!settings) return;
    // Ticked means "don't ask": the prompt's flag goes off.
    if (id == SearchPromptBox) settings->SetNumber(SearchPromptSetting, ticked ? 0 : 1);
    if (id == MyChannelPromptBox) settings->SetNumber(MyChannelPromptSetting, ticked ? 0 : 1);
}

// Only select buttons subscribe to this handler, so the event is taken as SelectEventArgs.
bool uilogicwrsswindow::OnCheckBoxClicked(UI::EventArgs& e)
{
    const int id = e.sender ? UI::GetWidgetIdByName(e.sender->GetName()) : 0;
    OnPromptCheckBox(id, static_cast<UI::SelectEventArgs&>(e).selected != 0);
    return false;
}

// Prefetching.

bool uilogicwrsswindow::IsChannelPrefetched(std::int64_t channel) const
{
    int count = 0, prefetched = 0;
    CRSSDBMgr::Instance().CountChannelItems(channel, &count);
    CRSSDBMgr::Instance().CountChannelItemsByStatus(channel, RSSData::ItemStatus::HighQuality, &prefetched);
    return count == prefetched;
}

// Empty for a missing channel or one not prefetched, which OnPrefetchHover takes as "hide the
// tip". 3 of 10 marked reads "Prefetching: 3 of 10 videos."
std::u16string uilogicwrsswindow::PrefetchStatusText(std::int64_t channel) const
{
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    std::list<RSSData::tRSSChannel> found;
    db.GetChannels(channel, &found);
    if (found.empty() || !found.front().can_prefetch) return {};
    int count = 0, prefetched = 0;
    db.CountChannelItems(channel, &count);
    db.CountChannelItemsByStatus(channel, RSSData::ItemStatus::HighQuality, &prefetched);
    char text[96];
    if (count == prefetched)
        std::snprintf(text, sizeof text, "Prefetched: %d videos.", count);
    else
        std::snprintf(text, sizeof text, "Prefetching: %d of %d videos.", prefetched, count);
    return plat::utf8_to_utf16(text);
}

// Re-reads each channel's stored flag; a channel no longer stored keeps its icon.
void uilogicwrsswindow::RefreshPrefetchIcons()
{
    if (!m_tree) return;
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    CMutexGuard hold(UIRenderMutex());
    for (UI::wtreenode* folder : m_tree->GetNodes()) {
        const int kind = folder->GetNodeValue();
        if (kind != FeedListKind::MyChannels && kind != FeedListKind::VideoSite && kind != FeedListKind::Search)
            continue;
        for (UI::wtreenode* child : folder->GetNodes()) {
            auto* node = static_cast<UI::wrsstreenode*>(child);
            std::list<RSSData::tRSSChannel> found;
            db.GetChannels(node->GetId(), &found);
            if (!found.empty()) node->SetPrefetchStatus(found.front().can_prefetch ? 1 : 0);
        }
    }
}

// Flips the stored prefetch flag of the node's channel and shows it; the prefetch manager is woken
// so it sees the change without waiting.
bool uilogicwrsswindow::OnPrefetchClicked(UI::EventArgs& e)
{
    auto* node = dynamic_cast<UI::wrsstreenode*>(e.sender);
    if (!node) return false;
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    std::list<RSSData::tRSSChannel> found;
    db.GetChannels(node->GetId(), &found);
    if (found.empty()) return false;
    RSSData::tRSSChannel& channel = found.front();
    channel.can_prefetch = !channel.can_prefetch;
    db.UpdateChannel(channel);
    {
        CMutexGuard hold(UIRenderMutex());
        node->SetPrefetchStatus(channel.can_prefetch ? 1 : 0);
    }
    if (IPrefechManager* prefetch = m_controller.GetPrefetchManager()) prefetch->Wake();
    return true;
}

// The tip sits 4 pixels right of the status icon, level with its top.
bool uilogicwrsswindow::OnPrefetchHover(UI::EventArgs& e)
{
    if (!m_tips) return false;
    CMutexGuard hold(UIRenderMutex());
    auto* status = dynamic_cast<UI::wstatus*>(e.sender);
    auto* node = status ? dynamic_cast<UI::wrsstreenode*>(status->GetParent()) : nullptr;
    const std::u16string text = node ? PrefetchStatusText(node->GetId()) : std::u16string();
    if (text.empty()) {
        m_tips->Show(false);
        return false;
    }
    m_tips->SetText(text.c_str());
    const UI::fpoint at = status->UpdateScreenOrigin();
    m_tips->SetPos(at.x + status->GetWidth() + 4, at.y);
    m_tips->Show(true);
    return false;
}

// The tree.

void uilogicwrsswindow::OnTreeNodeClicked(UI::EventArgs& e)
{
    auto* node = dynamic_cast<UI::wrsstreenode*>(e.sender);
    if (!node) return;
    // The report comes when the node's fold ends, a while after the press.
    plat::debug_log("tree: a click on \"" + plat::utf16_to_utf8(node->GetNodeText()) + "\"");
    const UI::wrsstreenode* parent = node->GetParentNode();
    const bool channel = parent && parent != m_tree;
    if (channel) {
        // A clip in play goes on in the corner beside the channel's list,
        // also one still starting: opening the list moves it there.
        const auto id = std::uint64_t(node->GetId());
        // The 64-bit id goes in two halves: 0x100000005 posts WPARAM 5 and LPARAM 1.
        m_controller.PostLogicCommand(LogicCommand::OpenChannel, WPARAM(id & 0xFFFFFFFFu), LPARAM(id >> 32));
        return;
    }
    const int kind = node->GetNodeValue();
    // Favourites and recently viewed first get StopAndClear, posted ahead of the list they open.
    if (kind == FeedListKind::Favorites || kind == FeedListKind::RecentViewed)
        m_controller.PostLogicCommand(LogicCommand::StopAndClear, 0, 0);
    m_controller.PostLogicCommand(LogicCommand::OpenList, WPARAM(kind), 0);
}

// Stores the edited text as the channel's title; the node's text is left as edited.
bool uilogicwrsswindow::OnTreeNodeRenamed(UI::EventArgs& e)
{
    auto* node = dynamic_cast<UI::wrsstreenode*>(e.sender);
    const UI::wtext* field = node ? node->GetTextWidget() : nullptr;
    if (!field) return false;
    CRSSDBMgr::Instance().SetChannelTitle(node->GetId(), plat::utf16_to_utf8(field->GetText()));
    return false;
}

// The network state.

void uilogicwrsswindow::NetworkLoop()
{
    using namespace std::chrono_literals;
    while (!m_stop) {
        m_online = m_network_test();
        for (int i = 0; i < 50 && !m_stop; ++i) std::this_thread::sleep_for(100ms);
    }
}

// The downloader hears the state on every tick; the rest runs only when it changed.
void uilogicwrsswindow::OnTimer()
{
    const bool online = m_online;
    if (IOstrel* downloader = m_controller.GetDownloader()) downloader->SetOnline(online);
    if (m_last_online == online) return;
    m_last_online = online;
    plat::debug_log(online ? "feed window: the network is up" : "feed window: the network is down");
    {
        CMutexGuard hold(UIRenderMutex());
        if (UI::widget* pane = UI::GetWidgetById(UI::ids::MyDownloadList); pane && pane->IsVisible()) pane->Invalidate();
        if (auto* search = dynamic_cast<wsearcheditbox*>(UI::GetWidgetById(UI::ids::SearchBox)))
            search->SetOnline(online);
    }
    const DWORD mode = m_controller.GetDisplayMode();
    const std::int64_t channel = GetChannel();
    // The channel page is read again because its offline form differs; folder lists are left as
    // they are.
    if ((mode == UI::DisplayMode::ViewFeeds || mode == UI::DisplayMode::Both) && channel >= 0)
        ShowChannelPage(channel, GetPage());
}

// Events.

void uilogicwrsswindow::SetEventForwards(IBaseEventHandler* download, IBaseEventHandler* sync)
{
    // The forwards are atomic, so the download event thread reads them while they change.
    m_forward_download = download;
    m_forward_sync = sync;
}

// On the download manager's event thread: nothing may leave it, or the
// process ends (an exception leaving a thread terminates it).
LONG uilogicwrsswindow::OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR extra) noexcept
try {
    for (IBaseEventHandler* forward : {m_forward_download.load(), m_forward_sync.load()})
        if (forward) forward->OnEvent(sender, code, value, extra);
    if (code == EVT_KEEP_AWAKE) {
        PostMessageW(UI::uiMgr::Instance().GetHwnd(), WM_KEEP_AWAKE, WPARAM(value), LPARAM(extra));
    } else if (code == EVT_DOWNLOAD_STATE && value == DownloadFinished && sender) {
        // For this event the sender is the task's info.
        MarkDownloaded(*static_cast<const DownloadTaskInfo*>(sender));
    }
    return 0;
} catch (const std::exception& e) {
    plat::debug_log(std::string("feed window: a download event left unmarked: ") + e.what());
    return 0;
}

// Each stored item with the task's media URL (its key) gets the mark and is written back.
void uilogicwrsswindow::MarkDownloaded(const DownloadTaskInfo& task)
{
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    std::list<RSSData::tRSSItem> items;
    // Without a database (it could not be opened) only the search result is marked.
    if (m_controller.DatabaseOpen())
        db.GetItemByMediaUrl(task.key, &items);
    std::list<RSSData::tRSSItem> marked;
    if (!items.empty()) {
        for (RSSData::tRSSItem& item : items) {
            item.set_status(quality_mark(task, item.status()));
            db.UpdateItem(item);
            marked.push_back(item);
        }
    }
    {
        // The search folder's copies (stored search hits among them) show the mark too.
        std::scoped_lock hold(m_view_lock);
        for (RSSData::tRSSItem& item : m_search_items)
            if (item.original_media_url == task.key) {
                item.set_status(quality_mark(task, item.status()));
                marked.push_back(item);
            }
    }
    RefreshMarkedRows(task, marked);
}

// Download rows match by item id; feed rows match by media URL and are marked from their own
// status, so rows of unstored hits change too.
void uilogicwrsswindow::RefreshMarkedRows(const DownloadTaskInfo& task, const std::list<RSSData::tRSSItem>& marked)
{
    CMutexGuard hold(UIRenderMutex());
    if (auto* pane = dynamic_cast<UI::wdownloadlist*>(UI::GetWidgetById(UI::ids::MyDownloadList))) {
        for (int i = 0; i < pane->GetRowCount(); ++i) {
            auto* row = dynamic_cast<UI::wdownloadlistitem*>(pane->GetRow(i));
            if (!row) continue;
            for (const RSSData::tRSSItem& item : marked)
                if (row->Row().id == item.id) row->SetQualityMark(item.status());
        }
        pane->Invalidate();
    }
    if (!m_list) return;
    for (int i = 0; i < m_list->GetItemCount(); ++i) {
        UI::wrsslistitem* row = m_list->GetItem(i);
        if (!row || row->GetItem().original_media_url != task.key) continue;
        RSSData::tRSSItem item = row->GetItem();
        item.set_status(quality_mark(task, item.status()));
        row->SetItem(item);
    }
}
