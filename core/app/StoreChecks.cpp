#include "core/app/StoreChecks.h"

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
#include <string>
#include <vector>

namespace {

constexpr const char* program_name = "Strimo";

void tell_user(const std::string& caption, const std::string& text, UINT icon)
{
    plat::debug_log("start-up: told the user: " + caption + ": " + text);
    MessageBoxW(nullptr, plat::utf8_to_utf16(text).c_str(), plat::utf8_to_utf16(caption).c_str(), MB_OK | icon);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The caption the settings give a folder that cannot be made.
std::string folder_caption(const std::string& level) { return "Build   Directory" + level + "   Fail!"; }

std::string settings_path(const CAppSettings& settings, int slot)
{
    const WCHAR* path = settings.GetPath(slot);
    return path ? plat::utf16_to_utf8(path) : std::string();
}

std::string line_list(const std::vector<plat::DamagedHiveLine>& lines)
{
    std::string numbers;
    for (const auto& line : lines)
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(line.number);
    return (lines.size() == 1 ? "Line " : "Lines ") + numbers;
}

std::string local_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "0";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

std::string count_of(const feeddb::RepairReport& report, const char* table, const char* one, const char* many)
{
    const auto found = report.carried.find(table);
    const std::size_t n = found == report.carried.end() ? 0 : found->second;
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}

bool data_folders_made(const CAppSettings& settings)
{
    for (const CAppSettings::FolderProblem& problem : settings.FolderProblems()) {
        if (!problem.required())
            continue;
        const std::string where = problem.level.empty() ? std::string("a home folder") : quoted(problem.level);
        tell_user(folder_caption(problem.level),
                  "Strimo cannot make " + where + " (" + problem.reason +
                      "), where its feed database and pictures belong. It ends now, before it opens or creates "
                      "anything there.\n\nMake the folder writable (or point XDG_DATA_HOME at a folder that is) "
                      "and start Strimo again.",
                  MB_ICONERROR);
        return false;
    }
    for (const CAppSettings::FolderProblem& problem : settings.FolderProblems())
        tell_user(folder_caption(problem.level),
                  "Strimo cannot make " + quoted(problem.level) + " (" + problem.reason + "). It uses " +
                      quoted(settings_path(settings, problem.slot)) + " instead.",
                  MB_ICONWARNING);
    return true;
}

void set_aside_damaged_hive_lines()
{
    for (plat::Hive hive : {plat::Hive::CurrentUser, plat::Hive::LocalMachine, plat::Hive::ClassesRoot}) {
        plat::RegistryStore store = plat::RegistryStore::open_default(hive);
        std::vector<plat::DamagedHiveLine> lines;
        if (store.damaged_lines(lines) != ERROR_SUCCESS || lines.empty())
            continue;
        const std::string about = line_list(lines) + " of the settings file " + quoted(store.file().string()) +
                                  " cannot be read (" + lines.front().reason + ").";
        if (const LONG rc = store.set_aside_damaged_lines(lines); rc != ERROR_SUCCESS) {
            tell_user(program_name,
                      about + " Strimo passes over it and uses the other settings; it cannot move it aside (" +
                          (rc == ERROR_ACCESS_DENIED ? std::string("the file may not be written")
                                                     : "error " + std::to_string(rc)) + ").",
                      MB_ICONWARNING);
            continue;
        }
        tell_user(program_name,
                  about + " It was moved, as it stood, to " + quoted(store.damaged_file().string()) +
                      "; the other settings are used, and settings are saved as before.",
                  MB_ICONWARNING);
    }
}

void tell_folder_settings(const CAppSettings& settings)
{
    std::string text;
    for (const CAppSettings::FolderSettingNote& note : settings.FolderSettingNotes()) {
        const bool downloads = note.setting == u"DownloadFolder";
        const std::string what = downloads ? "download folder " : "content cache folder ";
        if (!text.empty())
            text += "\n\n";
        text += note.reason.empty()
                    ? "The " + what + quoted(note.stored) + " was not there; Strimo made it."
                    : "The " + what + quoted(note.stored) + " cannot be used here (" + note.reason + "). Strimo uses " +
                          quoted(settings_path(settings, downloads ? 9 : 1)) + " instead.";
    }
    if (!text.empty())
        tell_user(program_name, text, MB_ICONINFORMATION);
}

bool feed_database_usable(const CAppSettings& settings)
{
    const std::string path = plat::join_path(settings_path(settings, 6), CRSSDBMgr::FileName);
    const feeddb::DatabaseCheck check = feeddb::check_database(path);
    if (check.state == feeddb::DatabaseCheck::State::Unchecked)
        plat::debug_log("start-up: the feed database " + quoted(path) + " cannot be checked: " + check.detail);
    if (check.state != feeddb::DatabaseCheck::State::Damaged)
        return true;
    plat::debug_log("start-up: the feed database " + quoted(path) + " is damaged: " + check.detail);
    const feeddb::RepairReport report = feeddb::repair_database(path, local_stamp());
    const std::string damaged = "The feed database " + quoted(path) + " is damaged (" + check.detail + ").";
    if (!report.repaired) {
        tell_user(program_name,
                  damaged + " It cannot be repaired: " + report.problem +
                      ".\n\nThe file is left as it was, and Strimo ends now.",
                  MB_ICONERROR);
        return false;
    }
    tell_user(program_name,
              damaged + "\n\nIt is kept, as it was, as " + quoted(report.kept_path) + ". " +
                  count_of(report, "rssitem", "item", "items") + ", " +
                  count_of(report, "rsschannel", "channel", "channels") + " and " +
                  count_of(report, "rssfolder", "folder", "folders") +
                  " could still be read and were carried into a new feed database, which Strimo uses from now on.",
              MB_ICONWARNING);
    return true;
}
