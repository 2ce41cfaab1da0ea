/*
 * Implements a feed channel whose string properties sit in its record m_value and whose items sit
 * in a list. dispatch_table numbers the properties and put_utf8 maps the same numbers onto record
 * members, so both depend on PELLOW_CHANNEL_PROPERTIES listing names in one order; GetRecord,
 * PutRecord and CopyValue move the record whole.
 */
#include "feedparser/pellow/CRSSChannel.h"

#include "feedparser/pellow/RecordCopy.h"

#include <new>

std::span<const plat::DispatchEntry<CRSSChannel>> CRSSChannel::dispatch_table()
{
    DISPID next = 0;   // braced initialisers run in order: ids follow the list
#define PELLOW_CHANNEL_ENTRY(name)                                                                                   \
    plat::dispatch_property<&CRSSChannel::get_##name, &CRSSChannel::put_##name>(u"" #name, ++next),
    // Properties take DISPIDs 1, 2, 3 and so on in list order; the four methods keep the fixed ids
    // 28 to 31.
    static const plat::DispatchEntry<CRSSChannel> table[] = {
        PELLOW_CHANNEL_PROPERTIES(PELLOW_CHANNEL_ENTRY)
        plat::dispatch_method<&CRSSChannel::AddRSSItem>(u"AddRSSItem", 28),
        plat::dispatch_method<&CRSSChannel::GetRSSItemSize>(u"GetRSSItemSize", 29),
        plat::dispatch_method<&CRSSChannel::GetRSSItem>(u"GetRSSItem", 30),
        plat::dispatch_method<&CRSSChannel::CopyValue>(u"CopyValue", 31),
    };
#undef PELLOW_CHANNEL_ENTRY
    return table;
}

HRESULT CRSSChannel::AddRSSItem(IRSSItem* rssItem) noexcept
try {
    if (!rssItem)
        return E_POINTER;
    plat::ComPtr<IRSSItemRecord> own;
    // The IRSSItemRecord probe only tells Pellow's own items from others; its reference goes when
    // own leaves scope.
    if (FAILED(rssItem->QueryInterface(IID_IRSSItemRecord, own.put_void())))
        return E_INVALIDARG;
    m_items.emplace_back(rssItem);
    return S_OK;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT CRSSChannel::GetRSSItemSize(LONG* size) noexcept
{
    if (!size)
        return E_POINTER;
    *size = static_cast<LONG>(m_items.size());
    return S_OK;
}

HRESULT CRSSChannel::GetRSSItem(LONG index, IRSSItem** rssItem) noexcept
{
    if (!rssItem)
        return E_POINTER;
    *rssItem = nullptr;
    if (index >= 0 && static_cast<std::size_t>(index) < m_items.size())
        *rssItem = plat::ComPtr<IRSSItem>(m_items[static_cast<std::size_t>(index)]).detach();
    return S_OK;
}

HRESULT CRSSChannel::CopyValue(IRSSChannel* RSSChannel) noexcept
{
    // Only this channel's record is written into the target; its item list is not copied.
    return pellow::copy_into<IRSSChannelRecord>(RSSChannel, m_value);
}

HRESULT CRSSChannel::put_utf8(DISPID id, std::string_view text) noexcept
{
#define PELLOW_CHANNEL_MEMBER_POINTER(name) &RSSData::tRSSChannel::name,
    // Built from the same macro as the dispatch table, so DISPID 3 writes members[2], the third
    // property listed.
    static constexpr std::string RSSData::tRSSChannel::* members[] = {PELLOW_CHANNEL_PROPERTIES(PELLOW_CHANNEL_MEMBER_POINTER)};
#undef PELLOW_CHANNEL_MEMBER_POINTER
    return pellow::put_member_utf8(m_value, members, id, text);
}

HRESULT CRSSChannel::GetRecord(RSSData::tRSSChannel* record) noexcept
{
    return pellow::copy_record(&m_value, record);
}

HRESULT CRSSChannel::PutRecord(const RSSData::tRSSChannel* record) noexcept
{
    return pellow::copy_record(record, &m_value);
}
