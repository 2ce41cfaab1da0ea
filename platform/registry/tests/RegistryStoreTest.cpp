/*
 * Tests drive RegistryStore against a fresh temporary hive folder for each test. They write hive
 * files by hand, read the text back, chmod files, and run writers in forked children and threads,
 * always checking the Win32 result codes. The helpers build values in the byte layout the store
 * keeps: little-endian, with REG_SZ as UTF-16 units. Cases go through the public calls only, so
 * the store's tree cache in ReadTrees is exercised across writes, hand edits and other processes.
 * The last tests cover default_folder against the environment and the registry_text helpers.
 */
#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryText.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include "platform/base/DebugLog.h"
#include "platform/base/HResult.h"
#include "platform/base/Utf.h"

#include "platform/fs/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plat::Hive;
using plat::RegistryStore;
using plat::RegistryValue;

// Win32 type numbers. The file writes a 4-byte 4 as dword:, a terminated 1 as sz:, and a 3 as
// hex:.
constexpr DWORD reg_sz = 1, reg_binary = 3, reg_dword = 4;

// Little-endian, as Windows keeps a REG_DWORD; 60 gives {0x3C, 0, 0, 0}, which the file shows as
// dword:0000003c.
RegistryValue dword_value(DWORD n)
{
    return {reg_dword, {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)}};
}

// Each UTF-16 unit becomes two little-endian bytes, then one zero unit is added; u"" gives just
// {0, 0}, the shape the file writes as sz:"".
RegistryValue string_value(std::u16string_view text)
{
    RegistryValue v{reg_sz, {}};
    for (char16_t u : text) v.data.insert(v.data.end(), {BYTE(u & 0xFF), BYTE(u >> 8)});
    v.data.insert(v.data.end(), {0, 0});
    return v;
}

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// registry is declared before store, so its folder exists when store's initialiser reads it.
class RegistryStoreTest : public ::testing::Test {
protected:
    plat::TemporaryRegistry registry;
    RegistryStore store{registry.folder(), Hive::CurrentUser};
};

TEST_F(RegistryStoreTest, ValuesSurviveReopenByteForByte)
{
    const struct { const char* what; std::u16string name; RegistryValue value; } cases[] = {
        {"dword", u"AutoRun", dword_value(0xDEADBEEF)},
        {"string", u"BGPath", string_value(u"/home/u/bg \"one\"\\two\n\t.png")},
        {"empty string", u"Empty", string_value(u"")},
        {"other planes", u"Wide", string_value(u"\u4E2D\U0001F3AC\u00E9")},
        {"control and lone surrogate", u"Odd", string_value(std::u16string{u'a', 0x01, 0xD800, u'b'})},
        {"string without terminator", u"Bare", {reg_sz, {'a', 0, 'b', 0}}},
        {"string of odd size", u"OddSize", {reg_sz, {'a', 0, 0}}},
        {"short dword", u"ShortDword", {reg_dword, {1, 2}}},
        {"binary", u"Blob", {reg_binary, {0, 0xFF, 0x10}}},
        {"empty binary", u"None", {reg_binary, {}}},
        {"unknown type", u"Multi", {7, {'x', 0, 0, 0}}},
        {"unnamed value", u"", string_value(u"default")},
        {"name needing escapes", u"a\"b\\c\nd", dword_value(7)},
    };
    ASSERT_EQ(store.create_key(u"Software\\Corvalen\\Strimo", nullptr), ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store.write_value(u"Software\\Corvalen\\Strimo", c.name, c.value), ERROR_SUCCESS);
    }
    // The cache kept the text read before the last save, and the rename gave the file a new stamp,
    // so this read parses the written file anew: a true round trip.
    RegistryStore reopened(registry.folder(), Hive::CurrentUser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryValue read;
        // Differently cased spelling of the same path: key paths fold.
        EXPECT_EQ(reopened.read_value(u"software\\corvalen\\STRIMO", c.name, read), ERROR_SUCCESS);
        EXPECT_EQ(read, c.value);
    }
}

TEST_F(RegistryStoreTest, FileIsReadableText)
{
    ASSERT_EQ(store.create_key(u"Software\\Corvalen\\Strimo", nullptr), ERROR_SUCCESS);
    ASSERT_EQ(store.write_value(u"Software\\Corvalen\\Strimo", u"RetrieveRSSTime", dword_value(60)), ERROR_SUCCESS);
    ASSERT_EQ(store.write_value(u"Software\\Corvalen\\Strimo", u"BGPath", string_value(u"/tmp/b\u00E9.png")), ERROR_SUCCESS);
    const std::string text = read_text(store.file());
    EXPECT_NE(text.find("[Software\\Corvalen\\Strimo]\n"), std::string::npos) << text;
    // 60 is 0x3c, written as eight lowercase hex digits.
    EXPECT_NE(text.find("\"RetrieveRSSTime\"=dword:0000003c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"BGPath\"=sz:\"/tmp/b\xC3\xA9.png\"\n"), std::string::npos) << text;
    EXPECT_EQ(store.file().filename(), "HKEY_CURRENT_USER.reg");
}

TEST_F(RegistryStoreTest, KeysAndValuesCompareWithoutCase)
{
    plat::KeyDisposition how{};
    // Non-ASCII letters fold too: É and é name the same key.
    ASSERT_EQ(store.create_key(u"Software\\\u00C9t\u00E9", &how), ERROR_SUCCESS);
    EXPECT_EQ(how, plat::KeyDisposition::CreatedNew);
    // The trailing '\' is dropped by normalise_key_path, and the other case finds the key made
    // above, so no new key is created.
    ASSERT_EQ(store.create_key(u"SOFTWARE\\\u00C9T\u00C9\\", &how), ERROR_SUCCESS);
    EXPECT_EQ(how, plat::KeyDisposition::OpenedExisting);
    ASSERT_EQ(store.write_value(u"software\\\u00E9t\u00E9", u"Volume", dword_value(40)), ERROR_SUCCESS);
    // The second write replaces the first value in place, keeping the spelling it was first
    // written with.
    ASSERT_EQ(store.write_value(u"software\\\u00E9t\u00E9", u"VOLUME", dword_value(41)), ERROR_SUCCESS);
    std::vector<plat::NamedRegistryValue> values;
    ASSERT_EQ(store.values(u"Software\\\u00C9t\u00E9", values), ERROR_SUCCESS);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, u"Volume");   // the first writer's spelling stays
    EXPECT_EQ(values[0].value, dword_value(41));
}

TEST_F(RegistryStoreTest, SubkeysListDirectChildrenInNameOrder)
{
    // S\A\deep also creates S\A; Sx shares the prefix "S" but is no child of S.
    for (auto path : {u"S\\b", u"S\\A\\deep", u"S\\c", u"Sx", u"T"}) ASSERT_EQ(store.create_key(path, nullptr), ERROR_SUCCESS);
    std::vector<std::u16string> names;
    ASSERT_EQ(store.subkey_names(u"S", names), ERROR_SUCCESS);
    // Only direct children: deep is a grandchild and Sx belongs to the root.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"b", u"c"}));
    ASSERT_EQ(store.subkey_names(u"", names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"S", u"Sx", u"T"}));
    EXPECT_EQ(store.subkey_names(u"Missing", names), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, DeletesFollowWindowsRules)
{
    ASSERT_EQ(store.create_key(u"A\\B", nullptr), ERROR_SUCCESS);
    ASSERT_EQ(store.write_value(u"A\\B", u"v", dword_value(1)), ERROR_SUCCESS);
    // Order matters: A is refused while A\B lives, and goes only after a\b, the same key in other
    // case, is deleted.
    const struct { std::u16string path; LONG result; } cases[] = {
        {u"A", ERROR_ACCESS_DENIED},   // still has a subkey
        {u"", ERROR_ACCESS_DENIED},    // the root stays
        {u"A\\Missing", ERROR_FILE_NOT_FOUND},
        {u"a\\b", ERROR_SUCCESS},
        {u"A", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(store.delete_key(c.path), c.result);
    }
    EXPECT_EQ(store.find_key(u"A"), ERROR_FILE_NOT_FOUND);
    // The edit returns ERROR_FILE_NOT_FOUND, so change saves nothing.
    EXPECT_EQ(store.delete_value(u"", u"v"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, BadKeyPathsAreRefused)
{
    // In order: a leading '\', an empty name between two '\', a control character, a name of 256
    // units, and a lone low surrogate.
    const std::u16string bad[] = {u"\\Leading", u"A\\\\B", u"Tab\there", std::u16string(256, u'k'),
                                  std::u16string{u'A', 0xDC00}};
    for (const auto& path : bad) {
        EXPECT_EQ(store.create_key(path, nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(store.find_key(path), ERROR_INVALID_PARAMETER);
    }
    // 255 units is the longest name allowed.
    EXPECT_EQ(store.create_key(std::u16string(255, u'k'), nullptr), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, WritingToAMissingKeyFails)
{
    EXPECT_EQ(store.write_value(u"Nowhere", u"v", dword_value(1)), ERROR_FILE_NOT_FOUND);
    // The edit failed before save, so no hive file is written; only the lock file may appear.
    EXPECT_FALSE(std::filesystem::exists(store.file()));
}

// A line that does not parse costs only itself: the values around it read,
// writes work, and the line goes, as it stood, to the side file.
TEST_F(RegistryStoreTest, ADamagedLineCostsOnlyThatLine)
{
    const struct {
        const char* name;
        std::string text;
        // Every damaged line must be listed: for a bad key line, the value line under it is lost
        // as well.
        std::vector<std::size_t> damaged;   // line numbers
    } cases[] = {
        {"a value", "[Software]\n\"v\"=dword:1\n\x01garbage\xff\n\"w\"=dword:2\n", {3}},
        {"a value's data", "[Software]\n\"v\"=dword:1\n\"x\"=nonsense\n\"w\"=dword:2\n", {3}},
        // Its values belong to a key that cannot be named: not to the key above.
        {"a key line", "[Software]\n\"v\"=dword:1\n\"w\"=dword:2\n[Soft\x01ware\n\"v\"=dword:7\n[Other]\n", {4, 5}},
        {"a value before any key", "\"v\"=dword:7\n[Software]\n\"v\"=dword:1\n\"w\"=dword:2\n", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a side file, so the check below sees only this case's lines.
        std::filesystem::remove(store.damaged_file());
        // Written behind the store's back; the text differs from what was kept, so the next read
        // parses it and logs.
        std::ofstream(store.file()) << c.text;
        plat::DebugCapture log;
        RegistryValue v;
        // The values around the damaged line still read, because parsing skips only that line.
        ASSERT_EQ(store.read_value(u"Software", u"v", v), ERROR_SUCCESS);
        EXPECT_EQ(v, dword_value(1));
        ASSERT_EQ(store.read_value(u"Software", u"w", v), ERROR_SUCCESS);
        EXPECT_EQ(v, dword_value(2));
        std::vector<plat::DamagedHiveLine> lines;
        ASSERT_EQ(store.damaged_lines(lines), ERROR_SUCCESS);
        std::vector<std::size_t> numbers;
        for (const auto& line : lines) numbers.push_back(line.number);
        EXPECT_EQ(numbers, c.damaged);
        // The log names the first damaged line once, when its text is parsed.
        EXPECT_TRUE(log.contains("line " + std::to_string(c.damaged.front()) + " cannot be read"));
        // Reads never rewrite the file, however damaged it is.
        EXPECT_EQ(read_text(store.file()), c.text) << "reading changes nothing";

        // This change appends the damaged lines to the side file before saving the hive without
        // them.
        ASSERT_EQ(store.write_value(u"Software", u"n", dword_value(3)), ERROR_SUCCESS);
        const std::string side = read_text(store.damaged_file());
        // keep_damaged_lines puts each line's own text on a line of its own, after its "; line N:
        // reason" line.
        for (const auto& line : lines) EXPECT_NE(side.find("\n" + line.text + "\n"), std::string::npos) << line.text;
        lines.clear();
        ASSERT_EQ(store.damaged_lines(lines), ERROR_SUCCESS);
        EXPECT_TRUE(lines.empty()) << "the hive is written without them";
        for (const char16_t* name : {u"v", u"w", u"n"}) EXPECT_EQ(store.read_value(u"Software", name, v), ERROR_SUCCESS);
    }
}

TEST_F(RegistryStoreTest, DamagedLinesAreSetAsideOnRequestAndAddedToTheSideFile)
{
    // An earlier side file must survive: lines are appended, never written over.
    std::ofstream(store.damaged_file()) << "; an earlier one\nold\n";
    std::ofstream(store.file()) << "[Software]\n\"v\"=dword:1\nbroken\n";
    std::vector<plat::DamagedHiveLine> moved;
    ASSERT_EQ(store.set_aside_damaged_lines(moved), ERROR_SUCCESS);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].number, 3u);
    EXPECT_EQ(moved[0].text, "broken");
    const std::string side = read_text(store.damaged_file());
    EXPECT_TRUE(side.starts_with("; an earlier one\nold\n")) << side;
    EXPECT_NE(side.find("\nbroken\n"), std::string::npos) << side;
    EXPECT_EQ(read_text(store.file()).find("broken"), std::string::npos);
    // No damaged lines are left, so set_aside_damaged_lines returns before change, and the side
    // file stays as it was.
    ASSERT_EQ(store.set_aside_damaged_lines(moved), ERROR_SUCCESS);
    EXPECT_TRUE(moved.empty()) << "nothing left to set aside";
    EXPECT_EQ(read_text(store.damaged_file()), side);
}

// A hive that may not be written keeps its damaged line where it is; reads still pass it by.
TEST_F(RegistryStoreTest, AReadOnlyHiveKeepsItsDamagedLine)
{
    const std::string text = "[Software]\n\"v\"=dword:1\nbroken\n";
    std::ofstream(store.file()) << text;
    // Mode 0444 has no write bit; check_writable refuses before any lock is taken or any line is
    // kept aside.
    ASSERT_EQ(::chmod(store.file().c_str(), 0444), 0);
    std::vector<plat::DamagedHiveLine> moved;
    EXPECT_EQ(store.set_aside_damaged_lines(moved), ERROR_ACCESS_DENIED);
    EXPECT_EQ(read_text(store.file()), text);
    EXPECT_FALSE(std::filesystem::exists(store.damaged_file()));
    RegistryValue v;
    EXPECT_EQ(store.read_value(u"Software", u"v", v), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, HandEditedFileIsRead)
{
    std::ofstream(store.file()) << "; by hand\r\n  [Software\\A]  \r\n\"n\"=dword:ff\r\n@=sz:\"x\\u0041\"\n";
    RegistryValue v;
    ASSERT_EQ(store.read_value(u"Software\\A", u"n", v), ERROR_SUCCESS);
    EXPECT_EQ(v, dword_value(255));
    ASSERT_EQ(store.read_value(u"Software\\A", u"", v), ERROR_SUCCESS);
    EXPECT_EQ(v, string_value(u"xA"));
    // Listing a key makes its parents exist without lines of their own.
    EXPECT_EQ(store.find_key(u"Software"), ERROR_SUCCESS);   // parents of a listed key exist
}

// Reads reuse the tree of text they have seen: a file changed behind the
// store's back, in place and at once, is read as it is now.
TEST_F(RegistryStoreTest, ReadsFollowTheFileAsItIsNow)
{
    // The third text's value line is damaged, so the value is missing; the fourth brings back the
    // second's text after it, so only a fresh read can find the value again.
    const struct { const char* text; LONG result; DWORD value; } versions[] = {
        {"[Software]\n\"v\"=dword:1\n", ERROR_SUCCESS, 1},
        {"[Software]\n\"v\"=dword:2\n", ERROR_SUCCESS, 2},
        {"[Software]\n\"v\"=nonsense\n", ERROR_FILE_NOT_FOUND, 0},
        {"[Software]\n\"v\"=dword:2\n", ERROR_SUCCESS, 2},
    };
    for (const auto& version : versions) {
        SCOPED_TRACE(version.text);
        // Each version is written at once after the last, so the file has not settled and every
        // read reads the file again.
        std::ofstream(store.file()) << version.text;
        plat::DebugCapture log;
        RegistryValue v;
        EXPECT_EQ(store.read_value(u"Software", u"v", v), version.result);
        if (version.result == ERROR_SUCCESS) {
            EXPECT_EQ(v, dword_value(version.value));
        }
    }
    ASSERT_EQ(store.write_value(u"Software", u"v", dword_value(3)), ERROR_SUCCESS);
    RegistryValue v;
    // A fresh store shares the process-wide cache but still sees the saved value.
    ASSERT_EQ(RegistryStore(registry.folder(), Hive::CurrentUser).read_value(u"Software", u"v", v), ERROR_SUCCESS);
    EXPECT_EQ(v, dword_value(3));
}

// A hive that has stood unchanged is not read again while stat shows it as it
// was; a change by another process is seen at the next read all the same:
// one that keeps the file's inode, size and modification time (written in
// place, the time put back) by its change time, one that replaces the file
// at once after the last change by a new read.
TEST_F(RegistryStoreTest, ReadsSeeChangesOfOtherProcessesOnceTheHiveWasKept)
{
    ASSERT_EQ(store.create_key(u"Software", nullptr), ERROR_SUCCESS);
    ASSERT_EQ(store.write_value(u"Software", u"v", dword_value(1)), ERROR_SUCCESS);
    // Longer than any file system's time tick: from here the hive has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    RegistryValue v;
    ASSERT_EQ(store.read_value(u"Software", u"v", v), ERROR_SUCCESS);
    ASSERT_EQ(v, dword_value(1));

    // The child leaves by _exit so the parent's test state is not torn down twice; success needs a
    // normal exit with 0.
    const auto in_another_process = [](const std::function<bool()>& change) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(change() ? 0 : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const std::filesystem::path file = store.file();
    const struct { const char* how; std::function<bool()> change; DWORD now; } changes[] = {
        {"rewritten in place, its times put back", [file] {
             struct stat before {};
             std::string text = read_text(file);
             const std::size_t at = text.find("dword:00000001");
             if (::stat(file.c_str(), &before) != 0 || at == std::string::npos) return false;
             // 14 is the length of "dword:00000001"; the replacement has the same length, so the
             // size stays.
             text.replace(at, 14, "dword:00000002");
             // Opened without truncation: the same inode, rewritten in place.
             std::fstream(file, std::ios::in | std::ios::out) << text;
             // Putting back atime and mtime leaves only ctime changed, the one field a writer
             // cannot set.
             const timespec times[] = {before.st_atim, before.st_mtim};
             return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
         }, 2},
        {"replaced through the store", [folder = registry.folder()] {
             // The store replaces the file through rename, so the inode changes even within one
             // time tick.
             return RegistryStore(folder, Hive::CurrentUser).write_value(u"Software", u"v", dword_value(3)) ==
                    ERROR_SUCCESS;
         }, 3},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.how);
        ASSERT_TRUE(in_another_process(change.change));
        ASSERT_EQ(store.read_value(u"Software", u"v", v), ERROR_SUCCESS);
        EXPECT_EQ(v, dword_value(change.now));
    }
}

TEST_F(RegistryStoreTest, ReadOnlyHiveRefusesChanges)
{
    ASSERT_EQ(store.create_key(u"Software", nullptr), ERROR_SUCCESS);
    ASSERT_EQ(::chmod(store.file().c_str(), 0444), 0);
    EXPECT_EQ(store.check_writable(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.create_key(u"Software\\New", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.find_key(u"Software"), ERROR_SUCCESS);
    // Read-only applies per hive file: the folder stays writable, so another hive there accepts
    // changes.
    RegistryStore machine(registry.folder(), Hive::LocalMachine);   // other hives stay writable
    EXPECT_EQ(machine.create_key(u"Software", nullptr), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    // 4 writers of 40 distinct names each: 160 values must remain, and any lost update would leave
    // fewer.
    constexpr int writers = 4, per_writer = 40;
    ASSERT_EQ(store.create_key(u"K", nullptr), ERROR_SUCCESS);
    auto write_values = [&](int writer) {
        // Each writer uses its own store, yet the threads share the process-wide cache and the
        // children their forked copies of it.
        RegistryStore own(registry.folder(), Hive::CurrentUser);
        for (int i = 0; i < per_writer; ++i) {
            const std::string ascii = "w" + std::to_string(writer) + "-" + std::to_string(i);
            const std::u16string name(ascii.begin(), ascii.end());
            if (own.write_value(u"K", name, dword_value(DWORD(i))) != ERROR_SUCCESS) return false;
        }
        return true;
    };
    // Two writers in child processes, two in threads of this one.
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must not return into gtest: _exit reports only the writes' result.
        if (pid == 0) ::_exit(write_values(w) ? 0 : 1);
        children.push_back(pid);
    }
    bool ok2 = false, ok3 = false;
    std::thread t2([&] { ok2 = write_values(2); });
    std::thread t3([&] { ok3 = write_values(3); });
    t2.join();
    t3.join();
    EXPECT_TRUE(ok2 && ok3);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<plat::NamedRegistryValue> values;
    ASSERT_EQ(store.values(u"K", values), ERROR_SUCCESS);
    EXPECT_EQ(values.size(), std::size_t(writers * per_writer));
}

TEST(RegistryStoreFolder, FollowsEnvironment)
{
    plat::TemporaryRegistry registry;
    // TemporaryRegistry makes default_folder point at its own folder.
    EXPECT_EQ(RegistryStore::default_folder(), registry.folder());
    // Relative values are no folder: the hives never land below the working folder.
    const struct { const char* registry; const char* config; const char* folder; } cases[] = {
        {nullptr, "/x/config", "/x/config/Corvalen/Strimo/registry"},
        {nullptr, "relative/config", "/x/home/.config/Corvalen/Strimo/registry"},
        {"relative/registry", nullptr, "/x/home/.config/Corvalen/Strimo/registry"},
    };
    plat::ScopedEnvironment home("HOME", "/x/home");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        plat::ScopedEnvironment dir("STRIMO_REGISTRY_DIR", c.registry);
        plat::ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(RegistryStore::default_folder(), std::filesystem::path(c.folder));
    }
}

TEST(RegistryStoreFolder, StoreWithoutAFolderReadsEmptyAndRefusesWrites)
{
    // An empty folder makes file() the relative "HKEY_CURRENT_USER.reg".
    RegistryStore store({}, plat::Hive::CurrentUser);
    // load gives the empty tree, whose root always exists.
    EXPECT_EQ(store.find_key(u""), ERROR_SUCCESS);
    EXPECT_EQ(store.find_key(u"Software"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store.create_key(u"Software", nullptr), ERROR_ACCESS_DENIED);
    // The refused write leaves nothing in the working folder.
    EXPECT_FALSE(std::filesystem::exists(store.file()));
}

TEST(RegistryText, TextEndsAtTheFirstZeroUnitOrTheDataEnd)
{
    // registry_text reads little-endian units up to the first zero unit or the data's end,
    // dropping an odd last byte.
    const struct { std::vector<BYTE> data; std::u16string text; } cases[] = {
        {{'h', 0, 'i', 0, 0, 0}, u"hi"},            // as Windows stores it
        {{'h', 0, 'i', 0}, u"hi"},                  // no terminator: the data's end
        {{'h', 0, 0, 0, 'x', 0}, u"h"},             // the first zero unit ends it
        {{'h', 0, 'i'}, u"h"},                      // an odd last byte is no unit
        {{0xAC, 0x20}, u"\u20AC"},                  // little-endian units
        {{}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::utf16_to_utf8(c.text));
        EXPECT_EQ(plat::registry_text(c.data), c.text);
    }
    // € is 0x20AC, so AC 20, then 'a' 0, then one zero unit as terminator.
    EXPECT_EQ(plat::registry_text_data(u"\u20ACa"), (std::vector<BYTE>{0xAC, 0x20, 'a', 0, 0, 0}));
}

}
