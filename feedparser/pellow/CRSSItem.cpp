/*
 * Implements a feed item whose string properties sit in its record m_value, reached one by one by
 * dispatch id or whole through GetRecord, PutRecord and CopyValue.
 */
#include "feedparser/pellow/CRSSItem.h"

#include "feedparser/pellow/RecordCopy.h"

#include "platform/com/ComPtr.h"

#include <new>

std::span<const plat::DispatchEntry<CRSSItem>> CRSSItem::dispatch_table()
{
    DISPID next = 0;   // braced initialisers run in order: ids follow the list
#define PELLOW_ITEM_ENTRY(name) plat::dispatch_property<&CRSSItem::get_##name, &CRSSItem::put_##name>(u"" #name, ++next),
    // Properties are numbered from 1 in PELLOW_ITEM_PROPERTIES order; CopyValue keeps the fixed id
    // 65.
    static const plat::DispatchEntry<CRSSItem> table[] = {
        PELLOW_ITEM_PROPERTIES(PELLOW_ITEM_ENTRY)
        plat::dispatch_method<&CRSSItem::CopyValue>(u"CopyValue", 65),
    };
#undef PELLOW_ITEM_ENTRY
    return table;
}

HRESULT CRSSItem::CopyValue(IRSSItem* rssItem) noexcept
{
    return pellow::copy_into<IRSSItemRecord>(rssItem, m_value);
}

HRESULT CRSSItem::put_utf8(DISPID id, std::string_view text) noexcept
{
#define PELLOW_ITEM_MEMBER_POINTER(name) &RSSData::tRSSItem::name,
    // Same order as the dispatch table, so id n writes members[n - 1]; an id outside 1 to the
    // count answers DISP_E_MEMBERNOTFOUND.
    static constexpr std::string RSSData::tRSSItem::* members[] = {PELLOW_ITEM_PROPERTIES(PELLOW_ITEM_MEMBER_POINTER)};
#undef PELLOW_ITEM_MEMBER_POINTER
    return pellow::put_member_utf8(m_value, members, id, text);
}

HRESULT CRSSItem::GetRecord(RSSData::tRSSItem* record) noexcept
{
    return pellow::copy_record(&m_value, record);
}

HRESULT CRSSItem::PutRecord(const RSSData::tRSSItem* record) noexcept
{
    return pellow::copy_record(record, &m_value);
}
