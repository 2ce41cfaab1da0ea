/*
 * Exercises CTranscode against FakeEngine doubles from EngineMaker, with real files in a
 * TempFolder. It covers the commands Start sends, and when an engine is made and released. It
 * checks how position and duration events turn into Percent, and that only one end event counts
 * per run. It checks that Finish replaces a source of the output's own name only after completion,
 * and that an output name another file holds stays untouched while each finished copy gets a
 * folder of its own. The fake engine's calls() records each command as its code, followed by a
 * path when one is sent.
 */
#include "playback/devicesync/CTranscode.h"

#include "FakeEngine.h"

#include "platform/base/Utf.h"
#include "platform/fs/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using sync_test::EngineMaker;

namespace {

// Reads the whole file as text; a path that cannot be opened gives an empty string, since the
// stream's buffer then yields nothing.
std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// CTranscode takes and returns UTF-16 paths, while the files are checked through UTF-8 strings.
std::u16string wide(const std::string& text) { return plat::utf8_to_utf16(text); }
std::string utf8(const std::u16string& text) { return plat::utf16_to_utf8(text); }

}  // namespace

TEST(CTranscode, StartSendsSourceTemporaryOutputAndRunOnly)
{
    plat::TempFolder dir;
    const std::string source = dir.path() + "/clip.flv";
    const std::string output = dir.path() + "/clip.mp4";
    // Each case sets what the engine maker and the run command answer, and which source is given;
    // started is Start's result and engine_made whether an engine exists afterwards. With an empty
    // source Start returns before it makes an engine, so nothing is made or released.
    const struct {
        const char* name;
        bool makes;
        LONG run_answer;
        std::u16string source;
        bool started;
        bool engine_made;
    } cases[] = {
        {"runs", true, 1, wide(source), true, true},
        {"the run is refused", true, -1, wide(source), false, true},
        {"no engine can be made", false, 1, wide(source), false, false},
        {"no source", true, 1, u"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineMaker maker;
        maker.makes = c.makes;
        maker.run_answer = c.run_answer;
        {
            // The inner scope ends the CTranscode before the release count is checked, so its
            // destructor has run by then.
            CTranscode transcode(maker.engine(), nullptr);
            EXPECT_EQ(transcode.Start(c.source, wide(output)), c.started);
            EXPECT_EQ(transcode.IsRunning(), c.engine_made);
            // The four commands Start sends, in its order: the listener, the source, the temporary
            // output and the run. The run is recorded even when the engine refuses it.
            if (c.engine_made) {
                EXPECT_EQ(maker.last()->calls(), (std::vector<std::string>{"3", "12289 " + source,
                                                                           "28672 " + utf8(transcode.Temporary()),
                                                                           "4098"}));
            }
        }
        // One release per engine made, also when the run was refused: the destructor frees any
        // engine Start created.
        EXPECT_EQ(maker.released(), c.engine_made ? 1 : 0);
        if (c.engine_made) {
            EXPECT_EQ(maker.last()->calls().back(), "4") << "the listener goes before the engine";
        }
    }
}

TEST(CTranscode, PercentIsPositionOverDurationAndZeroWithoutADuration)
{
    plat::TempFolder dir;
    EngineMaker maker;
    CTranscode transcode(maker.engine(), nullptr);
    ASSERT_TRUE(transcode.Start(wide(dir.path() + "/a.flv"), wide(dir.path() + "/a.mp4")));
    sync_test::FakeEngine& engine = *maker.last();
    const struct {
        INT_PTR position;
        INT_PTR duration;
        int percent;
    } cases[] = {{5, 0, 0}, {5, -3, 0}, {0, 10, 0}, {5, 10, 50}, {10, 10, 100}, {1, 3, 33}, {12, 10, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.duration));
        EXPECT_EQ(engine.raise(EVT_DURATION, c.duration), 0);
        EXPECT_EQ(engine.raise(EVT_POSITION, c.position), 0);
        EXPECT_EQ(transcode.Percent(), c.percent);
    }
    // A sender other than the engine gets -1 and changes nothing, so a complete event from &dir
    // leaves the outcome Running.
    EXPECT_EQ(transcode.OnEvent(nullptr, EVT_POSITION, 1, 0), -1) << "another sender";
    EXPECT_EQ(transcode.OnEvent(&dir, EVT_COMPLETE, 0, 0), -1);
    EXPECT_EQ(transcode.GetOutcome(), CTranscode::Outcome::Running);
}

// The download may already carry the output's name: the source stays whole
// until the engine has finished, and a failed run leaves it as it was.
TEST(CTranscode, TheOutputReplacesNothingUntilTheRunCompleted)
{
    // end is the first event raised; outcome is what GetOutcome must then report, finished is
    // Finish's result, and left is the text expected at the shared path afterwards.
    const struct {
        const char* name;
        LONG end;
        CTranscode::Outcome outcome;
        bool finished;
        const char* left;
    } cases[] = {
        {"completed", EVT_COMPLETE, CTranscode::Outcome::Completed, true, "transcoded"},
        {"failed", EVT_GRAPH_FAILED, CTranscode::Outcome::Failed, false, "source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TempFolder dir;
        const std::string path = dir.path() + "/clip.mp4";
        std::ofstream(path) << "source";
        EngineMaker maker;
        int ended = 0;
        CTranscode transcode(maker.engine(), [&] { ++ended; });
        // Source and output are one path, so the engine writes to the temporary file and the
        // source keeps its bytes while the run stands.
        ASSERT_TRUE(transcode.Start(wide(path), wide(path)));
        EXPECT_EQ(contents(path), "source");
        // Both end events are raised again after the first: only the first compare-exchange from
        // Running succeeds, so the outcome stays and ended runs once.
        maker.last()->raise(c.end);
        maker.last()->raise(EVT_COMPLETE);
        maker.last()->raise(EVT_GRAPH_FAILED);
        EXPECT_EQ(ended, 1) << "one end per run";
        EXPECT_EQ(transcode.GetOutcome(), c.outcome);
        EXPECT_TRUE(transcode.Stop());
        // Completed: the temporary file is renamed onto the source's name. Failed: it is removed
        // and the source stays.
        EXPECT_EQ(transcode.Finish(), c.finished);
        EXPECT_EQ(contents(path), c.left);
        EXPECT_TRUE(transcode.Temporary().empty());
        // Only the file at the shared path is left, so Finish either moved or removed the
        // temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file is left";
        const auto calls = maker.last()->calls();
        EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"4100", "4097"}));
    }
    // A transcode that never started has no engine and no temporary file, so Stop and Finish both
    // return false.
    EngineMaker maker;
    CTranscode idle(maker.engine(), nullptr);
    EXPECT_FALSE(idle.Stop()) << "no engine";
    EXPECT_FALSE(idle.Finish());
}

// The device's copy and the download pane's download of one item name the
// same ".mp4": each writer has a temporary file of its own, made exclusively,
// and a file that stands at the output keeps its bytes: the finished copy
// keeps the name (the player's track title) in a folder of its own beside it.
TEST(CTranscode, AnOutputNameAnotherFileHoldsIsLeftAloneAndTheCopyTakesAFreeOne)
{
    plat::TempFolder dir;
    const std::string source = dir.path() + "/clip.flv";
    const std::string output = dir.path() + "/clip.mp4";
    std::ofstream(source) << "source";
    EngineMaker first_maker, second_maker;
    CTranscode first(first_maker.engine(), nullptr), second(second_maker.engine(), nullptr);
    ASSERT_TRUE(first.Start(wide(source), wide(output)));
    // Both runs start before the output exists; each gets its own temporary file from the
    // exclusive creation in Start.
    ASSERT_TRUE(second.Start(wide(source), wide(output)));
    EXPECT_NE(first.Temporary(), second.Temporary()) << "two runs never share a temporary file";
    EXPECT_NE(first.Temporary(), wide(output + ".part")) << "the download's temporary name stays the download's";
    // A file written at the output's name after both runs started: Finish must not overwrite it.
    std::ofstream(output) << "the download pane's file";
    for (auto* maker : {&first_maker, &second_maker}) maker->last()->raise(EVT_COMPLETE);
    for (auto* transcode : {&first, &second}) {
        EXPECT_TRUE(transcode->Stop());
        // The output differs from the source, so Finish goes through place_beside: the move finds
        // the name taken and the file goes into a new folder made by mkdtemp beside it.
        EXPECT_TRUE(transcode->Finish());
    }
    EXPECT_EQ(contents(output), "the download pane's file");
    for (auto* transcode : {&first, &second}) {
        const std::filesystem::path got = utf8(transcode->Output());
        EXPECT_EQ(got.filename(), "clip.mp4");
        EXPECT_EQ(got.parent_path().parent_path(), dir.path());
        // The folder is the output's name with a leading dot and the six-character mkdtemp suffix,
        // as in .clip.mp4.XXXXXX with the X filled in.
        EXPECT_TRUE(got.parent_path().filename().string().starts_with(".clip.mp4.")) << got;
        EXPECT_EQ(contents(got), "transcoded");
    }
    // mkdtemp makes a different folder for each run, so the two copies never meet.
    EXPECT_NE(first.Output(), second.Output());
    EXPECT_EQ(contents(source), "source");
}
