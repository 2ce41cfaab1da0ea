/*
 * Writes and removes the HKEY_CLASSES_ROOT keys that register an in-process COM class and its
 * ProgIDs, and answers look-ups from those keys. The two write paths open a fresh RegistryStore
 * for the default folder. The look-ups go through a per-thread cached store. Each write or removal
 * stops at the first failing step and returns that error, and it keeps any keys already written or
 * deleted.
 */
#include "ClassRegistry.h"

#include "platform/base/Utf.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryText.h"

#include <filesystem>
#include <optional>


namespace plat {

namespace {

// Converts UTF-8 text to UTF-16 and wraps it as REG_SZ data.
RegistryValue string_value(std::string_view text) { return {REG_SZ, registry_text_data(utf8_to_utf16(text))}; }

// A REG_SZ read back, without the terminator its writer may have stored.
std::optional<std::u16string> read_string(const RegistryStore& store, std::u16string_view path,
                                          std::u16string_view name = u"")
{
    RegistryValue value;
    // A missing key, a missing value or any type other than REG_SZ returns nothing.
    if (store.read_value(path, name, value) != ERROR_SUCCESS || value.type != REG_SZ)
        return std::nullopt;
    return registry_text(value.data);
}

// For example, CLSID\{0000...} with upper-case hex digits.
std::u16string class_key(const CLSID& clsid) { return u"CLSID\\" + format_guid_utf16(clsid); }

// HKEY_CLASSES_ROOT of the registry folder in use now, for look-ups. Every
// object made asks it, and a store is a handful of paths to build: each thread
// keeps its own and makes it again when the folder changes (tests move it).
// What it reads is the file as it is now all the same (RegistryStore).
const RegistryStore& classes_root()
{
    // Because the store is thread_local, no lock is needed. It is rebuilt whenever
    // default_folder() returns a different path.
    thread_local std::optional<RegistryStore> store;
    std::filesystem::path folder = RegistryStore::default_folder();
    if (!store || store->folder() != folder)
        store.emplace(std::move(folder), Hive::ClassesRoot);
    return *store;
}

LONG write_prog_id(RegistryStore& store, const ClassRegistration& r, std::string_view prog_id,
                   std::string_view current_version)
{
    const std::u16string key = utf8_to_utf16(prog_id);
    // The ProgID key's default value holds the description, and its CLSID subkey holds the braced
    // GUID. CurVer is written only when a current version is given.
    LONG rc = write_key(store, key, r.description);
    if (rc == ERROR_SUCCESS)
        rc = write_key(store, key + u"\\CLSID", format_guid(r.clsid));
    if (rc == ERROR_SUCCESS && !current_version.empty())
        rc = write_key(store, key + u"\\CurVer", current_version);
    return rc;
}

}

LONG write_key(RegistryStore& store, std::u16string_view path, std::string_view default_value)
{
    // The key is created before its default value is written, and a failed create returns before
    // any write.
    if (LONG rc = store.create_key(path, nullptr); rc != ERROR_SUCCESS)
        return rc;
    return store.write_value(path, u"", string_value(default_value));
}

LONG delete_key_tree(RegistryStore& store, const std::u16string& path)
{
    std::vector<std::u16string> children;
    // A missing key is success, which lets removal run twice or on a partial registration.
    LONG rc = store.subkey_names(path, children);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    // Removes the tree depth first, children before their parent. A failure part way through
    // leaves the deleted children deleted.
    for (const auto& child : children)
        if (rc = delete_key_tree(store, path + u'\\' + child); rc != ERROR_SUCCESS)
            return rc;
    rc = store.delete_key(path);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// Writes these keys in order: CLSID\{guid} and its InprocServer32 key (module path, optional
// ThreadingModel), then the ProgID links, then the ProgID keys themselves. Empty fields are
// skipped.
LONG write_class_keys(const ClassRegistration& r, std::string_view module_path)
{
    RegistryStore store = RegistryStore::open_default(Hive::ClassesRoot);
    const std::u16string key = class_key(r.clsid);
    LONG rc = write_key(store, key, r.description);
    if (rc == ERROR_SUCCESS)
        rc = write_key(store, key + u"\\InprocServer32", module_path);
    if (rc == ERROR_SUCCESS && !r.threading_model.empty())
        rc = store.write_value(key + u"\\InprocServer32", u"ThreadingModel", string_value(r.threading_model));
    if (rc == ERROR_SUCCESS && !r.prog_id.empty())
        rc = write_key(store, key + u"\\ProgID", r.prog_id);
    if (rc == ERROR_SUCCESS && !r.version_independent_prog_id.empty())
        rc = write_key(store, key + u"\\VersionIndependentProgID", r.version_independent_prog_id);
    if (rc == ERROR_SUCCESS && !r.prog_id.empty())
        rc = write_prog_id(store, r, r.prog_id, {});
    if (rc == ERROR_SUCCESS && !r.version_independent_prog_id.empty())
        rc = write_prog_id(store, r, r.version_independent_prog_id, r.prog_id);
    return rc;
}

LONG remove_class_keys(const ClassRegistration& r)
{
    RegistryStore store = RegistryStore::open_default(Hive::ClassesRoot);
    // Removes the CLSID tree first, and each ProgID tree is removed only if every earlier removal
    // succeeded.
    LONG rc = delete_key_tree(store, class_key(r.clsid));
    if (rc == ERROR_SUCCESS && !r.prog_id.empty())
        rc = delete_key_tree(store, utf8_to_utf16(r.prog_id));
    if (rc == ERROR_SUCCESS && !r.version_independent_prog_id.empty())
        rc = delete_key_tree(store, utf8_to_utf16(r.version_independent_prog_id));
    return rc;
}

std::optional<std::string> inproc_server_of(const CLSID& clsid)
{
    auto path = read_string(classes_root(), class_key(clsid) + u"\\InprocServer32");
    // An empty server path is treated the same as a missing one.
    if (!path || path->empty())
        return std::nullopt;
    return utf16_to_utf8(*path);
}

std::optional<CLSID> clsid_of_prog_id(std::u16string_view prog_id)
{
    // A ProgID is one key name; a '\' would reach into other keys.
    if (prog_id.empty() || prog_id.find(u'\\') != std::u16string_view::npos)
        return std::nullopt;
    auto text = read_string(classes_root(), std::u16string(prog_id) + u"\\CLSID");
    if (!text)
        return std::nullopt;
    // The stored text is converted to UTF-8 before parsing, so text that does not parse gives
    // whatever parse_guid returns.
    return parse_guid(utf16_to_utf8(*text));
}

}
