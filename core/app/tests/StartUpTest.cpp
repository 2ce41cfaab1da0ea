/*
 * Table-driven checks of the start-up decisions: whether a screen can hold the interface, whether
 * to start in the tray or full screen, how the arguments become one command line, and which
 * language catalogue a Language value loads. Each test loops over a case table, tagging failures
 * with SCOPED_TRACE. The language test gives each case a fresh temporary registry and program
 * folder, so no value or catalogue leaks into the next case.
 */
#include "components/common/regutil/ProgramKey.h"
#include "core/app/CommandLine.h"
#include "core/app/AppTexts.h"
#include "core/app/StartUp.h"

#include "platform/fs/Files.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/registry/Registry.h"
#include "platform/registry/testing/TemporaryRegistry.h"
#include "platform/window/StringTable.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The 1021 and 1020 wide cases at 768 high pin the width boundary for the 1026 wide interface:
// 1021 is accepted, 1020 is not.
TEST(StartUp, TheScreenMustHoldTheInterface)
{
    // The UI height follows the screen's shape: 769.5 when height / width is at least 0.75, else 577.125.
    const struct {
        float screen_width, screen_height, ui_height;
        bool accepted;
    } cases[] = {
        {1024, 768, 769.5f, true},   {1024, 576, 577.125f, true}, {1024, 600, 577.125f, true},
        {800, 600, 769.5f, false},   {1280, 500, 577.125f, false}, {1021, 768, 769.5f, true},
        {1020, 768, 769.5f, false},  {1920, 1080, 577.125f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen_width << "x" << c.screen_height);
        EXPECT_EQ(screen_accepts(1026, c.ui_height, c.screen_width, c.screen_height), c.accepted);
    }
}

// The cases show that the tray is chosen only when auto_run is 1 and the trimmed line is exactly
// /ToTrayIcon (case matters, and a file after it cancels it). The tray wins over full screen, and
// otherwise full screen follows its value.
TEST(StartUp, AutoRunWithTheTrayArgumentStartsInTheTrayElseFullScreenAsAsked)
{
    const struct {
        DWORD auto_run, full_screen;
        const char16_t* command_line;
        StartChoice choice;
    } cases[] = {
        {1, 0, u"/ToTrayIcon", {true, false}},
        {1, 1, u"/ToTrayIcon", {true, false}},
        {1, 0, u"  /ToTrayIcon ", {true, false}},   // blanks around it, as a launcher may add
        {0, 0, u"/ToTrayIcon", {false, false}},
        {0, 1, u"/ToTrayIcon", {false, true}},
        {1, 0, u"/totrayicon", {false, false}},
        {1, 1, u"", {false, true}},
        {1, 0, u"/ToTrayIcon \"/v/a.mp4\"", {false, false}},
        {0, 0, u"", {false, false}},
    };
    for (const auto& c : cases) {
        // Each UTF-16 unit is narrowed to a char, which holds for the ASCII lines in this table.
        SCOPED_TRACE(testing::Message() << c.auto_run << c.full_screen << " [" << std::string(
                                               std::u16string_view(c.command_line).begin(),
                                               std::u16string_view(c.command_line).end())
                                        << "]");
        EXPECT_EQ(start_choice(c.auto_run, c.full_screen, c.command_line), c.choice);
    }
}

// The program name is dropped. An existing file is quoted, while a missing path or a folder is
// passed unquoted. Arguments are kept only up to the first existing file, so in the last case the
// second file is dropped and the line is missing + " \"file\"".
TEST(StartUp, AnArgumentNamingAFileIsPassedQuoted)
{
    plat::TempFolder folder;
    std::ofstream(folder / "clip one.mp4") << "x";
    std::ofstream(folder / "clip two.mp4") << "x";
    const std::string file = folder / "clip one.mp4";
    const std::string second = folder / "clip two.mp4";
    const std::string missing = folder / "missing.mp4";
    const struct {
        std::vector<const char*> args;
        std::string line;
    } cases[] = {
        {{"strimo"}, ""},
        {{"strimo", "/ToTrayIcon"}, "/ToTrayIcon"},
        {{"strimo", file.c_str()}, "\"" + file + "\""},
        {{"strimo", missing.c_str()}, missing},
        {{"strimo", "/ToTrayIcon", file.c_str()}, "/ToTrayIcon \"" + file + "\""},
        {{"strimo", folder.path().c_str()}, folder.path()},   // a folder is not a file to open
        // Joined, two quoted paths would name no file: the first is played.
        {{"strimo", file.c_str(), second.c_str()}, "\"" + file + "\""},
        {{"strimo", missing.c_str(), file.c_str(), second.c_str()}, missing + " \"" + file + "\""},
    };
    for (const auto& c : cases) {
        const std::u16string line = command_line_from(int(c.args.size()), c.args.data());
        EXPECT_EQ(std::string(line.begin(), line.end()), c.line);
    }
}

TEST(StartUp, TheLanguageValueChoosesItsCatalogueWhenThereIsOne)
{
    const struct {
        const char* what;
        // With 0, no Language value is written, so the module comes from the default choice.
        DWORD language;   // 0: no value
        bool with_catalogues;
        std::u16string_view search_text;
    } cases[] = {
        {"traditional Chinese", 1028, true, u"搜尋影片"},
        {"simplified Chinese", 2052, true, u"搜索视频"},
        {"traditional Chinese, no catalogue", 1028, false, u"Search YouTube"},
        {"English", 1033, true, u"Search YouTube"},
        {"no value", 0, true, u"Search YouTube"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::TemporaryRegistry registry;
        plat::TempFolder program_folder;
        if (c.with_catalogues) {
            // Both catalogues map text 5102 to a translation. With them absent, 1028 falls back to
            // the English text.
            ASSERT_EQ(plat::write_file_atomic(program_folder / "CHT.txt", "5102 搜尋影片\n"), 0);
            ASSERT_EQ(plat::write_file_atomic(program_folder / "CHS.txt", "5102 搜索视频\n"), 0);
        }
        if (c.language != 0) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            // The size is that of a DWORD, the 4 bytes REG_DWORD needs.
            ASSERT_EQ(RegSetValueExW(key, u"Language", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.language),
                                     sizeof c.language),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }

        HINSTANCE module = load_language(program_folder.path());
        // Zero-filled, so the view is well defined even if LoadStringW writes nothing.
        char16_t text[64] = {};
        LoadStringW(module, 5102, reinterpret_cast<LPWSTR>(text), 64);
        EXPECT_EQ(std::u16string_view(text), c.search_text);
        // A text the catalogue lacks is the program's own, never none (a message box's).
        set_text_module(module);
        EXPECT_EQ(app_text(7104), u"Failed to open the download folder!");
        // Cleared before the module is freed, so no later case or test reads text from a freed
        // module.
        set_text_module(nullptr);
        if (module != nullptr)
            plat::free_resource_module(module);
    }
}

}
