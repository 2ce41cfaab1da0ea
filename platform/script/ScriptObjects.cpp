/*
 * Bridges Duktape values and COM IDispatch in both directions. A COM object enters the script as a
 * Proxy whose plain target holds the raw IDispatch pointer under hidden keys, along with the
 * per-class name cache and UTF-8 text interface when the object has them. One shared handler's
 * get, set and has traps turn property access into GetIDsOfNames and Invoke, and the target's
 * finalizer releases the pointer. A script object leaves as ScriptObjectDispatch, which finds it
 * through a key kept in the runtime and does every lookup, read, write and call inside a protected
 * Duktape call. Trap bodies return a CallOutcome so that errors are thrown only after their C++
 * objects are gone.
 */
#include "platform/script/ScriptObjects.h"

#include "platform/automation/DispatchTable.h"
#include "platform/base/Utf.h"
#include "platform/com/ComObject.h"
#include "platform/script/DukText.h"
#include "platform/script/ScriptRuntime.h"

#include <duktape.h>

#include <cstdio>
#include <vector>

namespace plat {

namespace {

// Hidden keys as arrays, read through Duktape's cache of literals: the traps
// read them for every property a script reads or writes on a COM object.
constexpr char dispatch_key[] = "\xFF" "dispatch";
constexpr char handler_key[] = "\xFF" "dispatchHandler";
constexpr char names_key[] = "\xFF" "names";   // on a proxy's target: its class's names (IFixedDispatchNames)
constexpr char utf8_key[] = "\xFF" "utf8";     // on a proxy's target: its IUtf8TextProperties, when it has one

// Returns whether the property exists, but always leaves a value on the stack (undefined when
// absent), so every caller must pop it on both paths.
template <std::size_t N>
bool get_hidden(duk_context* ctx, int index, const char (&key)[N])
{
    // N - 1 drops the array's terminating NUL from the key length.
    return duk_get_prop_literal_raw(ctx, index, key, N - 1);
}

template <std::size_t N>
void put_hidden(duk_context* ctx, int index, const char (&key)[N])
{
    duk_put_prop_literal_raw(ctx, index, key, N - 1);
}

inline constexpr IID IID_IScriptOwnObject = make_guid("{3C1A4F7E-2B6D-4E55-9A0C-7E2D51B8F613}");

// Answered by the IDispatch over a script object, so that the object goes back
// into its own script as itself rather than as a proxy of a proxy.
struct IScriptOwnObject : IUnknown {
    static constexpr const IID& iid = IID_IScriptOwnObject;
    virtual ScriptRuntime* runtime() = 0;
    // The key under which the runtime keeps the script object; push_kept takes it back to the
    // object.
    virtual int key() = 0;

protected:
    // Protected and non-virtual: the object is destroyed only through IUnknown::Release.
    ~IScriptOwnObject() = default;
};

// No reference is added. The result is null when the key is absent or when release_target has
// already cleared it.
IDispatch* dispatch_of_target(duk_context* ctx, int index)
{
    get_hidden(ctx, index, dispatch_key);
    auto* d = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return d;
}

// The string is taken by value because GetIDsOfNames wants a writable LPOLESTR, which the copy's
// data() provides.
bool resolve(IDispatch* dispatch, std::u16string name, DISPID& id)
{
    LPOLESTR names[] = {name.data()};
    return SUCCEEDED(dispatch->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
}

// The DISPID of the member named by the string at key_index, for the proxy
// target at index 0. An object of a class with fixed names is asked once per
// name for its whole class; any other object is asked every time, as its
// names may come and go.
bool member_id(duk_context* ctx, IDispatch* dispatch, int key_index, DISPID& id)
{
    // With or without a cache, the looked-up value is on top here and each path pops it before
    // returning.
    if (!get_hidden(ctx, 0, names_key)) {
        duk_pop(ctx);
        return resolve(dispatch, get_utf16(ctx, key_index), id);
    }
    duk_dup(ctx, key_index);
    const bool known = duk_get_prop(ctx, -2);
    // Stack here: [cache, id or undefined]. The id is popped right away; the cache stays until the
    // end.
    id = known ? duk_get_int(ctx, -1) : DISPID_UNKNOWN;
    duk_pop(ctx);
    if (!known) {
        // Failed names are not cached, so an unknown name asks COM again on every access.
        if (!resolve(dispatch, get_utf16(ctx, key_index), id)) {
            duk_pop(ctx);
            return false;
        }
        // Stack [cache, key, id]: stores the id in the class-wide cache, so later proxies of the
        // same class find it without asking COM.
        duk_dup(ctx, key_index);
        duk_push_int(ctx, id);
        duk_put_prop(ctx, -3);
    }
    duk_pop(ctx);
    return true;
}

// Symbols are excluded: they name no COM member, and get_utf16 would have to coerce them.
bool is_name(duk_context* ctx, int index) { return duk_is_string(ctx, index) && !duk_is_symbol(ctx, index); }

std::string describe(const char* what, HRESULT hr)
{
    char code[16];
    // The HRESULT's bits as eight hex digits, followed by the system text for it when there is
    // any.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    std::string text = hresult_message(hr);
    return std::string(what) + " (" + code + (text.empty() ? "" : " " + text) + ")";
}

// A call of a member that is a method: obj.Name(args).
CallOutcome call_method_body(duk_context* ctx)
{
    // Taken before anything is pushed, so indexes 0 to count-1 are exactly the script's arguments.
    const int count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, "\xFF" "target");
    // The target and DISPID were stored on this function by get_body. The dispatch is null once
    // the target's finalizer has run.
    IDispatch* dispatch = dispatch_of_target(ctx, -1);
    duk_get_prop_string(ctx, -2, "\xFF" "id");
    const DISPID id = duk_get_int(ctx, -1);
    // Pops the function, the target and the id, leaving only the arguments.
    duk_pop_3(ctx);
    if (!dispatch)
        return CallOutcome::fail(E_UNEXPECTED, "the object is gone");

    ScriptRuntime& runtime = ScriptRuntime::of(ctx);
    std::vector<VARIANT> args(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Reversed because DISPPARAMS lists positional arguments from last to first. With three
        // arguments, script argument 0 goes to args[2] and argument 2 to args[0].
        VARIANT& slot = args[static_cast<std::size_t>(count - 1 - i)];
        VariantInit(&slot);
        runtime.to_variant(i, &slot);
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(count), 0};
    Variant result;
    HRESULT hr = dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.get(),
                                  nullptr, nullptr);
    // Cleared before hr is checked, so the converted arguments are freed on failure too.
    for (VARIANT& v : args)
        VariantClear(&v);
    if (FAILED(hr))
        return CallOutcome::fail(hr, describe("The method failed", hr));
    runtime.push_variant(*result.get());
    return {1};
}

duk_ret_t call_method(duk_context* ctx) { return finish_call(ctx, call_method_body(ctx)); }

// get trap (target, key, receiver)
CallOutcome get_body(duk_context* ctx)
{
    // Trap arguments are (target, key, receiver). Index 0 is the plain target, not the proxy, so
    // the hidden keys are read directly.
    IDispatch* dispatch = dispatch_of_target(ctx, 0);
    DISPID id = 0;
    // Symbols, unknown names and released objects read as undefined, the way an absent property
    // does, rather than throwing.
    if (!dispatch || !is_name(ctx, 1) || !member_id(ctx, dispatch, 1, id)) {
        duk_push_undefined(ctx);
        return {1};
    }
    Variant result;
    DISPPARAMS none{};
    HRESULT hr = dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result.get(),
                                  nullptr, nullptr);
    // A member that refuses a property get is taken to be a method. A fresh native function
    // carrying the target and DISPID is returned, so obj.Name(args) runs call_method. Each read
    // makes a new function, and the target it holds keeps the COM object referenced.
    if (hr == DISP_E_MEMBERNOTFOUND) {
        duk_push_c_function(ctx, call_method, DUK_VARARGS);
        duk_dup(ctx, 0);
        duk_put_prop_string(ctx, -2, "\xFF" "target");
        duk_push_int(ctx, id);
        duk_put_prop_string(ctx, -2, "\xFF" "id");
        return {1};
    }
    if (FAILED(hr))
        return CallOutcome::fail(hr, describe("The property could not be read", hr));
    ScriptRuntime::of(ctx).push_variant(*result.get());
    return {1};
}

duk_ret_t get_trap(duk_context* ctx) { return finish_call(ctx, get_body(ctx)); }

// set trap (target, key, value, receiver)
CallOutcome set_body(duk_context* ctx)
{
    IDispatch* dispatch = dispatch_of_target(ctx, 0);
    DISPID id = 0;
    // Unlike get, writing to an unknown name throws.
    if (!dispatch || !is_name(ctx, 1) || !member_id(ctx, dispatch, 1, id))
        return CallOutcome::fail(DISP_E_UNKNOWNNAME, "Object doesn't support this property or method");
    // A text goes to an object that keeps texts in UTF-8 as it is.
    if (is_name(ctx, 2) && get_hidden(ctx, 0, utf8_key)) {
        // The pointer is null once release_target has cleared it, and then the write falls through
        // to Invoke.
        auto* texts = static_cast<IUtf8TextProperties*>(duk_get_pointer(ctx, -1));
        duk_pop(ctx);
        std::string storage;
        const HRESULT hr = texts ? texts->put_utf8(id, utf8_view(ctx, 2, storage)) : DISP_E_MEMBERNOTFOUND;
        // DISP_E_MEMBERNOTFOUND means the UTF-8 path does not handle this member, so the ordinary
        // put below is tried. Any other failure is reported.
        if (FAILED(hr) && hr != DISP_E_MEMBERNOTFOUND)
            return CallOutcome::fail(hr, describe("The property could not be written", hr));
        if (SUCCEEDED(hr)) {
            duk_push_true(ctx);
            return {1};
        }
    } else {
        // Pops the utf8 value that get_hidden pushed when the value is not a string.
        duk_pop(ctx);
    }
    Variant value;
    ScriptRuntime::of(ctx).to_variant(2, value.get());
    DISPID named = DISPID_PROPERTYPUT;
    // A property put must name its single argument DISPID_PROPERTYPUT. The one VARIANT is the new
    // value.
    DISPPARAMS params{value.get(), &named, 1, 1};
    HRESULT hr = dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                                  nullptr, nullptr);
    // For an object value, retried as a by-reference put, for members that accept only
    // PROPERTYPUTREF.
    if (hr == DISP_E_MEMBERNOTFOUND && value->vt == VT_DISPATCH)
        hr = dispatch->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params, nullptr,
                              nullptr, nullptr);
    if (FAILED(hr))
        return CallOutcome::fail(hr, describe("The property could not be written", hr));
    // A trap result of true tells the Proxy the assignment succeeded. A false result would make a
    // strict-mode assignment throw a TypeError.
    duk_push_true(ctx);
    return {1};
}

duk_ret_t set_trap(duk_context* ctx) { return finish_call(ctx, set_body(ctx)); }

// Answers the in operator. It never throws, so it needs no CallOutcome, and every failure reads as
// false.
duk_ret_t has_trap(duk_context* ctx)
{
    IDispatch* dispatch = dispatch_of_target(ctx, 0);
    DISPID id = 0;
    bool found = dispatch && is_name(ctx, 1) && member_id(ctx, dispatch, 1, id);
    duk_push_boolean(ctx, found);
    return 1;
}

// The target's finalizer. Its arguments are the target and the heap-destruction flag.
duk_ret_t release_target(duk_context* ctx)
{
    if (IDispatch* d = dispatch_of_target(ctx, 0)) {
        d->Release();
        // Cleared so that a method function still holding the target, or a repeated finalizer run,
        // finds null instead of a released pointer.
        duk_push_pointer(ctx, nullptr);
        put_hidden(ctx, 0, dispatch_key);
        duk_push_pointer(ctx, nullptr);
        // The UTF-8 interface pointer held no reference of its own and is only usable while the
        // dispatch lives, so it is cleared with it.
        put_hidden(ctx, 0, utf8_key);
    }
    return 0;
}

// Pushes the single handler object that every proxy shares. It is built on first use and kept in
// the heap stash.
void push_handler(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    if (!get_hidden(ctx, -1, handler_key)) {
        duk_pop(ctx);
        duk_push_object(ctx);
        duk_push_c_function(ctx, get_trap, 3);
        duk_put_prop_string(ctx, -2, "get");
        duk_push_c_function(ctx, set_trap, 4);
        duk_put_prop_string(ctx, -2, "set");
        duk_push_c_function(ctx, has_trap, 2);
        duk_put_prop_string(ctx, -2, "has");
        // Stack [stash, handler, handler]: the copy goes into the stash, and the original stays
        // for the caller.
        duk_dup_top(ctx);
        put_hidden(ctx, -3, handler_key);
    }
    // Removes the stash, leaving only the handler on top.
    duk_remove(ctx, -2);
}

// Value stack slots a call from COM into the script needs beyond its
// arguments. A call made while the script runs native code (a script calling a
// COM object that calls back) finds only what that native call reserved.
constexpr int call_stack_slots = 16;

// An IDispatch over a script object that the runtime keeps under m_key. Each call pushes that
// object, works on it in a protected call and restores the stack top.
class ScriptObjectDispatch final : public ComObject<IDispatch, IScriptOwnObject> {
public:
    ScriptObjectDispatch(std::shared_ptr<ScriptRuntime> runtime, int key) : m_runtime(std::move(runtime)), m_key(key) {}

    HRESULT GetTypeInfoCount(UINT* count) noexcept override { return no_type_info_count(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override { return no_type_info(info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) noexcept override;

    ScriptRuntime* runtime() noexcept override { return m_runtime.get(); }
    int key() noexcept override { return m_key; }

private:
    // Released on another thread, the object stays kept until the heap goes.
    ~ScriptObjectDispatch() override
    {
        if (m_runtime->on_its_thread() && !m_runtime->closed())
            m_runtime->drop_kept(m_key);
    }

    // Shared ownership keeps the runtime object alive as long as COM holds this object, so the
    // destructor can still ask whether it is closed.
    std::shared_ptr<ScriptRuntime> m_runtime;
    int m_key;
};

// Safe-call bodies: a safe call opens no frame of its own, so its arguments
// are the topmost values, not the ones at index 0 (which, while a script runs
// native code that calls back, belong to that native call).
duk_ret_t has_value(duk_context* ctx, void*)
{
    // Stack [obj, name]: duk_has_prop consumes the name, and the boolean becomes the single
    // result.
    duk_push_boolean(ctx, duk_has_prop(ctx, -2));
    return 1;
}

HRESULT ScriptObjectDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) noexcept
try {
    if (!names || !ids || count == 0)
        return E_POINTER;
    if (!m_runtime->on_its_thread())
        return RPC_E_WRONG_THREAD;
    if (m_runtime->closed())
        return E_UNEXPECTED;
    // Held for the whole call, since the "has" lookup can run a script's Proxy trap.
    const ScriptRuntime::Entry entry(*m_runtime);   // a script's Proxy trap may run
    duk_context* ctx = m_runtime->context();
    if (!duk_check_stack(ctx, call_stack_slots))
        return E_OUTOFMEMORY;
    // Only the first name is looked up. Any further names get DISPID_UNKNOWN and make the whole
    // call answer DISP_E_UNKNOWNNAME.
    std::u16string name(names[0] ? names[0] : u"");
    const int base = duk_get_top(ctx);
    m_runtime->push_kept(m_key);
    push_utf16(ctx, name);
    // Protected: a script's Proxy may throw from its "has" trap.
    const bool found = duk_is_object(ctx, -2) && duk_safe_call(ctx, has_value, nullptr, 2, 1) == DUK_EXEC_SUCCESS &&
                       duk_get_boolean(ctx, -1);
    // Drops the object, the name and the result, whether the safe call succeeded or not.
    duk_set_top(ctx, base);
    HRESULT hr = found ? S_OK : DISP_E_UNKNOWNNAME;
    // The DISPID comes from the runtime by name rather than from the object, and Invoke maps it
    // back with name_of.
    ids[0] = found ? m_runtime->dispid_of(name) : DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

// Stack [obj, name] for a get, [obj, name, value] for a put. Each leaves what the safe call's
// result count expects.
duk_ret_t get_value(duk_context* ctx, void*) { duk_get_prop(ctx, -2); return 1; }
duk_ret_t put_value(duk_context* ctx, void*) { duk_put_prop(ctx, -3); return 0; }

HRESULT ScriptObjectDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) noexcept
try {
    if (!m_runtime->on_its_thread())
        return RPC_E_WRONG_THREAD;
    if (m_runtime->closed())
        return E_UNEXPECTED;
    const ScriptRuntime::Entry entry(*m_runtime);
    DISPPARAMS none{};
    DISPPARAMS& p = params ? *params : none;
    if (p.cArgs > 0 && !p.rgvarg)
        return E_INVALIDARG;
    const std::u16string* name = m_runtime->name_of(id);
    // DISPID_VALUE without a name means the object itself is read or called.
    if (!name && id != DISPID_VALUE)
        return DISP_E_MEMBERNOTFOUND;
    if (result)
        VariantInit(result);

    duk_context* ctx = m_runtime->context();
    // One extra slot for each argument, on top of the fixed reserve.
    if (!duk_check_stack(ctx, call_stack_slots + static_cast<int>(p.cArgs)))
        return E_OUTOFMEMORY;
    const int base = duk_get_top(ctx);
    m_runtime->push_kept(m_key);   // [obj]
    int rc = DUK_EXEC_SUCCESS;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // A put needs a name and exactly one argument, the new value. Any named-argument list is
        // not looked at.
        if (!name || p.cArgs != 1) {
            duk_set_top(ctx, base);
            return DISP_E_BADPARAMCOUNT;
        }
        push_utf16(ctx, *name);
        m_runtime->push_variant(p.rgvarg[0]);
        // put_value returns nothing, so the safe call pads its one result with undefined, which
        // becomes the result if the caller asked for one.
        rc = duk_safe_call(ctx, put_value, nullptr, 3, 1);
    } else if ((flags & DISPATCH_METHOD) || !name) {
        if (name)
            push_utf16(ctx, *name);
        else
            duk_push_undefined(ctx);   // the object itself is called, with no this
        // Pushed from last to first, so rgvarg's last entry becomes the script's first argument.
        // With cArgs = 2, rgvarg[1] is pushed before rgvarg[0].
        for (UINT i = p.cArgs; i-- > 0;)
            m_runtime->push_variant(p.rgvarg[i]);
        // Only the call path is bracketed by OnEnterScript and OnLeaveScript, the pair surrounding
        // the protected call.
        if (IActiveScriptSite* site = m_runtime->site())
            site->OnEnterScript();
        // With a name, the stack is [obj, name, args] and obj[name] is called with obj as this.
        // Without one, it is [obj, undefined, args] and obj itself is called.
        rc = name ? duk_pcall_prop(ctx, base, static_cast<int>(p.cArgs))
                  : duk_pcall_method(ctx, static_cast<int>(p.cArgs));
        if (IActiveScriptSite* site = m_runtime->site())
            site->OnLeaveScript();
    } else {
        push_utf16(ctx, *name);
        rc = duk_safe_call(ctx, get_value, nullptr, 2, 1);
    }
    HRESULT hr = S_OK;
    if (rc != DUK_EXEC_SUCCESS)
        hr = m_runtime->report_error();
    else if (result)
        hr = m_runtime->to_variant(-1, result);
    duk_set_top(ctx, base);
    return hr;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

// An IActiveScriptError over a copied error description, handing each caller copies of its texts.
class ScriptError final : public ComObject<IActiveScriptErrorDebug> {
public:
    explicit ScriptError(ScriptErrorInfo&& info) : m_info(std::move(info)) {}

    HRESULT GetExceptionInfo(EXCEPINFO* out) noexcept override
    {
        if (!out)
            return E_POINTER;
        *out = m_info.info;
        // Each BSTR is copied, so the caller frees its own strings while m_info keeps its
        // originals for the next call.
        out->bstrSource = SysAllocStringLen(m_info.info.bstrSource, SysStringLen(m_info.info.bstrSource));
        out->bstrDescription = SysAllocStringLen(m_info.info.bstrDescription, SysStringLen(m_info.info.bstrDescription));
        out->bstrHelpFile = nullptr;
        return S_OK;
    }
    HRESULT GetSourcePosition(DWORD* source_context, ULONG* line, LONG* character) noexcept override
    {
        if (!m_info.has_position)
            return E_FAIL;
        if (source_context)
            *source_context = static_cast<DWORD>(m_info.source_context);
        if (line)
            *line = m_info.line;
        if (character)
            *character = m_info.character;
        return S_OK;
    }
    HRESULT GetSourceLineText(BSTR* line) noexcept override
    {
        if (!line)
            return E_POINTER;
        *line = nullptr;
        if (!m_info.has_position)
            return E_FAIL;
        *line = SysAllocStringLen(m_info.line_text.data(), static_cast<UINT>(m_info.line_text.size()));
        return *line ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Frees the texts held in the stored EXCEPINFO.
    ~ScriptError() override { clear_excepinfo(m_info.info); }

    ScriptErrorInfo m_info;
};

}

// Pushes a Proxy whose target owns one reference on dispatch. That reference is released by the
// target's finalizer.
void push_dispatch_proxy(duk_context* ctx, IDispatch* dispatch)
{
    duk_push_object(ctx);
    dispatch->AddRef();
    duk_push_pointer(ctx, dispatch);
    put_hidden(ctx, -2, dispatch_key);
    const void* dispatch_class = nullptr;
    if (ComPtr<IFixedDispatchNames> fixed;
        SUCCEEDED(dispatch->QueryInterface(IID_IFixedDispatchNames, fixed.put_void())) && fixed)
        dispatch_class = fixed->dispatch_class();
    if (dispatch_class) {
        // One names object per class, shared by every proxy of that class, so member_id fills its
        // cache only once per class.
        ScriptRuntime::of(ctx).push_dispatch_names(dispatch_class);
        put_hidden(ctx, -2, names_key);
    }
    // Kept without a reference of its own: the object lives as long as the target holds it.
    IUtf8TextProperties* texts = nullptr;
    if (ComPtr<IUtf8TextProperties> found;
        SUCCEEDED(dispatch->QueryInterface(IID_IUtf8TextProperties, found.put_void())) && found)
        texts = found.get();
    if (texts) {
        duk_push_pointer(ctx, texts);
        put_hidden(ctx, -2, utf8_key);
    }
    duk_push_c_function(ctx, release_target, 2);
    // Set on the target rather than the proxy, because the target is what holds the pointer.
    duk_set_finalizer(ctx, -2);
    push_handler(ctx);
    // Consumes the target and the handler from the stack top and leaves the proxy in their place.
    duk_push_proxy(ctx, 0);
}

IDispatch* proxied_dispatch(duk_context* ctx, int index)
{
    // Null for non-objects, and also for any object without the hidden pointer.
    if (!duk_is_object(ctx, index))
        return nullptr;
    return dispatch_of_target(ctx, index);
}

IDispatch* create_object_dispatch(const std::shared_ptr<ScriptRuntime>& runtime, int index)
{
    // The runtime keeps the script object under a new key, so it stays reachable while COM holds
    // the dispatch.
    return new ScriptObjectDispatch(runtime, runtime->keep_object(index));
}

bool push_own_object(ScriptRuntime& runtime, IDispatch* dispatch)
{
    ComPtr<IScriptOwnObject> own;
    // Only an object made by this very runtime goes back as itself. One from another runtime, or a
    // foreign IDispatch, stays a proxy.
    if (FAILED(dispatch->QueryInterface(IID_IScriptOwnObject, own.put_void())) || own->runtime() != &runtime)
        return false;
    runtime.push_kept(own->key());
    return true;
}

IActiveScriptError* create_script_error(ScriptErrorInfo&& info)
{
    return new ScriptError(std::move(info));
}

}
