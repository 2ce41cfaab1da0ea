/*
 * Gives scripts a global ActiveXObject function that turns a ProgID into an object. Two exact
 * ProgIDs get built-in web objects. Any other ProgID is made through a class factory, reused when
 * the runtime already holds one for that name and otherwise looked up by CLSID, and the new object
 * is wrapped in a dispatch proxy. Failures come back as CallOutcome values, so the thin wrapper
 * throws only after the body's C++ locals are destroyed.
 */
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/script/DukText.h"
#include "platform/script/ScriptObjects.h"
#include "platform/script/ScriptRuntime.h"
#include "platform/script/WebObjects.h"

#include <duktape.h>

namespace plat {

namespace {

// JScript's "Automation server can't create object".
constexpr HRESULT cannot_create = hresult(0x800A01AD);

CallOutcome create_body(duk_context* ctx)
{
    // Checked before the argument is read, and reported with the same number as a failed creation.
    if (!ScriptRuntime::of(ctx).object_creation_allowed())
        return CallOutcome::fail(cannot_create, "Automation server can't create object");
    const std::u16string prog_id = get_utf16(ctx, 0);
    // An exact, case-sensitive comparison: any other spelling goes through the COM lookup below.
    if (prog_id == u"Microsoft.XMLHTTP") {
        push_xml_http_request(ctx);
        return {1};
    }
    if (prog_id == u"Microsoft.XMLDOM") {
        push_xml_document(ctx);
        return {1};
    }
    auto& factories = ScriptRuntime::of(ctx).class_factories();
    auto known = factories.find(prog_id);
    ComPtr<IDispatch> object;
    HRESULT hr = S_OK;
    if (known != factories.end()) {
        hr = known->second->CreateInstance(nullptr, IID_IDispatch, object.put_void());
    } else {
        CLSID clsid{};
        if (FAILED(CLSIDFromProgID(prog_id.c_str(), &clsid)))
            return CallOutcome::fail(cannot_create, "Automation server can't create object: " + utf16_to_utf8(prog_id));
        // A class served in process keeps its factory; one served by a running
        // program (or not at all) is asked for each time.
        ComPtr<IClassFactory> factory;
        if (SUCCEEDED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, factory.put_void()))) {
            hr = factory->CreateInstance(nullptr, IID_IDispatch, object.put_void());
            // Cached even when CreateInstance failed, so later calls for this ProgID skip
            // CLSIDFromProgID and reuse the factory.
            factories.emplace(prog_id, std::move(factory));
        } else {
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.put_void());
        }
    }
    if (FAILED(hr))
        return CallOutcome::fail(hr, "Automation server can't create object: " + utf16_to_utf8(prog_id));
    push_dispatch_proxy(ctx, object.get());
    return {1};
}

duk_ret_t create(duk_context* ctx) { return finish_call(ctx, create_body(ctx)); }

}

void install_web_objects(duk_context* ctx)
{
    duk_push_global_object(ctx);
    // Declared with one argument, so a call without a ProgID sees undefined, which get_utf16
    // converts to its string form.
    duk_push_c_function(ctx, create, 1);
    duk_put_prop_string(ctx, -2, "ActiveXObject");
    duk_pop(ctx);
}

}
