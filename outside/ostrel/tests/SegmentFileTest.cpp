/*
 * Exercises SegmentFile, which keeps beside a data file a map of which 32768-byte segments are
 * whole, so that a later resume can continue a download. Each test makes a file through create, or
 * writes a map by hand, in a temporary folder, then reopens it through resume and checks the
 * marks, total, downloaded bytes and chosen data name. Maps are tried both with the OSTSEG02
 * header (address and data path) and in the headerless OSTSEG01 form. write takes the start of the
 * run, the offset, the bytes and their length, and a segment is marked only once the run covers it
 * whole.
 */
#include "outside/ostrel/SegmentFile.h"
#include "outside/ostrel/IOstrel.h"
#include "outside/ostrel/tests/TestServer.h"
#include "outside/ostrel/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

using namespace ostrel_test;
using ostrel::SegmentFile;

// The address that create stores in the map and resume compares against; the "another address"
// case depends on a mismatch with it.
constexpr const char* address = "http://127.0.0.1/clip.flv";

std::unique_ptr<SegmentFile> fresh(const std::string& data, const std::string& map)
{
    int error = 0;
    // create reports failure through error; the file is returned either way, so callers still
    // assert it is non-null.
    auto file = SegmentFile::create(data, map, address, error);
    EXPECT_EQ(error, 0);
    return file;
}

// What the map at map holds for the address, resumed.
std::unique_ptr<SegmentFile> resumed(const std::string& map, const std::string& data = {})
{
    // resume takes the map, the address and the candidate data names (whole, then ".part"); both a
    // failed resume and a found map without a usable file come back as nullptr.
    auto found = SegmentFile::resume(map, address, {data, data + ".part"});
    return found ? std::move(found->file) : nullptr;
}

TEST(SegmentFile, MarksWholeSegmentsOnlyAndKeepsThemAcrossReopening)
{
    plat::TempFolder folder;
    auto target = folder / "t.flv", map = folder / "t.map";
    const std::string body = make_bytes(3 * 32768 + 10, 1);
    {
        auto file = fresh(target, map);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->total(), -1);
        ASSERT_TRUE(file->set_total(static_cast<LONGLONG>(body.size())));
        // A run from segment 2: its first segment whole, the last (short) one whole.
        ASSERT_EQ(file->write(2 * 32768, 2 * 32768, body.data() + 2 * 32768, 32768 + 10), 0);
        // A run from 0 that stops half way through segment 0.
        ASSERT_EQ(file->write(0, 0, body.data(), 1000), 0);
        // Only the first 1000 bytes of segment 0 were written, so it stays unmarked.
        EXPECT_FALSE(file->present(0));
        EXPECT_TRUE(file->present(2));
        // Segment 3 holds just the last 10 bytes of the 3 * 32768 + 10 total, so those 10 bytes
        // make it whole.
        EXPECT_TRUE(file->present(3));
        // Only whole segments count: segment 2 plus the 10-byte segment 3, not the 1000 partial
        // bytes.
        EXPECT_EQ(file->downloaded(), 32768 + 10);
    }
    auto file = resumed(map);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->data(), target);
    EXPECT_EQ(file->total(), static_cast<LONGLONG>(body.size()));
    EXPECT_EQ(file->downloaded(), 32768 + 10);
    // Starting at present segment 3, the search passes the end and finds segments 0 and 1 missing.
    auto run = file->next_missing(3);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->first, 0) << "wraps to the start";
    EXPECT_EQ(run->last, 1);
    EXPECT_FALSE(file->complete());
}

TEST(SegmentFile, AChangedSizeEmptiesTheMap)
{
    plat::TempFolder folder;
    auto file = fresh(folder / "t", folder / "m");
    ASSERT_TRUE(file);
    const std::string body = make_bytes(32768, 2);
    ASSERT_TRUE(file->set_total(32768));
    ASSERT_EQ(file->write(0, 0, body.data(), body.size()), 0);
    EXPECT_TRUE(file->complete());
    // A total that differs from the one already set is refused, and every mark is dropped.
    EXPECT_FALSE(file->set_total(40000));
    EXPECT_EQ(file->downloaded(), 0);
    EXPECT_FALSE(file->present(0));
}

TEST(SegmentFile, DamagedMapsAndMapsOfAnotherAddressResumeNothing)
{
    // The header holds the address and a data path, each ended by a NUL; sized prefixes it with
    // the magic, an 8-byte size and the 4-byte header length.
    const std::string header = std::string(address) + '\0' + "/x/t.part" + '\0';
    const auto length = static_cast<std::uint32_t>(header.size());
    const std::string sized = std::string("OSTSEG02") + std::string("\x10\0\0\0\0\0\0\0", 8) +
                              std::string(reinterpret_cast<const char*>(&length), 4) + header;
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"foreign file", "hello, this is not a map at all"},
        {"short header", "OSTSEG02"},
        {"header longer than the file", std::string("OSTSEG02") + std::string(8, '\0') + std::string("\xFF\0\0\0", 4)},
        {"more marks than the size allows", sized + "\1\1"},
        {"negative size", std::string("OSTSEG01") + std::string(8, '\xF0') + "\1"},
        {"another address", std::string("OSTSEG02") + std::string(8, '\xFF') + std::string("\x0C\0\0\0", 4) +
                                std::string("http://a/\0b\0", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TempFolder folder;
        // The stray data file checks that a rejected map leaves whatever sits at the data name
        // untouched.
        std::ofstream(folder / "m", std::ios::binary) << c.content;
        std::ofstream(folder / "t") << "someone's";
        EXPECT_FALSE(SegmentFile::resume(folder / "m", address, {folder / "t", folder / "t.part"}));
        EXPECT_EQ(read_file(folder / "t"), "someone's");
    }
}

// A map never stands in for its data file: a missing one, or a whole one of
// another size, is not resumed, and no file is made in its place.
TEST(SegmentFile, AMissingOrResizedDataFileIsNotResumed)
{
    plat::TempFolder folder;
    const std::string body = make_bytes(40000, 4);
    {
        auto file = fresh(folder / "t", folder / "m");
        ASSERT_TRUE(file->set_total(40000));
        ASSERT_EQ(file->write(0, 0, body.data(), body.size()), 0);
        ASSERT_TRUE(file->complete());
    }
    // The map still records 40000 whole bytes, but the data file on disk no longer matches that
    // size.
    std::filesystem::resize_file(folder / "t", 50000);
    // With no candidate names, resume falls back on the data path kept in the map; found->data
    // reports it even when no file is opened.
    auto found = SegmentFile::resume(folder / "m", address, {});
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->file) << "a whole file of another size";
    std::filesystem::remove(folder / "t");
    found = SegmentFile::resume(folder / "m", address, {});
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->file);
    EXPECT_EQ(found->data, folder / "t");
    EXPECT_FALSE(std::filesystem::exists(folder / "t")) << "nothing stands in for the missing file";
}

TEST(SegmentFile, UnknownSizeEndsWithTheLastSegment)
{
    plat::TempFolder folder;
    auto file = fresh(folder / "t", folder / "m");
    ASSERT_TRUE(file);
    const std::string body = make_bytes(32768 + 7, 3);
    auto run = file->next_missing(0);
    ASSERT_TRUE(run);
    // A last of -1 means the missing run has no end while the total is unknown.
    EXPECT_EQ(run->last, -1) << "open ended while the size is unknown";
    ASSERT_EQ(file->write(0, 0, body.data(), body.size()), 0);
    EXPECT_FALSE(file->present(1));
    // Fixing the total at the bytes written makes the 7-byte segment 1 the short last segment, so
    // it counts as whole.
    file->finish_unknown_size(static_cast<LONGLONG>(body.size()));
    EXPECT_TRUE(file->complete());
    char tail[16];
    LONG read = 0;
    // A 16-byte read at the last segment yields only the 7 bytes that exist.
    EXPECT_EQ(file->read(32768, tail, sizeof tail, &read), OSTREL_OK);
    EXPECT_EQ(read, 7);
}

}

// A map of the first kind (no header) is rewritten whole before it is used;
// a rewrite that fails half way (here: writes past 4 KiB fail, as they would
// end when the process is killed) keeps every mark it had.
TEST(SegmentFile, AMapOfTheFirstKindIsTakenOverAndAFailedRewriteLeavesIt)
{
    plat::TempFolder folder;
    auto target = folder / "t", map = folder / "m";
    const LONGLONG segments = 6000;
    const LONGLONG total = segments * 32768;
    std::string marks;
    for (LONGLONG i = 0; i < segments; ++i)
        marks += i % 2 == 0 ? '\1' : '\0';
    // The first form: magic, an 8-byte total, then one mark byte per segment, with every even
    // segment marked (3000 of 6000).
    std::ofstream(map, std::ios::binary) << "OSTSEG01" << std::string(reinterpret_cast<const char*>(&total), 8) << marks;
    std::ofstream(target + ".part") << "partial";
    {
        // The 6000 mark bytes alone pass the 4096-byte limit, so the rewrite into the new form
        // fails, resume gives nothing, and the old map must survive for the next try.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(resumed(map, target));
    }
    {
        auto file = resumed(map, target);
        ASSERT_TRUE(file);
        // A headerless map carries no data path, so the unfinished ".part" candidate is taken.
        EXPECT_EQ(file->data(), target + ".part") << "unfinished: the partial name";
        EXPECT_EQ(file->total(), total);
        EXPECT_EQ(file->downloaded(), segments / 2 * 32768);
        const std::string body = make_bytes(32768, 6);
        // Segment 1 is odd and was unmarked, so this adds exactly one segment.
        ASSERT_EQ(file->write(32768, 32768, body.data(), body.size()), 0);
    }
    auto file = resumed(map, target);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->downloaded(), (segments / 2 + 1) * 32768) << "a mark after the rewrite lands in the new form";
    EXPECT_TRUE(read_file(map).starts_with("OSTSEG02"));
}

// The validator is kept with the map; a restart forgets it with the bytes.
TEST(SegmentFile, TheValidatorIsKeptAndARestartForgetsEverything)
{
    plat::TempFolder folder;
    const std::string body = make_bytes(70000, 7);
    {
        auto file = fresh(folder / "t", folder / "m");
        ASSERT_TRUE(file->set_total(70000));
        // Marks only segment 0; bytes 32768 to 39999 of segment 1 are written but do not finish
        // it.
        ASSERT_EQ(file->write(0, 0, body.data(), 40000), 0);
        EXPECT_EQ(file->set_validator("\"v1\""), 0);
        // Continuing the run begun at 32768 lets the earlier bytes count, finishing segment 1 and
        // the short segment 2 (65536 to 69999).
        ASSERT_EQ(file->write(32768, 40000, body.data() + 40000, 30000), 0);
        EXPECT_TRUE(file->complete()) << "marks land after a validator that made the header longer";
    }
    auto file = resumed(folder / "m");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->validator(), "\"v1\"");
    EXPECT_TRUE(file->complete());
    // restart clears the validator, total and marks, truncates the data to zero bytes, and the map
    // keeps that state (checked after reopening).
    file->restart();
    EXPECT_EQ(file->validator(), "");
    EXPECT_EQ(file->total(), -1);
    EXPECT_EQ(file->downloaded(), 0);
    EXPECT_EQ(std::filesystem::file_size(folder / "t"), 0u);
    file.reset();
    file = resumed(folder / "m");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->downloaded(), 0);
}

// Written in small pieces, a run still marks each segment once it is whole.
TEST(SegmentFile, SmallWritesMarkEachSegmentWhenItIsWhole)
{
    plat::TempFolder folder;
    auto file = fresh(folder / "t", folder / "m");
    ASSERT_TRUE(file);
    const std::string body = make_bytes(4 * 32768, 5);
    ASSERT_TRUE(file->set_total(static_cast<LONGLONG>(body.size())));
    const std::size_t piece = 1000;
    // Pieces of 1000 bytes from segment 1 on; for example, at + n = 65768 gives whole = 2, so only
    // segment 1 is present.
    for (std::size_t at = 32768; at < body.size(); at += piece) {
        const std::size_t n = std::min(piece, body.size() - at);
        ASSERT_EQ(file->write(32768, static_cast<LONGLONG>(at), body.data() + at, n), 0);
        const auto whole = static_cast<LONGLONG>((at + n) / 32768);
        for (LONGLONG i = 1; i < 4; ++i)
            EXPECT_EQ(file->present(i), i < whole) << "segment " << i << " after " << at + n;
    }
    // Nothing was written below 32768, so segment 0 stays missing and downloaded covers segments 1
    // to 3.
    EXPECT_FALSE(file->present(0));
    EXPECT_EQ(file->downloaded(), 3 * 32768);
}
