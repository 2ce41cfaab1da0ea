/*
 * Runs the file helpers against real files, each test in a fresh TempFolder. Failures come back as
 * errno values: read_file gives an error and no bytes, and the writers and movers return 0 or an
 * errno. The tests check that write_file_atomic replaces a file whole and leaves no temporary
 * beside it, that move_file and move_to_free_name never overwrite, and that list_folder sorts its
 * entries. names_in checks that nothing else is left in a folder, so a stray temporary fails the
 * test that calls it.
 */
#include "platform/fs/Files.h"

#include "platform/fs/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives the entry names in list_folder's order; it checks list_folder with EXPECT, not ASSERT, so
// the caller still compares whatever names came back.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<plat::FolderEntry> entries;
    EXPECT_TRUE(plat::list_folder(folder, entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

}

// On failure read_file's result tests false, holds the errno in error and has empty bytes.
TEST(Files, ReadingAMissingFileReportsNotFound)
{
    plat::TempFolder dir;
    const auto data = plat::read_file(dir / "absent");
    EXPECT_FALSE(data);
    EXPECT_EQ(data.error, ENOENT);
    EXPECT_TRUE(data.bytes.empty());
}

TEST(Files, WrittenBytesReadBackExactly)
{
    // Byte i holds i*7 truncated to a char, so byte 37 holds 259 mod 256 = 3; the pattern repeats
    // every 256 bytes and includes zero bytes.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    // The second content needs its explicit length 5, or the literal would stop at its NUL; it
    // also carries CR LF, which must come back unchanged.
    for (const std::string& content : {std::string(), std::string("a\0b\r\n", 5), big}) {
        SCOPED_TRACE(content.size());
        // Each content gets its own folder, so names_in sees only this pass's file.
        plat::TempFolder dir;
        ASSERT_EQ(plat::write_file_atomic(dir / "f.bin", content), 0);
        const auto data = plat::read_file(dir / "f.bin");
        ASSERT_TRUE(data);
        EXPECT_EQ(data.bytes, content);
        // Exactly one name left shows that any temporary the write used was removed.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.bin"});
    }
}

TEST(Files, ReplacingKeepsPermissionBitsAndLeavesNoTemporary)
{
    plat::TempFolder dir;
    const auto path = dir / "hive";
    ASSERT_EQ(plat::write_file_atomic(path, "old"), 0);
    // 0640 differs from what a new file would get, so the second write must copy the old mode
    // rather than make a fresh one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(plat::write_file_atomic(path, "new"), 0);
    EXPECT_EQ(plat::read_file(path).bytes, "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"hive"});
}

TEST(Files, FailedWriteLeavesTargetWholeAndNoTemporary)
{
    plat::TempFolder dir;
    ASSERT_TRUE(fs::create_directory(dir / "taken"));
    // The file inside makes "taken" a non-empty folder, which a rename cannot replace.
    ASSERT_EQ(plat::write_file_atomic(dir / "taken/inside", "keep"), 0);

    EXPECT_NE(plat::write_file_atomic(dir / "taken", "replace a folder"), 0);
    EXPECT_EQ(plat::read_file(dir / "taken/inside").bytes, "keep");
    // Only "taken" remains: the failed write cleaned up its temporary.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"taken"});

    // A missing parent gives ENOENT, and an empty path gives EINVAL before anything is tried.
    EXPECT_EQ(plat::write_file_atomic(dir / "missing/f", "x"), ENOENT);
    EXPECT_EQ(plat::write_file_atomic("", "x"), EINVAL);
}

// Both contents have different lengths, so a read that caught half of each would match neither; a
// failed read also counts as torn, so the file must never be missing while it is replaced.
TEST(Files, ReaderNeverSeesAMixOfTwoWrites)
{
    plat::TempFolder dir;
    const auto path = dir / "shared";
    const std::string a(50000, 'a'), b(70000, 'b');
    ASSERT_EQ(plat::write_file_atomic(path, a), 0);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done)
            if (auto data = plat::read_file(path); !data || (data.bytes != a && data.bytes != b)) ++torn;
    });
    std::vector<std::thread> writers;
    for (const std::string* content : {&a, &b})
        writers.emplace_back([&, content] {
            for (int i = 0; i < 20; ++i) EXPECT_EQ(plat::write_file_atomic(path, *content), 0);
        });
    for (auto& w : writers) w.join();
    // done is set only after both writers have joined, so the reader runs through all 40 writes.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared"});
}

TEST(Files, MoveNeverReplacesAndAppendAddsAtTheEnd)
{
    plat::TempFolder dir;
    ASSERT_EQ(plat::write_file_atomic(dir / "a", "first"), 0);
    ASSERT_EQ(plat::write_file_atomic(dir / "b", "second"), 0);
    // An existing target gives EEXIST, and b keeps its own bytes.
    EXPECT_EQ(plat::move_file(dir / "a", dir / "b"), EEXIST);
    EXPECT_EQ(plat::read_file(dir / "b").bytes, "second");
    EXPECT_EQ(plat::move_file(dir / "a", dir / "c"), 0);
    EXPECT_EQ(plat::read_file(dir / "c").bytes, "first");
    EXPECT_EQ(plat::read_file(dir / "a").error, ENOENT);
    // a went to c, so it no longer exists to move.
    EXPECT_EQ(plat::move_file(dir / "a", dir / "d"), ENOENT);

    // The first append creates log; the second adds after it.
    EXPECT_EQ(plat::append_file(dir / "log", "one\n"), 0);
    EXPECT_EQ(plat::append_file(dir / "log", "two\n"), 0);
    EXPECT_EQ(plat::read_file(dir / "log").bytes, "one\ntwo\n");
    EXPECT_EQ(plat::append_file(dir / "missing/log", "x"), ENOENT);
}

// Two writers that want one name each keep their own file: the later one
// gets a numbered name beside it, and nothing is written over.
TEST(Files, MoveToFreeNameNeverReplacesAndNumbersBeforeTheExtension)
{
    // n of 1 leaves the path as it is. The number goes before the last extension of the file name
    // only: the dot in "d.x" belongs to the folder, and a leading dot, as in ".hidden", is no
    // extension.
    const struct { const char* path; int n; const char* name; } names[] = {
        {"/d/clip.mp4", 1, "/d/clip.mp4"},
        {"/d/clip.mp4", 2, "/d/clip (2).mp4"},
        {"/d/a.b.mp4", 3, "/d/a.b (3).mp4"},
        {"/d.x/clip", 2, "/d.x/clip (2)"},
        {"/d/.hidden", 2, "/d/.hidden (2)"},
    };
    for (const auto& c : names) EXPECT_EQ(plat::numbered_name(c.path, c.n), c.name) << c.path;

    plat::TempFolder dir;
    ASSERT_EQ(plat::write_file_atomic(dir / "clip.mp4", "user's"), 0);
    ASSERT_EQ(plat::write_file_atomic(dir / "clip (2).mp4", "second"), 0);
    ASSERT_EQ(plat::write_file_atomic(dir / "new", "new"), 0);
    std::string got;
    // clip.mp4 and clip (2).mp4 are taken, so the first free name is clip (3).mp4, given back
    // through got.
    EXPECT_EQ(plat::move_to_free_name(dir / "new", dir / "clip.mp4", got), 0);
    EXPECT_EQ(got, dir / "clip (3).mp4");
    EXPECT_EQ(plat::read_file(got).bytes, "new");
    EXPECT_EQ(plat::read_file(dir / "clip.mp4").bytes, "user's");
    EXPECT_EQ(plat::read_file(dir / "clip (2).mp4").bytes, "second");
    EXPECT_EQ(plat::move_to_free_name(dir / "gone", dir / "x", got), ENOENT);

    std::string first, second;
    // Two calls with the same base give two different open descriptors and names, each base + "."
    // + something + suffix.
    const int a = plat::create_unique_file(dir / "clip.mp4", ".part", first);
    const int b = plat::create_unique_file(dir / "clip.mp4", ".part", second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ::close(a);
    ::close(b);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with(dir / "clip.mp4.") && first.ends_with(".part")) << first;
    // A new file's mode: the unique one becomes the user's file beside others made by a plain open.
    const mode_t mask = ::umask(022);
    const int c = plat::create_unique_file(dir / "clip.mp4", ".part", first);
    ::umask(mask);
    ASSERT_GE(c, 0);
    struct stat made {};
    ASSERT_EQ(::fstat(c, &made), 0);
    ::close(c);
    EXPECT_EQ(made.st_mode & 0777, 0644u) << std::oct << (made.st_mode & 0777);
    // A missing folder gives -1, not an errno value.
    EXPECT_EQ(plat::create_unique_file(dir / "missing/clip", ".part", first), -1);
}

TEST(Files, ListFolderGivesSortedEntriesWithKindsAndSizes)
{
    plat::TempFolder dir;
    ASSERT_EQ(plat::write_file_atomic(dir / "b.dat", std::string(1234, 'x')), 0);
    ASSERT_EQ(plat::write_file_atomic(dir / "a.txt", ""), 0);
    ASSERT_TRUE(fs::create_directory(dir / "c"));
    // The link points at b.dat, so its entry is followed and shows a 1234-byte file.
    fs::create_symlink(dir / "b.dat", dir / "d-link");

    std::vector<plat::FolderEntry> entries;
    ASSERT_TRUE(plat::list_folder(dir.path(), entries));
    // The entries come sorted by name, with no "." or "..".
    ASSERT_EQ(entries.size(), 4u);
    const struct { const char* name; plat::EntryKind kind; std::uint64_t size; } expected[] = {
        {"a.txt", plat::EntryKind::File, 0},
        {"b.dat", plat::EntryKind::File, 1234},
        {"c", plat::EntryKind::Folder, 0},
        {"d-link", plat::EntryKind::File, 1234},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].kind, expected[i].kind);
        EXPECT_EQ(entries[i].size, expected[i].size);
    }
}

// The stale entry shows that list_folder empties its output even when it fails.
TEST(Files, ListingAMissingFolderFails)
{
    plat::TempFolder dir;
    std::vector<plat::FolderEntry> entries{{"stale", plat::EntryKind::File}};
    EXPECT_FALSE(plat::list_folder(dir / "absent", entries));
    EXPECT_TRUE(entries.empty());
}

// FileExists follows links and is true only for a regular file; a folder, a missing file, a
// dangling link and an empty path are all false.
TEST(Files, OnlyRegularFilesExist)
{
    plat::TempFolder dir;
    fs::create_directories(dir / "folder");
    { std::ofstream(dir / "clip.mp4") << "x"; }
    fs::create_symlink(dir / "clip.mp4", dir / "link.mp4");
    fs::create_symlink(dir / "gone.mp4", dir / "dangling.mp4");
    const struct {
        std::string path;
        bool exists;
    } cases[] = {{dir / "clip.mp4", true}, {dir / "link.mp4", true},     {dir / "folder", false},
                 {dir / "gone.mp4", false}, {dir / "dangling.mp4", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.exists);
    }
}
