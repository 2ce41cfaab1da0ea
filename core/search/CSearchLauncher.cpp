/*
 * Runs each keyword search on a thread of its own and hands the result to the logic thread as a
 * posted message. StartSearch URL-encodes the keyword into a heap request, adds a Search entry to
 * m_searches and starts a thread on search, which runs SearchRSS inside its own COM apartment. It
 * then posts the request to the logic thread, which takes ownership of it. m_lock guards the list,
 * each entry's thread_id and finished, and m_closing. The destructor and reap_finished take
 * entries out of the list under the lock and join their threads after releasing it.
 */
#include "core/search/CSearchLauncher.h"

#include "components/common/libutil/TextEncoders.h"
#include "platform/base/Bstr.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Time.h"
#include "platform/com/Com.h"
#include "platform/sync/MessageQueue.h"

namespace {

// The item count asked of the parser for one search.
constexpr ULONG items_per_search = 50;

// Called with a message that could not be delivered: wParam holds the SearchRequest that search
// released, so this delete frees it.
void drop_request(const MSG& message)
{
    delete reinterpret_cast<SearchRequest*>(message.wParam);
}

}

CSearchLauncher::CSearchLauncher(DWORD logic_thread_id) : m_logic_thread(logic_thread_id) {}

// Only threads that have recorded an id and are still running are cancelled. A thread still at 0
// sees m_closing when it records its id and cancels itself. The joins run after the lock is
// released because every thread takes m_lock as its last step, so joining while holding it would
// deadlock.
CSearchLauncher::~CSearchLauncher()
{
    std::list<Search> searches;
    {
        std::scoped_lock hold(m_lock);
        m_closing = true;
        for (const auto& s : m_searches)
            if (s.thread_id != 0 && !s.finished)
                CoCancelCall(s.thread_id, 0);
        searches.swap(m_searches);
    }
    for (auto& s : searches)
        s.thread.join();
}

// Finished entries are reaped first, so the list holds only running searches plus this one. The
// keyword goes UTF-16 to UTF-8, then URL-encoded.
void CSearchLauncher::StartSearch(const std::u16string& keyword, const std::string& site_name)
{
    reap_finished();
    auto request = std::make_unique<SearchRequest>();
    request->launcher = this;
    std::string utf8;
    LibUtil::WideToUtf8(keyword.c_str(), utf8);
    LibUtil::UrlEncode(utf8, request->keyword);
    request->site_name = site_name;
    // The lock stays held while the thread object is assigned, so the thread cannot mark the slot
    // finished, and reap_finished cannot splice and join it, before slot.thread is set.
    std::scoped_lock hold(m_lock);
    Search& slot = m_searches.emplace_back();
    slot.thread = std::thread(
        [this, slot = &slot, request = std::move(request)]() mutable noexcept { search(slot, std::move(request)); });
}

void CSearchLauncher::reap_finished()
{
    std::list<Search> done;
    {
        std::scoped_lock hold(m_lock);
        for (auto it = m_searches.begin(); it != m_searches.end();) {
            // Taken before the splice, which unlinks it from m_searches.
            auto next = std::next(it);
            // splice relinks the node without copying it, so the Search pointer the thread holds
            // stays valid until the join.
            if (it->finished)
                done.splice(done.end(), m_searches, it);
            it = next;
        }
    }
    for (auto& s : done)
        s.thread.join();
}

// slot stays where it is until this thread is joined: the list only moves whole nodes.
void CSearchLauncher::search(Search* slot, std::unique_ptr<SearchRequest> request) noexcept
{
    const HRESULT com = CoInitialize(nullptr);
    // Lets the CoCancelCall made by the destructor, or below, abort this thread's blocking parser
    // call.
    CoEnableCallCancellation(nullptr);
    {
        std::scoped_lock hold(m_lock);
        // Recorded under the lock, so the destructor either sees this id and cancels, or sees 0
        // and leaves it to this thread, which then finds m_closing set.
        slot->thread_id = GetCurrentThreadId();
        // The launcher is going away already: the search fails at once.
        if (m_closing)
            CoCancelCall(slot->thread_id, 0);
    }
    try {
        if (!SearchRSS(request->keyword, request->site_name, request->items, &request->channel)) {
            // The parser's own lines above say why (the site's answer, a transfer that failed).
            plat::debug_log("search: \"" + request->keyword + "\" failed: the site could not be searched");
            // A failed or throwing search drops partial items and the channel, so the logic thread
            // gets an empty result rather than part of one.
            request->items.clear();
            request->channel.reset();
        }
    } catch (const std::exception& e) {
        plat::debug_log(std::string("search: ") + e.what());
        request->items.clear();
        request->channel.reset();
    }
    if (request->items.empty())
        plat::debug_log("search: \"" + request->keyword + "\" found nothing");
    // A logic thread that has ended refuses at once; the drop then frees the request.
    if (!plat::post_thread_message(m_logic_thread, WM_USER + ResultCommand,
                                   reinterpret_cast<WPARAM>(request.release()), 0, &drop_request))
        plat::debug_log("search: the logic thread has ended; result dropped");
    CoDisableCallCancellation(nullptr);
    if (SUCCEEDED(com))
        CoUninitialize();
    // Set last, after COM is torn down, so a join made after reaping waits only for the thread to
    // return.
    std::scoped_lock hold(m_lock);
    slot->finished = true;
}

// Returns false if the parser cannot be created, if the search fails, or if it yields no channel.
// Items that cannot be read as a record are skipped. The channel is handed out only when the
// caller asks for it.
bool CSearchLauncher::SearchRSS(const std::string& keyword, const std::string& site_name,
                                std::list<RSSData::tRSSItem>& items, plat::ComPtr<IRSSChannel>* channel)
{
    plat::ComPtr<IRSSParser> parser;
    if (FAILED(CoCreateInstance(CLSID_RSSParser, nullptr, CLSCTX_ALL, IRSSParser::iid, parser.put_void())))
        return false;
    const plat::Bstr word = plat::Bstr::from_utf8(keyword), site = plat::Bstr::from_utf8(site_name);
    plat::ComPtr<IRSSChannel> result;
    if (FAILED(parser->RSSSearch(word.get(), site.get(), items_per_search, result.put())) || !result)
        return false;
    if (channel)
        *channel = result;
    LONG count = 0;
    // If the size cannot be read, count stays 0 and the call returns true with no items.
    result->GetRSSItemSize(&count);
    const auto now = static_cast<std::int64_t>(plat::filetime_now());
    for (LONG index = 0; index < count; ++index) {
        plat::ComPtr<IRSSItem> parsed;
        RSSData::tRSSItem item;
        auto record = SUCCEEDED(result->GetRSSItem(index, parsed.put())) ? parsed.as<IRSSItemRecord>()
                                                                         : plat::ComPtr<IRSSItemRecord>();
        if (!record || FAILED(record->GetRecord(&item)))
            continue;
        // Each kept item is reset as new and unfiled: id 0, no channel or folder (-1), created and
        // modified at one shared time.
        item.id = 0;
        item.type = 3;
        item.mark_delete = false;
        item.set_status(0);
        item.reference_id = 0;
        item.channel_id = -1;
        item.folder_id = -1;
        // For example, an item with an empty media URL gets its link as the original media URL.
        item.original_media_url = !item.media_content_url.empty() ? item.media_content_url : item.link;
        item.modify_time = item.create_time = now;
        items.push_back(std::move(item));
    }
    return true;
}
