#pragma once
// Whole-record copies between Pellow's feed objects and their callers.

#include "platform/automation/Dispatch.h"
#include "platform/base/HResult.h"
#include "platform/com/ComPtr.h"

#include <new>
#include <string>
#include <string_view>

namespace pellow {

template <class Record>
HRESULT copy_record(const Record* from, Record* to) noexcept
try {
    if (!from || !to)
        return E_POINTER;
    if (from != to)
        *to = *from;
    return S_OK;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

// IUtf8TextProperties::put_utf8 for a record whose text members are listed in
// DISPID order from 1 (the order of the dispatch table).
template <class Record, std::size_t N>
HRESULT put_member_utf8(Record& record, std::string Record::* const (&members)[N], DISPID id,
                        std::string_view text) noexcept
try {
    if (id < 1 || static_cast<std::size_t>(id) > N)
        return DISP_E_MEMBERNOTFOUND;
    (record.*members[id - 1]).assign(text);
    return S_OK;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

// CopyValue: writes the record into target's record, when target is one of
// Pellow's objects (answers RecordInterface). Null is E_FAIL, a stranger E_INVALIDARG.
template <class RecordInterface, class Target, class Record>
HRESULT copy_into(Target* target, const Record& record) noexcept
{
    if (!target)
        return E_FAIL;
    plat::ComPtr<RecordInterface> own;
    if (FAILED(target->QueryInterface(RecordInterface::iid, own.put_void())))
        return E_INVALIDARG;
    return own->PutRecord(&record);
}

}
