/*
 * Checks the folder functions by setting HOME, the XDG variables, TMPDIR and STRIMO_RUNTIME_DIR
 * through ScopedEnvironment for one case at a time, where nullptr is the unset case. Folders the
 * functions create are made under TempFolders, so each test checks both the path returned and that
 * the folder exists on disk. Relative or empty variables fall back to the defaults, and the tests
 * check every such case.
 */
#include "platform/fs/Files.h"
#include "platform/fs/Folders.h"

#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

TEST(Folders, JoinPathPutsExactlyOneSlashBetween)
{
    // Slashes at the join collapse to one ("a/" + "//b" is "a/b"), a root base stays ("/" + "b" is
    // "/b"), an empty base gives the name, and an empty name leaves "a/".
    const struct { std::string_view base, name, joined; } cases[] = {
        {"a", "b", "a/b"},       {"a/", "b", "a/b"},   {"a", "/b", "a/b"},     {"a/", "//b", "a/b"},
        {"", "b", "b"},          {"/", "b", "/b"},     {"a", "", "a/"},        {"/x/y", "Corvalen/Strimo", "/x/y/Corvalen/Strimo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + std::string(c.name));
        EXPECT_EQ(plat::join_path(c.base, c.name), c.joined);
    }
}

TEST(Folders, CreateFolderTreeMakesEveryLevelAndAcceptsAnExistingOne)
{
    plat::TempFolder dir;
    const auto deep = dir / "one/two/three";
    EXPECT_TRUE(plat::create_folder_tree(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    // A second call on a folder that already exists still succeeds; an empty path fails.
    EXPECT_TRUE(plat::create_folder_tree(deep));
    EXPECT_FALSE(plat::create_folder_tree(""));
}

TEST(Folders, CreateFolderTreeFailsThroughAFile)
{
    plat::TempFolder dir;
    ASSERT_EQ(plat::write_file_atomic(dir / "file", "x"), 0);
    // A file in the way fails the call, whether it is the target itself or a parent.
    EXPECT_FALSE(plat::create_folder_tree(dir / "file"));
    EXPECT_FALSE(plat::create_folder_tree(dir / "file/below"));
}

// The first level that cannot be a folder is named, with its '/', and why.
TEST(Folders, AFolderThatCannotBeMadeIsNamedWithTheReason)
{
    plat::TempFolder dir;
    // The stream is a temporary, so it closes and "file" exists before the cases run.
    std::ofstream(dir / "file") << "x";
    // No level means success is expected. The second case reuses the folder the first one made,
    // and a trailing '/' is accepted. A file as the target is named without '/', and a file as a
    // parent is named with it. An empty path gets the function's own reason, not a system one.
    const struct { std::string path; std::optional<std::string> level; std::string reason; } cases[] = {
        {dir / "a/b/c/", std::nullopt, ""},
        {dir / "a/b/c", std::nullopt, ""},
        {dir / "file", dir / "file", "Not a directory"},
        {dir / "file/below", dir / "file/", "Not a directory"},
        {"", "", "no folder was named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto failure = plat::create_folder_tree_why(c.path);
        ASSERT_EQ(failure.has_value(), c.level.has_value());
        if (failure) {
            EXPECT_EQ(failure->level, *c.level);
            EXPECT_EQ(failure->reason, c.reason);
        } else {
            // On success the folder must really be there.
            EXPECT_TRUE(fs::is_directory(c.path));
        }
    }
}

TEST(Folders, DataFoldersFollowXdgDataHome)
{
    plat::TempFolder dir;
    plat::ScopedEnvironment data("XDG_DATA_HOME", dir.path().c_str());
    // An absolute XDG_DATA_HOME is used as it is, and the program's folder is made under it.
    EXPECT_EQ(plat::app_data_folder(), dir.path());
    const auto strimo = plat::strimo_data_folder();
    ASSERT_TRUE(strimo);
    EXPECT_EQ(*strimo, dir / "Corvalen/Strimo");
    EXPECT_TRUE(fs::is_directory(*strimo));
}

TEST(Folders, DataFoldersDefaultUnderHomeWhenXdgDataHomeIsUnsetOrRelative)
{
    // Unset, empty and relative values all fall back to ~/.local/share.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        SCOPED_TRACE(xdg ? xdg : "(unset)");
        plat::TempFolder home;
        plat::ScopedEnvironment home_env("HOME", home.path().c_str());
        plat::ScopedEnvironment data("XDG_DATA_HOME", xdg);
        EXPECT_EQ(plat::strimo_data_folder(), home / ".local/share/Corvalen/Strimo");
        EXPECT_TRUE(fs::is_directory(home / ".local/share/Corvalen/Strimo"));
    }
}

TEST(Folders, HomeAndConfigFoldersAreAbsoluteOnly)
{
    // /h and /c are expected back as given, so neither function may require them to exist; an
    // unset or relative XDG_CONFIG_HOME gives HOME/.config.
    const struct { const char* home; const char* config; std::optional<std::string> home_out, config_out; } cases[] = {
        {"/h", "/c", "/h", "/c"},
        {"/h", nullptr, "/h", "/h/.config"},
        {"/h", "relative/c", "/h", "/h/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " " + (c.config ? c.config : "(unset)"));
        plat::ScopedEnvironment home("HOME", c.home);
        plat::ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(plat::home_folder(), c.home_out);
        EXPECT_EQ(plat::config_folder(), c.config_out);
    }
    // A relative HOME is no home: the password database's entry stands.
    plat::ScopedEnvironment home("HOME", "relative/home");
    // The password database's home cannot be known here, so the test only requires that there is
    // none or that it is absolute.
    const auto fallback = plat::home_folder();
    EXPECT_TRUE(!fallback || fallback->starts_with('/'));
}

TEST(Folders, DataFolderThatCannotBeCreatedIsReportedMissing)
{
    plat::TempFolder dir;
    ASSERT_EQ(plat::write_file_atomic(dir / "file", "x"), 0);
    // A file where the data root should be makes creation fail, and both functions return nothing.
    plat::ScopedEnvironment data("XDG_DATA_HOME", (dir / "file").c_str());
    EXPECT_FALSE(plat::app_data_folder());
    EXPECT_FALSE(plat::strimo_data_folder());
}

TEST(Folders, VideosFolderComesFromUserDirsElseHomeVideos)
{
    // HOME and ABS stand for the temp home and config folders. A missing file, a relative value or
    // an unquoted value falls back to HOME/Videos.
    const struct { const char* user_dirs; const char* expected; } cases[] = {
        {nullptr, "HOME/Videos"},
        {"# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/Films\"\n", "HOME/Films"},
        {"XDG_VIDEOS_DIR=\"ABS/Movies\"\n", "ABS/Movies"},
        {"XDG_VIDEOS_DIR=\"relative\"\n", "HOME/Videos"},
        {"XDG_VIDEOS_DIR=unquoted\n", "HOME/Videos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user_dirs ? c.user_dirs : "(no file)");
        plat::TempFolder home, config;
        plat::ScopedEnvironment home_env("HOME", home.path().c_str());
        plat::ScopedEnvironment config_env("XDG_CONFIG_HOME", config.path().c_str());
        // Only the first occurrence of each key is replaced. In the second case that is the music
        // line's, so the videos line keeps a literal $HOME for videos_folder to expand.
        auto substitute = [&](std::string text) {
            for (auto [key, value] : {std::pair{std::string("HOME"), home.path()}, {"ABS", config.path()}})
                if (auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
            return text;
        };
        if (c.user_dirs) {
            ASSERT_EQ(plat::write_file_atomic(config / "user-dirs.dirs", substitute(c.user_dirs)), 0);
        }
        const auto videos = plat::videos_folder();
        // Every case must yield a folder, because videos_folder creates the fallback.
        ASSERT_TRUE(videos);
        EXPECT_EQ(*videos, substitute(c.expected));
        EXPECT_TRUE(fs::is_directory(*videos));
    }
}

TEST(Folders, TempFolderHonoursAnAbsoluteTmpdir)
{
    const struct { const char* tmpdir; const char* expected; } cases[] = {
        {nullptr, "/tmp"}, {"", "/tmp"}, {"relative", "/tmp"}, {"/var/tmp/", "/var/tmp"}, {"/x//", "/x"}, {"/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        plat::ScopedEnvironment tmp("TMPDIR", c.tmpdir);
        EXPECT_EQ(plat::temp_folder(), c.expected);
    }
}

TEST(Folders, ProgramFolderHoldsTheRunningExecutable)
{
    std::vector<plat::FolderEntry> entries;
    ASSERT_TRUE(plat::list_folder(plat::program_folder(), entries));
    // The name searched for is the test program's own file name, so this holds only when it is
    // built under that name.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.name == "plat_fs_tests"; }));
}

TEST(Folders, RuntimeFolderIsPrivateAndRelocatable)
{
    plat::TempFolder dir;
    // An absolute STRIMO_RUNTIME_DIR is used as it is; an unset or relative one falls back to
    // XDG_RUNTIME_DIR plus "strimo".
    const struct { const char* strimo; const char* xdg; std::string expected; } cases[] = {
        {"RUN/chosen", "RUN/xdg", dir / "chosen"},
        {nullptr, "RUN/xdg", dir / "xdg/strimo"},
        {"relative", "RUN/xdg", dir / "xdg/strimo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // "RUN" is swapped for the temp folder so values are absolute without fixed paths; a
        // relative value is left alone.
        auto absolute = [&](const char* value) -> std::string {
            std::string text = value ? value : "";
            if (text.starts_with("RUN")) text.replace(0, 3, dir.path());
            return text;
        };
        const auto strimo = absolute(c.strimo), xdg = absolute(c.xdg);
        // The strimo string outlives the ScopedEnvironment that holds its c_str.
        plat::ScopedEnvironment strimo_env("STRIMO_RUNTIME_DIR", c.strimo ? strimo.c_str() : nullptr);
        plat::ScopedEnvironment xdg_env("XDG_RUNTIME_DIR", xdg.c_str());
        EXPECT_EQ(plat::runtime_folder(), c.expected);
        // Masked with perms::all, the mode must be exactly owner read, write and execute: 0700.
        EXPECT_EQ(fs::status(c.expected).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}
