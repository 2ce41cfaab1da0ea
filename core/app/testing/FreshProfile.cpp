/*
 * Lets a test read the program's state from its fresh profile: counts from the SQLite feed
 * database, opened read-only, and values under the program's key in HKEY_CURRENT_USER of the
 * temporary registry. Each call opens the database or the key anew and closes it again.
 */
#include "core/app/testing/FreshProfile.h"

#include "components/common/regutil/CUTILregEx.h"
#include "components/common/regutil/ProgramKey.h"

#include <sqlite3.h>

#include <vector>

namespace app_testing {

std::string FreshProfile::data_folder() const { return m_home / "data/Corvalen/Strimo"; }

int FreshProfile::items_where(const std::string& condition) const
{
    // The condition is appended as it is: "mark_favorite = 1" gives SELECT count(*) FROM rssitem
    // WHERE mark_favorite = 1.
    return number("SELECT count(*) FROM rssitem WHERE " + condition);
}

int FreshProfile::number(const std::string& sql) const
{
    const std::string database = data_folder() + "/Rss.db";
    sqlite3* db = nullptr;
    int found = 0;
    // Without a create flag, opening a database that is not there yet fails, and the answer is 0.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);   // the program may be writing
        sqlite3_stmt* query = nullptr;
        // Only the first column of the first row counts; a bad query or a query with no rows
        // leaves 0.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
            found = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
    }
    // Called even when opening failed, since SQLite hands back a handle that must still be closed.
    sqlite3_close(db);
    return found;
}

void FreshProfile::set_value(const char16_t* name, std::uint32_t value)
{
    CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_READ | KEY_WRITE).SetDWORD(name, value);
}

void FreshProfile::set_text(const char16_t* name, const std::u16string& value)
{
    CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_READ | KEY_WRITE).SetString(name, value.c_str());
}

std::optional<std::uint32_t> FreshProfile::value(const char16_t* name)
{
    DWORD value = 0;
    // A missing value or a failed read gives nullopt, not 0.
    if (CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_READ).GetDWORD(name, value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::u16string> FreshProfile::text(const char16_t* name)
{
    std::vector<char16_t> buffer(4096);
    // The size is passed in bytes: 4096 units of char16_t make 8192.
    DWORD size = DWORD(buffer.size() * sizeof(char16_t));
    if (CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_READ).GetString(name, buffer.data(), size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(buffer.data());
}

}
