/*
 * Finds and creates the per-user folders the program uses: home, the XDG config and data bases,
 * the videos folder, a private runtime folder and the temporary folder, plus the program's own
 * location. Environment values are used only when set, non-empty and absolute, with home-relative
 * defaults otherwise. Folders callers will write into pass through created, which makes the whole
 * tree and turns a failure into nullopt with a debug log line. runtime_folder also checks
 * ownership and permissions, and use_runtime_folder fixes its choice for later calls through the
 * environment.
 */
#include "Folders.h"

#include "platform/base/DebugLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset, so callers fall back to their defaults.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The XDG base folder named by variable, else home + fallback. Relative values are
// invalid by the XDG rules and ignored.
std::optional<std::string> xdg_base(const char* variable, std::string_view fallback)
{
    if (auto value = environment(variable); value && is_absolute(*value)) return value;
    auto home = home_folder();
    if (!home) return std::nullopt;
    // With XDG_DATA_HOME unset and HOME "/home/u", the data base is "/home/u/.local/share".
    return join_path(*home, fallback);
}

std::optional<std::string> created(std::optional<std::string> folder)
{
    // No folder to create passes through as nullopt without a log line; only a failed creation is
    // logged.
    if (!folder || create_folder_tree(*folder)) return folder;
    debug_log("fs: cannot create folder " + *folder);
    return std::nullopt;
}

// The value of XDG_VIDEOS_DIR in a user-dirs.dirs file: a line XDG_VIDEOS_DIR="$HOME/x"
// or XDG_VIDEOS_DIR="/abs/x"; other forms are not written by the tools that keep the file.
std::optional<std::string> videos_from_user_dirs(const std::string& file, const std::string& home)
{
    std::ifstream in(file);
    constexpr std::string_view key = "XDG_VIDEOS_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        // The size check needs at least one character after the opening quote, so a line ending in
        // that quote alone is skipped rather than read as an empty value.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string_view value(line.data() + key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME")) {
            value.remove_prefix(5);
            // "$HOME/Movies" gives home + "/Movies"; the first valid line wins, and a missing file
            // reads no lines and gives nullopt.
            return home + std::string(value);
        }
        if (is_absolute(value)) return std::string(value);
    }
    return std::nullopt;
}

}

std::optional<std::string> home_folder()
{
    if (auto home = environment("HOME"); home && is_absolute(*home)) return home;
    // Used when HOME is unset, empty or relative; a null pw_dir is treated as empty and rejected.
    if (const passwd* entry = getpwuid(getuid()); entry && is_absolute(entry->pw_dir ? entry->pw_dir : ""))
        return std::string(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::string> config_folder() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::string join_path(std::string_view base, std::string_view name)
{
    // An empty base leaves name as is, leading slash included.
    if (base.empty()) return std::string(name);
    while (name.starts_with('/')) name.remove_prefix(1);
    std::string path(base);
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

bool create_folder_tree(const std::string& path) { return !create_folder_tree_why(path); }

std::optional<FolderFailure> create_folder_tree_why(const std::string& path)
{
    if (path.empty()) return FolderFailure{path, "no folder was named"};
    // Each level from the top, with its '/': the first that is not a folder and cannot be made one is the answer.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        // For "/a/b" the levels are "/a/" and then "/a/b"; the search starts after the first
        // character, so the root alone is never created.
        const std::string level = end == std::string::npos ? path : path.substr(0, end + 1);
        struct stat info {};
        if (::stat(level.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return FolderFailure{level, std::strerror(ENOTDIR)};
        } else if (errno != ENOENT || (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)) {
            return FolderFailure{level, std::strerror(errno)};
        } else if (::stat(level.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return FolderFailure{level, std::strerror(ENOTDIR)};
        }
        // A trailing slash ends the walk at the level that included it, so "/a/" stops after
        // "/a/".
        if (end == std::string::npos || end + 1 >= path.size()) return std::nullopt;
    }
}

std::string program_file()
{
    std::error_code error;
    // The link names the running executable; on failure an empty name tells program_folder to fall
    // back.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        debug_log("fs: cannot read /proc/self/exe: " + error.message());
        return {};
    }
    return exe.string();
}

std::string program_folder()
{
    const std::string exe = program_file();
    if (exe.empty()) {
        std::error_code error;
        // The current folder stands in when the executable cannot be found; if that also fails the
        // result is empty.
        return std::filesystem::current_path(error).string();
    }
    return std::filesystem::path(exe).parent_path().string();
}

std::optional<std::string> app_data_root() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> app_data_folder() { return created(app_data_root()); }

std::optional<std::string> strimo_data_folder()
{
    auto root = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!root) return std::nullopt;
    // A fixed subfolder under the data root, created with its parents.
    return created(join_path(*root, "Corvalen/Strimo"));
}

std::optional<std::string> videos_folder()
{
    auto home = home_folder();
    if (!home) return std::nullopt;
    std::optional<std::string> folder;
    if (auto config = config_folder())
        folder = videos_from_user_dirs(join_path(*config, "user-dirs.dirs"), *home);
    // Without a usable entry in the user's folder file the default is Videos under home.
    if (!folder) folder = join_path(*home, "Videos");
    return created(std::move(folder));
}

std::optional<std::string> runtime_folder()
{
    std::string folder;
    // A folder chosen earlier with use_runtime_folder comes first, so later calls in this process
    // agree on it.
    if (auto chosen = environment("STRIMO_RUNTIME_DIR"); chosen && is_absolute(*chosen))
        folder = *chosen;
    else if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && is_absolute(*runtime))
        folder = join_path(*runtime, "strimo");
    else
        folder = "/tmp/strimo-" + std::to_string(getuid());
    if (!create_folder_tree(folder)) {
        debug_log("fs: cannot create runtime folder " + folder);
        return std::nullopt;
    }
    // In a shared /tmp another user could have made the folder first; lock files and
    // sockets there must be ours alone.
    struct stat st {};
    // lstat does not follow links, so a link planted in place of the folder fails the directory
    // check.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        debug_log("fs: runtime folder not owned by this user: " + folder);
        return std::nullopt;
    }
    // Any group or other bit is removed: a mode of 0755 gives 055 after the mask and is changed to
    // 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

// Overwrites any earlier value, so every later runtime_folder call returns this folder.
void use_runtime_folder(const std::string& folder) { ::setenv("STRIMO_RUNTIME_DIR", folder.c_str(), 1); }

std::string temp_folder()
{
    if (auto tmp = environment("TMPDIR"); tmp && is_absolute(*tmp)) {
        while (tmp->size() > 1 && tmp->back() == '/') tmp->pop_back();
        return *tmp;
    }
    return "/tmp";
}

}
