#pragma once
// One registry hive kept in a human-readable text file (format in HiveTree.h).
//
// Every change re-reads the file under an exclusive flock on "<hive>.lock",
// applies itself and replaces the file through a temporary file and rename, so
// writers in any number of processes and threads never lose each other's
// changes, and readers (who take no lock) always see one whole version.
// A hive file without any write permission bit is read-only for everyone
// (root included); writes to it, or into a folder we may not write, give
// ERROR_ACCESS_DENIED.
//
// Key paths are names joined by '\' from the hive root ("" is the root) and,
// like value names, compare without case. Results are Win32 error codes.
//
// A line of the file that cannot be read costs only that line: reads pass it
// by (the debug output names it), and the next change moves it, as it stood,
// to the end of damaged_file() before the hive is written without it.

#include "HiveTree.h"

#include "platform/base/Types.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

enum class KeyDisposition { CreatedNew, OpenedExisting };

class RegistryStore {
public:
    RegistryStore(std::filesystem::path folder, Hive hive);

    // $STRIMO_REGISTRY_DIR when absolute, else Corvalen/Strimo/registry under
    // plat::config_folder(). Read on every call, so tests can move it. Empty when the
    // user has no home: a store there reads as empty and refuses writes.
    static std::filesystem::path default_folder();
    static RegistryStore open_default(Hive hive) { return {default_folder(), hive}; }

    Hive hive() const { return m_hive; }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& file() const { return m_file; }
    // "<hive>.reg.damaged" beside the hive: every line ever set aside, with its number and date.
    const std::filesystem::path& damaged_file() const { return m_damaged_file; }

    // ERROR_SUCCESS when changes may be written, else ERROR_ACCESS_DENIED.
    LONG check_writable() const;

    LONG find_key(std::u16string_view path) const;   // 0, or ERROR_FILE_NOT_FOUND
    LONG create_key(std::u16string_view path, KeyDisposition* disposition);
    // The key must have no subkeys (else ERROR_ACCESS_DENIED); the root cannot go.
    LONG delete_key(std::u16string_view path);
    LONG subkey_names(std::u16string_view path, std::vector<std::u16string>& out) const;

    LONG read_value(std::u16string_view path, std::u16string_view name, RegistryValue& out) const;
    LONG write_value(std::u16string_view path, std::u16string_view name, const RegistryValue& value);
    LONG delete_value(std::u16string_view path, std::u16string_view name);
    LONG values(std::u16string_view path, std::vector<NamedRegistryValue>& out) const;

    // The lines of the file that cannot be read, as it is now.
    LONG damaged_lines(std::vector<DamagedHiveLine>& out) const;
    // Moves them to damaged_file() and writes the hive without them, as any
    // change does; moved gets the lines (none: the file was sound).
    LONG set_aside_damaged_lines(std::vector<DamagedHiveLine>& moved);

private:
    // TrustStamp: a file whose stamp is the one seen with the kept tree, and
    // which had settled then, is not read again. FromFile: it always is (a
    // change, under the lock, starts from the very bytes it replaces).
    enum class Reading { TrustStamp, FromFile };
    // The hive as its file holds it now, parsed again only when its text changed.
    LONG load(std::shared_ptr<const HiveTree>& tree, Reading reading = Reading::TrustStamp) const;
    // Runs edit on the current tree under the lock and saves it when edit returns 0.
    LONG change(const std::function<LONG(HiveTree&)>& edit);
    LONG save(const HiveTree& tree) const;
    LONG keep_damaged_lines(const std::vector<DamagedHiveLine>& lines) const;

    Hive m_hive;
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::filesystem::path m_lock_file;
    std::filesystem::path m_damaged_file;
};

std::string_view hive_name(Hive hive);   // "HKEY_CURRENT_USER", ...

}
