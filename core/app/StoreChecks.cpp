/*
 * Runs the store checks at start-up and tells the user what they find, each time in a message box
 * with no owner that is also written to the debug log. Texts are filled by text(), which puts
 * values into "%s" slots in order. Two outcomes end the start: a required folder that cannot be
 * made, and a damaged feed database that cannot be repaired. Other findings are reported and the
 * start goes on.
 */
#include "core/app/StoreChecks.h"

#include "core/app/AppTexts.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/feeddb/FeedDatabaseRepair.h"
#include "core/settings/CAppSettings.h"
#include "platform/base/DebugLog.h"
#include "platform/base/HResult.h"
#include "platform/base/Utf.h"
#include "platform/fs/Folders.h"
#include "platform/registry/RegistryStore.h"
#include "platform/window/Dialog.h"

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The checks run before the language's texts matter to the stores: their
// texts come from the program's own table (as the title does).
std::string program_name() { return plat::utf16_to_utf8(program_text(103)); }

// Text id with each "%s" taken, in order, by the next value.
std::string text(UINT id, std::initializer_list<std::string> values = {})
{
    const std::string format = plat::utf16_to_utf8(program_text(id));
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Values fill the "%s" slots in order. Extra slots stay as literal "%s" and extra values
        // are dropped: "a %s b %s" with {"x"} gives "a x b %s".
        if (format.compare(i, 2, "%s") == 0 && next != values.end()) {
            out += *next++;
            // Skips the "s" of the slot that was just filled.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void tell_user(const std::string& caption, const std::string& said, UINT icon)
{
    plat::debug_log("start-up: told the user: " + caption + ": " + said);
    MessageBoxW(nullptr, plat::utf8_to_utf16(said).c_str(), plat::utf8_to_utf16(caption).c_str(), MB_OK | icon);
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// The caption the settings give a folder that cannot be made.
std::string folder_caption(const std::string& level) { return text(7150, {level}); }

std::string settings_path(const CAppSettings& settings, int slot)
{
    const WCHAR* path = settings.GetPath(slot);
    // A null path from the settings becomes an empty string.
    return path ? plat::utf16_to_utf8(path) : std::string();
}

std::string line_list(const std::vector<plat::DamagedHiveLine>& lines)
{
    std::string numbers;
    for (const auto& line : lines)
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(line.number);
    // One line takes text 7154; any other count takes 7155.
    return text(lines.size() == 1 ? 7154 : 7155, {numbers});
}

std::string local_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If localtime_r fails, the stamp stays "0"; otherwise it is year, month and day, a dash, then
    // hours, minutes and seconds.
    char stamp[32] = "0";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

// "n items": one is the text id one, any other number the next id's.
std::string count_of(const feeddb::RepairReport& report, const char* table, UINT one)
{
    const auto found = report.carried.find(table);
    // A table missing from the report counts as 0.
    const std::size_t n = found == report.carried.end() ? 0 : found->second;
    // Any count but one takes the next id: 3 rows with one = 7168 use text 7169.
    return text(n == 1 ? one : one + 1, {std::to_string(n)});
}

}

bool data_folders_made(const CAppSettings& settings)
{
    // Only the first required problem is told before returning false; the others are not reported.
    for (const CAppSettings::FolderProblem& problem : settings.FolderProblems()) {
        if (!problem.required())
            continue;
        // An empty level is named by text 7151 instead of a quoted name.
        const std::string where = problem.level.empty() ? text(7151) : quoted(problem.level);
        tell_user(folder_caption(problem.level), text(7152, {where, problem.reason}), MB_ICONERROR);
        return false;
    }
    // This loop is reached only when no problem is required, so it warns about every problem,
    // together with the path the settings use instead.
    for (const CAppSettings::FolderProblem& problem : settings.FolderProblems())
        tell_user(folder_caption(problem.level),
                  text(7153, {quoted(problem.level), problem.reason, quoted(settings_path(settings, problem.slot))}),
                  MB_ICONWARNING);
    return true;
}

void set_aside_damaged_hive_lines()
{
    // Each of the three hives is checked separately; a failing check or no damaged lines skips
    // that hive silently.
    for (plat::Hive hive : {plat::Hive::CurrentUser, plat::Hive::LocalMachine, plat::Hive::ClassesRoot}) {
        plat::RegistryStore store = plat::RegistryStore::open_default(hive);
        std::vector<plat::DamagedHiveLine> lines;
        if (store.damaged_lines(lines) != ERROR_SUCCESS || lines.empty())
            continue;
        // Only the first damaged line's reason goes into the text.
        const std::string about = text(7156, {line_list(lines), quoted(store.file().string()), lines.front().reason});
        if (const LONG rc = store.set_aside_damaged_lines(lines); rc != ERROR_SUCCESS) {
            // Access denied has its own text; any other failure gives its code.
            const std::string why = rc == ERROR_ACCESS_DENIED ? text(7158) : text(7159, {std::to_string(rc)});
            tell_user(program_name(), text(7157, {about, why}), MB_ICONWARNING);
            continue;
        }
        tell_user(program_name(), text(7160, {about, quoted(store.damaged_file().string())}), MB_ICONWARNING);
    }
}

void tell_folder_settings(const CAppSettings& settings)
{
    std::string told;
    for (const CAppSettings::FolderSettingNote& note : settings.FolderSettingNotes()) {
        const bool downloads = note.setting == u"DownloadFolder";
        if (!told.empty())
            told += "\n\n";
        // All notes go into one box, separated by a blank line. A note with no reason only names
        // the stored folder; one with a reason also names the path used, slot 9 for the download
        // folder and slot 1 otherwise.
        told += note.reason.empty() ? text(downloads ? 7161 : 7162, {quoted(note.stored)})
                                    : text(downloads ? 7163 : 7164, {quoted(note.stored), note.reason,
                                                                     quoted(settings_path(settings, downloads ? 9 : 1))});
    }
    if (!told.empty())
        tell_user(program_name(), told, MB_ICONINFORMATION);
}

bool feed_database_usable(const CAppSettings& settings)
{
    const std::string path = plat::join_path(settings_path(settings, 6), CRSSDBMgr::FileName);
    const feeddb::DatabaseCheck check = feeddb::check_database(path);
    // A database that cannot be checked is only logged and still counts as usable.
    if (check.state == feeddb::DatabaseCheck::State::Unchecked)
        plat::debug_log("start-up: the feed database " + quoted(path) + " cannot be checked: " + check.detail);
    if (check.state != feeddb::DatabaseCheck::State::Damaged)
        return true;
    plat::debug_log("start-up: the feed database " + quoted(path) + " is damaged: " + check.detail);
    // The repair is stamped with the local time.
    const feeddb::RepairReport report = feeddb::repair_database(path, local_stamp());
    const std::string damaged = text(7165, {quoted(path), check.detail});
    if (!report.repaired) {
        tell_user(program_name(), text(7166, {damaged, report.problem}), MB_ICONERROR);
        // Unrepaired means the start ends.
        return false;
    }
    // A repaired database is reported with where the damaged file was kept and how many items,
    // channels and folders were carried over.
    tell_user(program_name(),
              text(7167, {damaged, quoted(report.kept_path), count_of(report, "rssitem", 7168),
                          count_of(report, "rsschannel", 7170), count_of(report, "rssfolder", 7172)}),
              MB_ICONWARNING);
    return true;
}
