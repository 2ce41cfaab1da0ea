/*
 * Runs script texts on one Duktape heap and connects it to COM. The constructor makes the heap
 * with the runtime's clock as user data, which of() reads back from any context. It also seeds the
 * heap stash with a kept-objects table and a dispatch-names array. run() records each text as a
 * block and compiles it under the file name "block:N", so scan_error can map an error's file and
 * line back to that block before report_error hands it to the site. Named items are getters that
 * ask the site once and then replace themselves with a plain global. After close(), run,
 * add_named_item and global_dispatch return E_UNEXPECTED.
 */
#include "platform/script/ScriptRuntime.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/script/DukText.h"
#include "platform/script/ScriptObjects.h"
#include "platform/script/WebObjects.h"

#include <duktape.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace plat {

namespace {

// Keys that start with the 0xFF byte are hidden from scripts; under these two the stash holds the
// kept-objects table and the per-class dispatch-names array.
constexpr const char* kept_key = "\xFF" "kept";
constexpr const char* dispatch_names_key = "\xFF" "dispatchNames";
// The number after this prefix is the text's index in m_blocks, which scan_error reads back.
constexpr const char* block_prefix = "block:";

// JScript's numbers for the script errors it reports.
constexpr HRESULT scode_syntax = hresult(0x800A03EA);
constexpr HRESULT scode_undefined = hresult(0x800A1391);
constexpr HRESULT scode_type = hresult(0x800A01B6);
constexpr HRESULT scode_range = hresult(0x800A01C2);
// Taken for any other error name, the empty name of a thrown non-Error value included.
constexpr HRESULT scode_thrown = hresult(0x800A139E);

// Nothing can go on after a fatal engine error, so the message is logged and the process aborted;
// a null message is logged as empty.
void fatal(void*, const char* message)
{
    debug_log(std::string("script: fatal engine error: ") + (message ? message : ""));
    std::abort();
}

// An undefined property reads as an empty string; the stack is left as it was.
std::string string_prop(duk_context* ctx, int index, const char* key)
{
    duk_get_prop_string(ctx, index, key);
    std::string value = duk_is_undefined(ctx, -1) ? std::string() : get_utf8(ctx, -1);
    duk_pop(ctx);
    return value;
}

HRESULT scode_of(const std::string& name)
{
    if (name == "SyntaxError") return scode_syntax;
    if (name == "ReferenceError") return scode_undefined;
    if (name == "TypeError") return scode_type;
    if (name == "RangeError") return scode_range;
    return scode_thrown;
}

std::u16string line_of(std::u16string_view text, ULONG line)
{
    std::size_t start = 0;
    for (ULONG i = 0; i < line; ++i) {
        std::size_t next = text.find(u'\n', start);
        if (next == std::u16string_view::npos)
            return {};
        start = next + 1;
    }
    std::size_t end = text.find(u'\n', start);
    std::u16string_view found = text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
    if (!found.empty() && found.back() == u'\r')
        found.remove_suffix(1);
    return std::u16string(found);
}

// Getter of a named item: asks the site once, then keeps the object as a plain global.
CallOutcome named_item_body(duk_context* ctx)
{
    // The hidden name on the function itself, set by add_named_item, says which item this getter
    // serves.
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, "\xFF" "name");
    const std::u16string name = get_utf16(ctx, -1);
    duk_pop_2(ctx);
    ScriptRuntime& runtime = ScriptRuntime::of(ctx);
    ComPtr<IUnknown> item;
    // Without a site the lookup fails with E_UNEXPECTED; when the site succeeds but gives no
    // IDispatch, the failure is E_NOINTERFACE.
    HRESULT hr = runtime.site() ? runtime.site()->GetItemInfo(name.c_str(), SCRIPTINFO_IUNKNOWN, item.put(), nullptr)
                                : E_UNEXPECTED;
    ComPtr<IDispatch> dispatch = SUCCEEDED(hr) ? item.as<IDispatch>() : ComPtr<IDispatch>();
    if (!dispatch) {
        std::string message = utf16_to_utf8(name);
        message.insert(message.begin(), '\'');
        message += "' is undefined";
        return CallOutcome::fail(FAILED(hr) ? hr : E_NOINTERFACE, message);
    }
    duk_push_global_object(ctx);
    push_utf16(ctx, name);
    push_dispatch_proxy(ctx, dispatch.get());
    // The getter replaces itself with a writable data property holding the proxy, so later reads
    // never reach the site again; FORCE overrides the getter's attributes.
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE |
                              DUK_DEFPROP_FORCE);
    push_utf16(ctx, name);
    duk_get_prop(ctx, -2);
    // Drops the global object so only the value read back is left for the single return value.
    duk_remove(ctx, -2);
    return {1};
}

duk_ret_t named_item_getter(duk_context* ctx) { return finish_call(ctx, named_item_body(ctx)); }

}


std::shared_ptr<ScriptRuntime> ScriptRuntime::create()
{
    // The constructor is private, so make_shared cannot reach it; shared ownership is what
    // shared_from_this in global_dispatch and to_variant needs.
    return std::shared_ptr<ScriptRuntime>(new ScriptRuntime());
}

ScriptRuntime::ScriptRuntime()
{
    // Null allocation functions select Duktape's defaults; &m_clock becomes the user data that
    // of() reads.
    m_ctx = duk_create_heap(nullptr, nullptr, nullptr, &m_clock, fatal);
    if (!m_ctx)
        throw std::bad_alloc();
    // The kept table is an object indexed by keep_object's keys; the names array is indexed by
    // push_dispatch_names' class numbers.
    duk_push_heap_stash(m_ctx);
    duk_push_object(m_ctx);
    duk_put_prop_string(m_ctx, -2, kept_key);
    duk_push_array(m_ctx);
    duk_put_prop_string(m_ctx, -2, dispatch_names_key);
    duk_pop(m_ctx);
    install_web_objects(m_ctx);
}

ScriptRuntime::~ScriptRuntime() { close(); }

ScriptRuntime& ScriptRuntime::of(duk_context* ctx)
{
    // The heap's user data is the runtime's clock, which names its runtime:
    // no lookup in the stash, for a call every native function of the heap makes.
    duk_memory_functions functions{};
    duk_get_memory_functions(ctx, &functions);
    // Relies on m_clock's context being this runtime, as its initializer in the class sets it.
    return *static_cast<ScriptRuntime*>(static_cast<ScriptClock*>(functions.udata)->context);
}

void ScriptRuntime::close()
{
    m_site.reset();
    // Finalizers run in the destruction and release the COM objects the
    // scripts held; the runtime already counts as closed while they run.
    if (duk_context* ctx = std::exchange(m_ctx, nullptr))
        duk_destroy_heap(ctx);
    // close() may run twice, as the destructor calls it: the exchange leaves no heap to destroy
    // the second time.
    m_blocks.clear();
    m_class_factories.clear();
}

bool ScriptRuntime::timed_out() const
{
    // Outside any entry, or with a zero limit, the clock never stops a script.
    return m_entries > 0 && m_run_limit.count() > 0 && std::chrono::steady_clock::now() >= m_deadline;
}

ScriptRuntime::Entry::Entry(ScriptRuntime& runtime) : m_runtime(runtime)
{
    // Only the outermost entry sets the deadline, so nested calls share its time: with a 500 ms
    // limit, an inner entry opened 400 ms in has 100 ms left.
    if (m_runtime.m_entries++ == 0)
        m_runtime.m_deadline = std::chrono::steady_clock::now() + m_runtime.m_run_limit;
}

ScriptRuntime::Entry::~Entry() { --m_runtime.m_entries; }

HRESULT ScriptRuntime::run(std::u16string_view text, DWORD_PTR source_context, ULONG starting_line)
{
    if (closed())
        return E_UNEXPECTED;
    const Entry entry(*this);
    // The block stays for the runtime's life even when compiling fails, so the index in the file
    // name stays valid.
    m_blocks.push_back({source_context, starting_line, std::u16string(text)});
    const std::string file = block_prefix + std::to_string(m_blocks.size() - 1);
    const int base = duk_get_top(m_ctx);
    push_utf16(m_ctx, text);
    duk_push_string(m_ctx, file.c_str());
    if (m_site)
        m_site->OnEnterScript();
    // duk_pcompile replaces the text and file name with the function or the error; a compile error
    // skips the call.
    int rc = duk_pcompile(m_ctx, 0);
    if (rc == DUK_EXEC_SUCCESS)
        rc = duk_pcall(m_ctx, 0);
    if (m_site)
        m_site->OnLeaveScript();
    // report_error reads the error at the top of the stack, so it must run before the stack is cut
    // back to base.
    HRESULT hr = rc == DUK_EXEC_SUCCESS ? S_OK : report_error();
    duk_set_top(m_ctx, base);
    return hr;
}

HRESULT ScriptRuntime::add_named_item(std::u16string_view name)
{
    if (closed())
        return E_UNEXPECTED;
    duk_push_global_object(m_ctx);
    push_utf16(m_ctx, name);
    duk_push_c_function(m_ctx, named_item_getter, 0);
    push_utf16(m_ctx, name);
    duk_put_prop_string(m_ctx, -2, "\xFF" "name");
    // Configurable, so the getter can later replace the property with the item itself.
    duk_def_prop(m_ctx, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE);
    duk_pop(m_ctx);
    return S_OK;
}

HRESULT ScriptRuntime::global_dispatch(IDispatch** out)
{
    if (closed())
        return E_UNEXPECTED;
    duk_push_global_object(m_ctx);
    *out = create_object_dispatch(shared_from_this(), -1);
    duk_pop(m_ctx);
    return S_OK;
}

DISPID ScriptRuntime::dispid_of(std::u16string_view name)
{
    std::u16string key(name);
    auto found = m_dispids.find(key);
    if (found != m_dispids.end())
        return found->second;
    m_names.push_back(key);
    // Ids start at 1 and follow first use: the first three distinct names get 1, 2 and 3, and
    // name_of(2) returns the second.
    const auto id = static_cast<DISPID>(m_names.size());
    m_dispids.emplace(std::move(key), id);
    return id;
}

const std::u16string* ScriptRuntime::name_of(DISPID id) const
{
    // Zero, negative ids and ids never issued give null.
    if (id < 1 || static_cast<std::size_t>(id) > m_names.size())
        return nullptr;
    return &m_names[static_cast<std::size_t>(id) - 1];
}

void ScriptRuntime::push_variant(const VARIANT& value)
{
    switch (value.vt) {
    // Only these three by-reference types are followed; any other falls through to undefined.
    case VT_BYREF | VT_VARIANT: push_variant(*value.pvarVal); return;
    case VT_BYREF | VT_BSTR: push_utf16(m_ctx, {*value.pbstrVal ? *value.pbstrVal : u"", SysStringLen(*value.pbstrVal)}); return;
    case VT_BYREF | VT_I4: duk_push_int(m_ctx, *value.plVal); return;
    case VT_NULL: duk_push_null(m_ctx); return;
    case VT_I2: duk_push_int(m_ctx, value.iVal); return;
    case VT_I4: duk_push_int(m_ctx, value.lVal); return;
    // push_uint keeps values above INT_MAX positive.
    case VT_UI4: duk_push_uint(m_ctx, value.ulVal); return;
    case VT_R8: duk_push_number(m_ctx, value.dblVal); return;
    case VT_BOOL: duk_push_boolean(m_ctx, value.boolVal != VARIANT_FALSE); return;
    case VT_BSTR: push_utf16(m_ctx, {value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal)}); return;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        ComPtr<IDispatch> dispatch;
        if (value.punkVal)
            value.punkVal->QueryInterface(IID_IDispatch, dispatch.put_void());
        // A VT_DISPATCH or VT_UNKNOWN that answers no IDispatch becomes null. Otherwise
        // push_own_object is tried first, and a proxy is pushed only when it returns false.
        if (!dispatch)
            duk_push_null(m_ctx);
        else if (!push_own_object(*this, dispatch.get()))
            push_dispatch_proxy(m_ctx, dispatch.get());
        return;
    }
    default: duk_push_undefined(m_ctx); return;
    }
}

HRESULT ScriptRuntime::to_variant(int index, VARIANT* out)
{
    // Initialized first, so each path leaves a valid VARIANT, VT_EMPTY when nothing is set.
    VariantInit(out);
    switch (duk_get_type(m_ctx, index)) {
    case DUK_TYPE_NULL: out->vt = VT_NULL; return S_OK;
    case DUK_TYPE_BOOLEAN:
        out->vt = VT_BOOL;
        out->boolVal = duk_get_boolean(m_ctx, index) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case DUK_TYPE_NUMBER: {
        double n = duk_get_number(m_ctx, index);
        // 3.0 gives VT_I4 3; 3.5, 2147483648 and infinity give VT_R8; NaN fails n == trunc(n) and
        // goes to VT_R8.
        if (n == std::trunc(n) && n >= -2147483648.0 && n <= 2147483647.0) {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(n);
        } else {
            out->vt = VT_R8;
            out->dblVal = n;
        }
        return S_OK;
    }
    case DUK_TYPE_STRING: {
        std::u16string text = get_utf16(m_ctx, index);
        out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        out->vt = out->bstrVal ? VT_BSTR : VT_EMPTY;
        return out->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    case DUK_TYPE_OBJECT:
        out->vt = VT_DISPATCH;
        // An object proxying a COM dispatch gives that dispatch back with a new reference; any
        // other script object is wrapped.
        if (IDispatch* dispatch = proxied_dispatch(m_ctx, index)) {
            dispatch->AddRef();
            out->pdispVal = dispatch;
        } else {
            out->pdispVal = create_object_dispatch(shared_from_this(), index);
        }
        return S_OK;
    default: return S_OK;   // undefined and what has no VARIANT form stay VT_EMPTY
    }
}

void ScriptRuntime::scan_error(int index, ScriptErrorInfo& error)
{
    EXCEPINFO& info = error.info;
    std::string name, description, file;
    int line_number = 0;
    HRESULT number = 0;
    if (duk_is_error(m_ctx, index)) {
        name = string_prop(m_ctx, index, "name");
        description = string_prop(m_ctx, index, "message");
        file = string_prop(m_ctx, index, "fileName");
        duk_get_prop_string(m_ctx, index, "lineNumber");
        line_number = duk_get_int_default(m_ctx, -1, 0);
        duk_pop(m_ctx);
        // A numeric number property overrides the scode from the name; going through int64 keeps
        // the bit pattern of a value above INT32_MAX as a negative HRESULT.
        if (duk_get_prop_string(m_ctx, index, "number") && duk_is_number(m_ctx, -1))
            number = static_cast<HRESULT>(static_cast<std::int64_t>(duk_get_number(m_ctx, -1)));
        duk_pop(m_ctx);
    } else {
        // A thrown non-Error value becomes the description as a string, with an empty name.
        description = get_utf8(m_ctx, index);
    }
    info.scode = number != 0 ? number : scode_of(name);
    info.bstrSource = Bstr::from_utf8(name == "SyntaxError" ? "JScript compilation error" : "JScript runtime error").detach();
    info.bstrDescription = Bstr::from_utf8(description).detach();
    // A position is given only for an error in a block's file with a positive line, as Duktape's
    // lines start at 1.
    if (file.rfind(block_prefix, 0) == 0 && line_number > 0) {
        const std::size_t block = std::strtoul(file.c_str() + std::char_traits<char>::length(block_prefix), nullptr, 10);
        if (block < m_blocks.size()) {
            const Block& b = m_blocks[block];
            error.source_context = b.source_context;
            error.line = (b.starting_line > 0 ? b.starting_line - 1 : 0) + static_cast<ULONG>(line_number - 1);
            error.line_text = line_of(b.text, static_cast<ULONG>(line_number - 1));
            error.has_position = true;
        }
    }
}

HRESULT ScriptRuntime::report_error()
{
    ScriptErrorInfo error;
    scan_error(-1, error);
    // Copied before error is moved into the report.
    const std::string description = bstr_to_utf8(error.info.bstrDescription);
    auto report = ComPtr<IActiveScriptError>::adopt(create_script_error(std::move(error)));
    if (m_site)
        m_site->OnScriptError(report.get());
    else
        debug_log("script: error without a site: " + description);
    return SCRIPT_E_REPORTED;
}

void ScriptRuntime::push_dispatch_names(const void* dispatch_class)
{
    duk_push_heap_stash(m_ctx);
    duk_get_prop_string(m_ctx, -1, dispatch_names_key);
    // A new class gets the map's size before insertion, so indexes run 0, 1, 2 without gaps in the
    // stash array.
    const auto [found, added] =
        m_dispatch_names.try_emplace(dispatch_class, static_cast<unsigned>(m_dispatch_names.size()));
    if (added) {
        // No prototype: a name such as "__proto__" is a plain key here.
        duk_push_bare_object(m_ctx);
        // A bare object, so a name such as "__proto__" is an ordinary key.
        duk_put_prop_index(m_ctx, -2, found->second);
    }
    duk_get_prop_index(m_ctx, -1, found->second);
    duk_remove(m_ctx, -2);
    duk_remove(m_ctx, -2);
}

int ScriptRuntime::keep_object(int index)
{
    const int key = m_next_key++;
    // The duplicate goes into the stash, leaving the caller's value in place; it is not collected
    // while it is kept.
    duk_dup(m_ctx, index);
    duk_push_heap_stash(m_ctx);
    duk_get_prop_string(m_ctx, -1, kept_key);
    duk_dup(m_ctx, -3);
    duk_put_prop_index(m_ctx, -2, static_cast<duk_uarridx_t>(key));
    duk_pop_3(m_ctx);
    return key;
}

void ScriptRuntime::push_kept(int key)
{
    duk_push_heap_stash(m_ctx);
    duk_get_prop_string(m_ctx, -1, kept_key);
    // A key never kept, or already dropped, pushes undefined.
    duk_get_prop_index(m_ctx, -1, static_cast<duk_uarridx_t>(key));
    duk_remove(m_ctx, -2);
    duk_remove(m_ctx, -2);
}

void ScriptRuntime::drop_kept(int key)
{
    duk_push_heap_stash(m_ctx);
    duk_get_prop_string(m_ctx, -1, kept_key);
    // After this the object can be collected once no script refers to it.
    duk_del_prop_index(m_ctx, -1, static_cast<duk_uarridx_t>(key));
    duk_pop_2(m_ctx);
}

}
