/*
 * Tests a JScript-style Active Scripting engine through the EngineHarness from TestSite.h: each
 * test builds a harness, runs script text through run, and checks the HRESULT, the globals the
 * script left, and the errors and item requests the site recorded. Two helpers fetch the engine's
 * global dispatch and a DISPID while checking the lookup's HRESULT. NamedTexts and FixedTexts are
 * dispatch objects installed as named items; they store written texts by DISPID and count name
 * lookups, so a test can see whether the engine reuses names per class through IFixedDispatchNames
 * or asks each object every time.
 */
#include "TestSite.h"

#include "platform/automation/testing/AutomationTesting.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

// Asks the engine for the dispatch over its global scope, with a nullptr item name. A failure is
// only a non-fatal expectation here, so the returned pointer may be empty, and callers check it
// with ASSERT_TRUE before use.
plat::ComPtr<IDispatch> globals_of(EngineHarness& h)
{
    plat::ComPtr<IDispatch> globals;
    EXPECT_EQ(h.engine->GetScriptDispatch(nullptr, globals.put()), S_OK);
    return globals;
}

// Resolves name on d through plat::dispid_of and expects the reported HRESULT to equal expect, so
// a test can also check that a lookup fails with DISP_E_UNKNOWNNAME. hr starts as E_FAIL, so an
// S_OK expectation holds only if dispid_of writes S_OK.
DISPID id_of(IDispatch* d, const char16_t* name, HRESULT expect = S_OK)
{
    HRESULT hr = E_FAIL;
    const DISPID id = plat::dispid_of(d, name, &hr);
    EXPECT_EQ(hr, expect);
    return id;
}

// Text properties by name, numbered as the test says, and how often names were asked.
class NamedTexts : public plat::ComObject<IDispatch> {
public:
    explicit NamedTexts(std::map<std::u16string, DISPID> ids) : ids(std::move(ids)) {}

    HRESULT GetTypeInfoCount(UINT* count) noexcept override { return plat::no_type_info_count(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) noexcept override { return plat::no_type_info(info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) noexcept override
    {
        // Counts every lookup, whether found or not; the first test sums it over the two class-A
        // objects to prove each name of a fixed class is asked only once for the class.
        ++asked;
        const auto found = ids.find(names[0]);
        *id = found == ids.end() ? DISPID_UNKNOWN : found->second;
        return found == ids.end() ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) noexcept override
    {
        // Any call carrying the property-put flag stores its first argument under the DISPID, read
        // as a BSTR, so the scripts only ever assign strings to these objects.
        if (flags & DISPATCH_PROPERTYPUT) {
            texts[id] = plat::bstr_to_utf8(params->rgvarg[0].bstrVal);
            return S_OK;
        }
        *result = plat::bstr_variant(texts[id]);
        return S_OK;
    }

    // Public so a test can add or renumber a name between runs: object C gains "second" as 7, then
    // has it renumbered to 8.
    std::map<std::u16string, DISPID> ids;
    // The texts the script wrote, keyed by the DISPID the engine actually used; tests compare
    // whole maps, so a write through a wrong or stale DISPID shows up as an extra key.
    std::map<DISPID, std::string> texts;
    int asked = 0;
};

// The same, for a class whose names never change.
class FixedTexts final : public NamedTexts {
public:
    FixedTexts(std::map<std::u16string, DISPID> ids, const void* dispatch_class)
        : NamedTexts(std::move(ids)), m_class(dispatch_class) {}

    // Only IID_IFixedDispatchNames is answered here; every other IID goes to the base class.
    // m_fixed is a tear-off that shares this object's reference count, hence the AddRef on the
    // outer object.
    HRESULT QueryInterface(REFIID iid, void** object) noexcept override
    {
        if (iid != plat::IID_IFixedDispatchNames)
            return NamedTexts::QueryInterface(iid, object);
        *object = &m_fixed;
        AddRef();
        return S_OK;
    }

private:
    // Forwards QueryInterface, AddRef and Release to owner, so both interfaces share one identity
    // and one lifetime. dispatch_class hands back the pointer given at construction.
    struct Fixed final : plat::IFixedDispatchNames {
        explicit Fixed(FixedTexts& owner) : owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** object) noexcept override { return owner.QueryInterface(iid, object); }
        ULONG AddRef() noexcept override { return owner.AddRef(); }
        ULONG Release() noexcept override { return owner.Release(); }
        const void* dispatch_class() noexcept override { return owner.m_class; }
        FixedTexts& owner;
    };
    // Only the address matters: a1 and a2 get &class_a and b gets &class_b, so class identity
    // comes from two distinct locals, both holding 0.
    const void* m_class;
    // Declared after m_class and bound to *this when the object is built.
    Fixed m_fixed{*this};
};

}

// A script reaching COM objects by name: the names of a class whose names are
// fixed are asked once for the class, and each class keeps its own numbers;
// an object whose names may change is asked every time, so a member it gains,
// or one it numbers anew, is found.
TEST(JScriptEngine, MembersAreFoundByTheirOwnClassAndObjectsWhoseNamesChangeAreAskedAgain)
{
    EngineHarness h;
    // Two distinct objects whose addresses serve as class identities; their values are never read.
    const int class_a = 0, class_b = 0;
    auto a1 = plat::ComPtr<FixedTexts>::adopt(new FixedTexts({{u"first", 1}, {u"second", 2}}, &class_a));
    auto a2 = plat::ComPtr<FixedTexts>::adopt(new FixedTexts({{u"first", 1}, {u"second", 2}}, &class_a));
    auto b = plat::ComPtr<FixedTexts>::adopt(new FixedTexts({{u"first", 2}, {u"second", 1}}, &class_b));
    // Has no IFixedDispatchNames, so the engine must look names up on this object every time they
    // are used.
    auto changing = plat::ComPtr<NamedTexts>::adopt(new NamedTexts({{u"first", 1}}));
    const std::pair<const char16_t*, IUnknown*> items[] = {
        {u"A1", a1.get()}, {u"A2", a2.get()}, {u"B", b.get()}, {u"C", changing.get()}};
    for (const auto& [name, object] : items) {
        // The site hands each object out when the engine requests the item; SCRIPTITEM_ISVISIBLE
        // makes each name a script global.
        h.site->items[name] = plat::ComPtr<IUnknown>(object);
        ASSERT_EQ(h.engine->AddNamedItem(name, SCRIPTITEM_ISVISIBLE), S_OK);
    }

    // Trace: A1.first becomes 'a1', then 'a1!'. A2.first is 'a2'. B.first = 'b' lands under DISPID
    // 2, because B numbers "first" as 2. A2.second = 'a2' + 'b' = 'a2b'. C has no "second" yet, so
    // that assignment throws and is caught.
    ASSERT_EQ(h.run("A1.first = 'a1'; A2.first = 'a2'; B.first = 'b';\n"
                    "A1.first = A1.first + '!'; A2.second = A2.first + B.first;\n"
                    "var gained = ''; try { C.second = 'no'; } catch (e) { gained = 'refused'; }"),
              S_OK);
    EXPECT_EQ(a1->texts, (std::map<DISPID, std::string>{{1, "a1!"}}));
    EXPECT_EQ(a2->texts, (std::map<DISPID, std::string>{{1, "a2"}, {2, "a2b"}}));
    EXPECT_EQ(b->texts, (std::map<DISPID, std::string>{{2, "b"}})) << "B numbers its names its own way";
    // Two lookups in total across a1 and a2, one for "first" and one for "second", although the
    // script uses both names on both objects several times.
    EXPECT_EQ(a1->asked + a2->asked, 2) << "each name asked once for class A";
    EXPECT_EQ(h.global(u"gained"), "refused");

    // Gaining "second" at 7, then renumbering it to 8, must each be seen by the next run: both
    // writes land under their own DISPID, and the read returns through 8.
    changing->ids[u"second"] = 7;
    ASSERT_EQ(h.run("C.second = 'gained';"), S_OK);
    changing->ids[u"second"] = 8;
    ASSERT_EQ(h.run("C.second = 'renumbered'; var back = C.second;"), S_OK);
    EXPECT_EQ(changing->texts, (std::map<DISPID, std::string>{{7, "gained"}, {8, "renumbered"}}));
    EXPECT_EQ(h.global(u"back"), "renumbered");
}

TEST(JScriptEngine, GlobalsAreCalledWithArgumentsLastFirst)
{
    EngineHarness h;
    ASSERT_EQ(h.run("var n = 5;\nfunction f(a, b) { return a + '|' + b; }"), S_OK);
    plat::ComPtr<IDispatch> globals;
    ASSERT_EQ(h.engine->GetScriptDispatch(nullptr, globals.put()), S_OK);

    // DISPPARAMS hold positional arguments in reverse order, so rgvarg[0] is the last argument: f
    // receives a = "last in the array" and b = "first in the array".
    VARIANT args[2] = {plat::bstr_variant("first in the array"), plat::bstr_variant("last in the array")};
    DISPPARAMS params{args, nullptr, 2, 0};
    plat::Variant result;
    ASSERT_EQ(globals->Invoke(id_of(globals.get(), u"f"), GUID_NULL, 1024, DISPATCH_METHOD, &params, result.get(),
                              nullptr, nullptr),
              S_OK);
    EXPECT_EQ(plat::bstr_to_utf8(result->bstrVal), "last in the array|first in the array");
    // Both BSTRs were made by bstr_variant for this call and are owned by the test, so they are
    // cleared afterwards.
    VariantClear(&args[0]);
    VariantClear(&args[1]);

    VARIANT seven;
    VariantInit(&seven);
    seven.vt = VT_I4;
    seven.lVal = 7;
    DISPID put = DISPID_PROPERTYPUT;
    // A property put passes one named argument, DISPID_PROPERTYPUT, as IDispatch requires; the
    // VT_I4 7 reads back through the script as "7".
    DISPPARAMS assign{&seven, &put, 1, 1};
    ASSERT_EQ(globals->Invoke(id_of(globals.get(), u"n"), GUID_NULL, 1024, DISPATCH_PROPERTYPUT, &assign, nullptr,
                              nullptr, nullptr),
              S_OK);
    EXPECT_EQ(h.global(u"n"), "7");
    // A name the script never declared must fail with DISP_E_UNKNOWNNAME.
    id_of(globals.get(), u"nothing", DISP_E_UNKNOWNNAME);
}

TEST(JScriptEngine, UncaughtErrorsReachTheSiteWithTheirPlace)
{
    const struct {
        const char* script;
        const char* source;
        const char* description;   // a part of it
        // Zero-based: 'boom' is thrown on the second script line, so line is 1; the compilation
        // error on the only line expects 0.
        ULONG line;
        const char* line_text;
    } cases[] = {
        {"var a = 1;\nthrow new Error('boom');", "JScript runtime error", "boom", 1, "throw new Error('boom');"},
        {"var a = 1;\n\nmissing_name + 1;", "JScript runtime error", "missing_name", 2, "missing_name + 1;"},
        {"var a = ;", "JScript compilation error", "", 0, "var a = ;"},
        {"throw 'plain text';", "JScript runtime error", "plain text", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EngineHarness h;
        // SCRIPT_E_REPORTED: the error went to the site, and exactly one report is expected per
        // script.
        EXPECT_EQ(h.run(c.script), SCRIPT_E_REPORTED);
        ASSERT_EQ(h.site->errors.size(), 1u);
        const ReportedError& e = h.site->errors[0];
        EXPECT_EQ(e.source, c.source);
        EXPECT_NE(e.description.find(c.description), std::string::npos) << e.description;
        EXPECT_TRUE(FAILED(e.scode));
        // Position is checked only where line_text is non-empty; a thrown plain string carries no
        // line text here.
        if (*c.line_text) {
            EXPECT_TRUE(e.has_position);
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.line_text, c.line_text);
        }
    }
}

TEST(JScriptEngine, ErrorsInACallFromTheHostAreReportedAndReturned)
{
    EngineHarness h;
    // Parsing defines f without running its body, so the failure arises only when the host invokes
    // f.
    ASSERT_EQ(h.run("function f() { return undefined_thing.x; }"), S_OK);
    plat::ComPtr<IDispatch> globals;
    ASSERT_EQ(h.engine->GetScriptDispatch(nullptr, globals.put()), S_OK);
    plat::Variant result;
    DISPPARAMS none{};
    // A failure inside a host-invoked call is both reported to the site and returned as
    // SCRIPT_E_REPORTED, and the recorded line text is f's source line.
    EXPECT_EQ(globals->Invoke(id_of(globals.get(), u"f"), GUID_NULL, 1024, DISPATCH_METHOD, &none, result.get(),
                              nullptr, nullptr),
              SCRIPT_E_REPORTED);
    ASSERT_EQ(h.site->errors.size(), 1u);
    EXPECT_EQ(h.site->errors[0].line_text, "function f() { return undefined_thing.x; }");
}

TEST(JScriptEngine, NamedItemsAreAskedForOnFirstUseAndCalledThroughDispatch)
{
    EngineHarness h;
    auto helper = plat::ComPtr<TestHelper>::adopt(new TestHelper());
    h.site->items[u"Helper"] = plat::ComPtr<IUnknown>(static_cast<ITestHelper*>(helper.get()));
    ASSERT_EQ(h.engine->AddNamedItem(u"Helper", SCRIPTITEM_ISVISIBLE), S_OK);
    ASSERT_EQ(h.engine->AddNamedItem(u"Absent", SCRIPTITEM_ISVISIBLE), S_OK);
    // requests counts how often the engine asked the site for each item. After AddNamedItem it is
    // still 0, so items are fetched lazily.
    EXPECT_EQ(h.site->requests[u"Helper"], 0) << "not asked before use";

    // Keep and Kept round-trip a script object, Fail's HRESULT surfaces in e.number, and a member
    // the helper lacks reads as undefined instead of throwing.
    ASSERT_EQ(h.run("var sum = Helper.Add(2, 3);\n"
                    "Helper.Name = 'caf\u00e9';\n"
                    "var name = Helper.Name + '!';\n"
                    "var mine = {tag: 'own'};\n"
                    "Helper.Keep(mine);\n"
                    "var same = Helper.Kept() === mine;\n"
                    "var caught = ''; try { Helper.Fail(); } catch (e) { caught = e.number; }\n"
                    "var missing = typeof Helper.NoSuchMember;"),
              S_OK);
    EXPECT_EQ(h.global(u"sum"), "5");
    EXPECT_EQ(h.global(u"name"), "caf\u00e9!");
    EXPECT_EQ(helper->name, "caf\u00e9");
    EXPECT_EQ(h.global(u"same"), "True") << "a script object comes back as itself";
    // e.number holds the HRESULT as a signed 32-bit value, hence the cast to LONG before
    // formatting.
    EXPECT_EQ(h.global(u"caught"), std::to_string(static_cast<LONG>(E_ACCESSDENIED)));
    EXPECT_EQ(h.global(u"missing"), "undefined");
    EXPECT_EQ(h.site->requests[u"Helper"], 1) << "asked once, then kept";

    // An object the script calls may read and write the script's objects back.
    ASSERT_EQ(h.run("var box = {label: 'old'};\n"
                    "Helper.Keep(box);\n"
                    "var was = Helper.Swap('label', 'new');\n"
                    "var now = box.label;"),
              S_OK);
    EXPECT_EQ(h.global(u"was"), "old");
    EXPECT_EQ(h.global(u"now"), "new");

    // Absent was added, but the site has no object for it; touching it reports
    // TYPE_E_ELEMENTNOTFOUND with the item's name in the description.
    EXPECT_EQ(h.run("Absent.x;"), SCRIPT_E_REPORTED);
    ASSERT_EQ(h.site->errors.size(), 1u);
    EXPECT_NE(h.site->errors[0].description.find("Absent"), std::string::npos);
    EXPECT_EQ(h.site->errors[0].scode, TYPE_E_ELEMENTNOTFOUND);
    // Drops the script object the helper still holds from Keep before the harness that owns that
    // object is torn down.
    helper->kept.reset();
}

TEST(JScriptEngine, ObjectCreationIsOffUntilTheHostTurnsItOn)
{
    EngineHarness h;
    DWORD supported = 0, enabled = 0;
    ASSERT_EQ(h.engine->GetInterfaceSafetyOptions(IID_IActiveScript, &supported, &enabled), S_OK);
    // By default the engine reports INTERFACESAFE_FOR_UNTRUSTED_DATA as enabled, and under it
    // ActiveXObject fails with "can't create object".
    EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_DATA);

    const char* script = "var d = new ActiveXObject('Microsoft.XMLDOM'); var ok = d.loadXML('<a/>');";
    EXPECT_EQ(h.run(script), SCRIPT_E_REPORTED);
    ASSERT_EQ(h.site->errors.size(), 1u);
    EXPECT_NE(h.site->errors[0].description.find("can't create object"), std::string::npos);

    // Lifts that restriction; the same script then runs, while an unknown ProgID still ends as a
    // reported error.
    h.allow_objects();
    EXPECT_EQ(h.run(script), S_OK);
    EXPECT_EQ(h.global(u"ok"), "True");
    EXPECT_EQ(h.run("new ActiveXObject('No.Such.Class');"), SCRIPT_E_REPORTED) << "unknown ProgID";
}

TEST(JScriptEngine, AClosedEngineRefusesCallsOnDispatchesStillHeld)
{
    EngineHarness h;
    ASSERT_EQ(h.run("function f() { return 1; }"), S_OK);
    const plat::ComPtr<IDispatch> globals = globals_of(h);
    ASSERT_TRUE(globals);
    // Resolved before Close, so the later Invoke tests a held dispatch with a DISPID that was
    // valid.
    const DISPID id = id_of(globals.get(), u"f");
    ASSERT_EQ(h.engine->Close(), S_OK);
    DISPPARAMS none{};
    plat::Variant result;
    // After Close, each entry point tried answers E_UNEXPECTED: Invoke on the held dispatch,
    // running script and adding a named item.
    EXPECT_EQ(globals->Invoke(id, GUID_NULL, 1024, DISPATCH_METHOD, &none, result.get(), nullptr, nullptr),
              E_UNEXPECTED);
    EXPECT_EQ(h.run("1"), E_UNEXPECTED);
    EXPECT_EQ(h.engine->AddNamedItem(u"X", SCRIPTITEM_ISVISIBLE), E_UNEXPECTED);
}

TEST(JScriptEngine, ScriptObjectsHandedToTheHostAnswerSafely)
{
    EngineHarness h;
    // trap's has handler throws on every property lookup; plain is an ordinary object with a value
    // and a method.
    ASSERT_EQ(h.run("var trap = new Proxy({}, { has: function () { throw new Error('no'); } });\n"
                    "var plain = { value: 3, twice: function (n) { return n * 2; } };"),
              S_OK);
    plat::ComPtr<IDispatch> globals;
    ASSERT_EQ(h.engine->GetScriptDispatch(nullptr, globals.put()), S_OK);
    // A throwing has trap must give DISP_E_UNKNOWNNAME, the same answer as a member plain lacks.
    const struct { const char16_t* object; const char16_t* member; HRESULT hr; } cases[] = {
        {u"trap", u"anything", DISP_E_UNKNOWNNAME}, {u"plain", u"value", S_OK}, {u"plain", u"missing", DISP_E_UNKNOWNNAME}};
    for (const auto& c : cases) {
        plat::Variant object;
        DISPPARAMS none{};
        ASSERT_EQ(globals->Invoke(id_of(globals.get(), c.object), GUID_NULL, 1024, DISPATCH_PROPERTYGET, &none,
                                  object.get(), nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(object->vt, VT_DISPATCH);
        id_of(object->pdispVal, c.member, c.hr);
    }

    plat::Variant plain;
    DISPPARAMS none{};
    ASSERT_EQ(globals->Invoke(id_of(globals.get(), u"plain"), GUID_NULL, 1024, DISPATCH_PROPERTYGET, &none,
                              plain.get(), nullptr, nullptr),
              S_OK);
    VARIANT n;
    VariantInit(&n);
    n.vt = VT_I4;
    n.lVal = 21;
    // One positional argument, 21; twice returns 42, read from the result's lVal.
    DISPPARAMS one{&n, nullptr, 1, 0};
    plat::Variant result;
    ASSERT_EQ(plain->pdispVal->Invoke(id_of(plain->pdispVal, u"twice"), GUID_NULL, 1024, DISPATCH_METHOD, &one,
                                      result.get(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result->lVal, 42);
}

// Duktape's heap is not thread-safe: a call from a thread other than the
// engine's is refused before it reaches the heap, and the engine goes on.
TEST(JScriptEngine, CallsFromAnotherThreadAreRefusedAndLeaveTheEngineWhole)
{
    EngineHarness h;
    ASSERT_EQ(h.run("var n = 1;\nfunction bump() { return ++n; }"), S_OK);
    const plat::ComPtr<IDispatch> globals = globals_of(h);
    ASSERT_TRUE(globals);
    const DISPID bump = id_of(globals.get(), u"bump");

    // Written only on the other thread and read only after join, so no lock is needed.
    std::vector<std::pair<const char*, HRESULT>> answers;
    std::thread other([&] {
        // The engine is called directly, not through a marshalled pointer, so each call really
        // arrives on a foreign thread.
        plat::JScriptEngine& engine = *h.engine.get();
        const std::u16string code = u"n = 100;";
        answers.emplace_back("ParseScriptText", engine.ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                                                       0, nullptr, nullptr));
        plat::ComPtr<IDispatch> dispatch;
        answers.emplace_back("GetScriptDispatch", engine.GetScriptDispatch(nullptr, dispatch.put()));
        answers.emplace_back("AddNamedItem", engine.AddNamedItem(u"Helper", SCRIPTITEM_ISVISIBLE));
        answers.emplace_back("SetScriptState", engine.SetScriptState(SCRIPTSTATE_CONNECTED));
        answers.emplace_back("Close", engine.Close());
        LPOLESTR name = const_cast<LPOLESTR>(u"bump");
        DISPID id = 0;
        answers.emplace_back("GetIDsOfNames", globals->GetIDsOfNames(GUID_NULL, &name, 1, 1024, &id));
        DISPPARAMS none{};
        plat::Variant result;
        answers.emplace_back("Invoke", globals->Invoke(bump, GUID_NULL, 1024, DISPATCH_METHOD, &none, result.get(),
                                                       nullptr, nullptr));
    });
    other.join();
    for (const auto& [call, answer] : answers) {
        SCOPED_TRACE(call);
        // Every call, including Close and the calls on the held global dispatch, must answer
        // RPC_E_WRONG_THREAD.
        EXPECT_EQ(answer, RPC_E_WRONG_THREAD);
    }
    DISPPARAMS none{};
    plat::Variant result;
    // n starts at 1; the other thread's "n = 100" never ran, so bump on the owning thread returns
    // 2.
    ASSERT_EQ(globals->Invoke(bump, GUID_NULL, 1024, DISPATCH_METHOD, &none, result.get(), nullptr, nullptr), S_OK);
    EXPECT_EQ(h.global(u"n"), "2") << "nothing from the other thread ran";
}
