#include "PlayDoubles.h"

#include "components/common/feeddb/RSSData.h"
#include "outside/ostrel/DownloadTaskInfo.h"
#include "outside/ostrel/testing/RefusingOstrel.h"
#include "playback/playlogic/FileTypes.h"
#include "playback/playlogic/uiLogicFilePlay.h"
#include "platform/base/Utf.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/window/FileDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using playtest::ControlPool;
using playtest::RecordingControl;
using playtest::RecordingHost;

namespace {

class PlayLogic : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControlPool::created = ControlPool::released = 0;
        host.downloader = &downloads;
        ControlPool::next = &control;
        logic = std::make_unique<UI::uiLogicFilePlay>(host, UI::PlayControllerFactory{&ControlPool::create, &ControlPool::release});
        control.commands.clear();
        host.clear();
    }
    void TearDown() override
    {
        logic.reset();
        EXPECT_EQ(host.unguarded, std::vector<std::string>{}) << "screens changed without UIRenderMutex";
    }
    // The tasks the controller was asked to play, in order.
    std::vector<PlayTaskInfo> tasks() const
    {
        std::vector<PlayTaskInfo> out;
        for (const auto& c : control.commands)
            if (c.code == CMD_PLAY_NOW) out.push_back(c.task);
        return out;
    }
    void restart_recording()
    {
        control.commands.clear();
        host.clear();
    }

    // Knows the download pane's downloads by key and path.
    struct Downloads final : ostrel_test::RefusingOstrel {
        std::map<std::pair<std::string, std::u16string>, std::u16string> finished;   // "" while it runs
        LONG DownloadedFile(const char* key, const std::u16string& local_path, std::u16string* file,
                            std::u16string*) override
        {
            auto found = finished.find({key, local_path});
            if (found == finished.end()) return 0;
            *file = found->second;
            return 1;
        }
    } downloads;
    playtest::CountedReader reader;   // before the control and the logic, which hold its address
    RecordingControl control;
    RecordingHost host;
    std::unique_ptr<UI::uiLogicFilePlay> logic;
};

TEST_F(PlayLogic, ControllerLifeIsSetUpAndTornDownInOrder)
{
    RecordingControl fresh;
    ControlPool::next = &fresh;
    {
        UI::uiLogicFilePlay made(host, {&ControlPool::create, &ControlPool::release});
        ASSERT_EQ(fresh.codes(), (std::vector<LONG>{CMD_SET_DOWNLOADER, CMD_INIT, CMD_ADD_LISTENER}));
        EXPECT_EQ(fresh.commands[0].pointer, host.downloader);
        EXPECT_EQ(fresh.commands[2].pointer, static_cast<IBaseEventHandler*>(&made));
        fresh.commands.clear();
        host.clear();
    }
    EXPECT_EQ(fresh.codes(), (std::vector<LONG>{CMD_STOP, CMD_CLOSE, CMD_REMOVE_LISTENER}));
    EXPECT_EQ(ControlPool::released, 1);
    EXPECT_TRUE(host.saw("no reader"));
    EXPECT_TRUE(host.saw("layer 1"));
}

TEST_F(PlayLogic, TransportOperationsSendTheirCommandsAndShowWhatComesNext)
{
    const struct {
        const char* name;
        std::function<void(UI::uiLogicFilePlay&)> run;
        std::vector<LONG> codes;
        const char* shown;   // the bar's new face, or null
    } cases[] = {
        {"stop", [](auto& l) { l.Stop(); }, {CMD_STOP, CMD_CLOSE}, nullptr},
        {"pause offers play", [](auto& l) { l.Pause(); }, {CMD_PAUSE}, "show play"},
        {"play offers pause", [](auto& l) { l.Play(); }, {CMD_RUN}, "show pause"},
        {"stop play", [](auto& l) { EXPECT_FALSE(l.StopPlay()); }, {CMD_STOP}, "show stop"},
        {"resume", [](auto& l) { EXPECT_FALSE(l.Resume()); }, {CMD_RUN}, "show pause"},
        {"restart", [](auto& l) { EXPECT_FALSE(l.Restart()); }, {CMD_RUN}, "show pause"},
        {"slot 11", [](auto& l) { l.Spare11(); }, {CMD_STOP, CMD_RUN}, "show pause"},
        {"slot 12", [](auto& l) { l.Spare12(); }, {CMD_STOP, CMD_RUN}, "show pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_recording();
        c.run(*logic);
        EXPECT_EQ(control.codes(), c.codes);
        if (c.shown) {
            EXPECT_TRUE(host.saw(c.shown));
        }
    }
}

TEST_F(PlayLogic, VolumeMapsPercentOntoTheEngineScale)
{
    const struct {
        int percent;
        LONG sent;
    } set[] = {{100, 100}, {0, 50}, {50, 75}, {37, 68}};
    for (const auto& c : set) {
        restart_recording();
        logic->SetVolume(c.percent);
        ASSERT_EQ(control.codes(), std::vector<LONG>{CMD_SET_VOLUME});
        EXPECT_EQ(control.commands[0].value, c.sent) << c.percent;
    }
    const struct {
        LONG reply;
        int percent;
    } get[] = {{75, 50}, {50, 0}, {100, 100}};
    for (const auto& c : get) {
        control.volume = c.reply;
        EXPECT_EQ(logic->GetVolume(), c.percent) << c.reply;
    }
}

TEST_F(PlayLogic, SeekingNeedsTheControllersSeekCapability)
{
    const struct {
        LONG version;
        bool sent;
    } cases[] = {{1, false}, {17, true}, {0x10, true}, {0xEF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        control.version = c.version;
        ASSERT_TRUE(logic->PlayFile(u"/v/a.mp4"));   // reads the version pair
        restart_recording();
        logic->Seek(30);
        if (c.sent) {
            ASSERT_EQ(control.codes(), std::vector<LONG>{CMD_SEEK});
            EXPECT_EQ(control.commands[0].value, 30);
        } else {
            EXPECT_TRUE(control.commands.empty());
        }
    }
}

// The engine reads a place, then tells it: a place read just before a seek
// began can come after the seek was sent. The bar stays where it was clicked
// until the play tells the place of the seek; the first place after that is
// shown whatever it is.
TEST_F(PlayLogic, APlaceReadBeforeASeekLeavesTheBarWhereItWasClicked)
{
    const struct {
        const char* name;
        LONG from, to;
        std::optional<LONG> told_while_sent;
        std::vector<LONG> told_after;
        std::vector<LONG> shown;
        LONG seek_result = 1;
    } cases[] = {
        {"read before, told while the seek is sent", 3, 30, 3, {30, 31}, {30, 31}},
        {"read before, told once the seek was sent", 3, 30, {}, {3, 30, 31}, {30, 31}},
        {"a backward seek", 40, 10, 40, {40, 10}, {10}},
        {"the place of the seek told while it is sent", 3, 30, 30, {31}, {30, 31}},
        {"the second place after the seek is shown, wherever it lands", 3, 30, {}, {3, 4}, {4}},
        {"a seek a second back, rounded", 20, 19, {}, {18, 19}, {18, 19}},
        {"the seek landed and played on before the first place", 3, 30, {}, {32, 33}, {33}},
        {"a seek the engine refused leaves every place", 3, 30, {}, {3, 4}, {3, 4}, -1},
    };
    auto& events = static_cast<IBaseEventHandler&>(*logic);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(logic->PlayFile(u"/v/a.mp4"));
        events.OnEvent(nullptr, EVT_POSITION, c.from, 0);
        control.tells_position_during_seek = c.told_while_sent;
        control.results[CMD_SEEK] = c.seek_result;
        host.clear();
        logic->Seek(c.to);
        for (const LONG place : c.told_after) events.OnEvent(nullptr, EVT_POSITION, place, 0);
        std::vector<LONG> shown;
        for (const auto& call : host.calls)
            if (call.rfind("video position ", 0) == 0) shown.push_back(std::stol(call.substr(15)));
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(PlayLogic, PlayFileHandsTheFileOverAndShowsItsTitle)
{
    const struct {
        std::u16string path;
        const char* title;
    } cases[] = {
        {u"/v/a.b.mp4", "title a.b"},
        {u"/v/clip", "title clip"},
        {u"/v.d/noext", "title noext"},       // the folder's dot is no extension
        {u"/v/x\\y.avi", "title y"},
        {u"/v/.hidden", "title .hidden"},
        {u"/v/\u4E2D\u6587.flv", "title \xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        restart_recording();
        ASSERT_TRUE(logic->PlayFile(c.path));
        EXPECT_EQ(control.codes(), (std::vector<LONG>{CMD_PLAY_NOW, CMD_PLAY_LIST, CMD_GET_VERSION, CMD_GET_MEDIA_KIND}));
        const auto played = tasks();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].local_path, c.path);
        EXPECT_EQ(played[0].url, plat::utf16_to_utf8(c.path));
        EXPECT_TRUE(played[0].is_local_file());
        EXPECT_TRUE(host.saw(c.title));
        EXPECT_TRUE(host.saw("position 0"));
        EXPECT_TRUE(host.saw("show pause"));
        EXPECT_EQ(logic->CurrentPath(), c.path);
    }
}

TEST_F(PlayLogic, MediaKindPicksVideoOrVisualisation)
{
    control.reader = &reader;
    const struct {
        LONG kind;
        int mode;
    } cases[] = {{0, 1}, {12, 1}, {13, 2}, {14, 2}, {16, 2}, {17, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        restart_recording();
        host.visualised = nullptr;
        control.media_kind = c.kind;
        ASSERT_TRUE(logic->PlayFile(u"/v/song.mp3"));
        EXPECT_TRUE(host.saw("layer " + std::to_string(c.mode)));
        const auto codes = control.codes();
        const bool asked = std::find(codes.begin(), codes.end(), CMD_SAMPLE_READER) != codes.end();
        EXPECT_EQ(asked, c.mode == 2);
        EXPECT_EQ(host.visualised, c.mode == 2 ? &reader : nullptr);
        EXPECT_EQ(reader.refs, 1);   // the logic gave its own count back
    }
}

// At its end a play of sound alone leaves the visualisation and gives its
// reader back: kept, the layer read the sound on every compose cycle after
// the end. A run of the same play after it (played on from a stop) shows the
// visualisation again. A video's end leaves the layer as it is.
TEST_F(PlayLogic, TheEndOfSoundLeavesTheVisualisation)
{
    control.reader = &reader;
    const auto tell = [&](LONG code) { static_cast<IBaseEventHandler&>(*logic).OnEvent(nullptr, code, 0, 0); };
    const struct {
        LONG kind;
        bool visualised;
    } cases[] = {{13, true}, {16, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        control.media_kind = c.kind;
        ASSERT_TRUE(logic->PlayFile(u"/v/song.mp3"));
        restart_recording();
        tell(EVT_COMPLETE);
        EXPECT_EQ(host.saw("layer 1"), c.visualised);
        EXPECT_EQ(host.saw("no reader"), c.visualised);
        EXPECT_EQ(host.visualised, nullptr);
        EXPECT_EQ(reader.refs, 1) << "nothing holds the reader after the end";
        tell(EVT_STOPPED);
        restart_recording();
        tell(EVT_RUNNING);
        EXPECT_EQ(host.saw("layer 2"), c.visualised);
        EXPECT_EQ(host.visualised, c.visualised ? &reader : nullptr);
        restart_recording();
        tell(EVT_RUNNING);
        EXPECT_FALSE(host.saw("layer 2")) << "shown once";
        tell(EVT_COMPLETE);
        host.visualised = nullptr;
    }
}

// The user leaving a play of sound for another list ends it as its end does.
TEST_F(PlayLogic, LeavingAPlayOfSoundLeavesTheVisualisation)
{
    control.reader = &reader;
    control.media_kind = 13;
    ASSERT_TRUE(logic->PlayFile(u"/v/song.mp3"));
    restart_recording();
    logic->StopAndClear();
    EXPECT_TRUE(host.saw("layer 1"));
    EXPECT_EQ(host.visualised, nullptr);
    EXPECT_EQ(reader.refs, 1);
}

// The controller opens a file on a thread of its own: the kind is asked once
// its engine told of the start, so sound that opens slowly still shows the
// visualisation.
TEST_F(PlayLogic, TheKindIsAskedOnceTheEngineTookTheFile)
{
    control.reader = &reader;
    control.opens_late_as = 16;
    restart_recording();
    ASSERT_TRUE(logic->PlayFile(u"/v/tone.wav"));
    EXPECT_TRUE(host.saw("layer 2"));
    EXPECT_EQ(host.visualised, &reader);
}

TEST_F(PlayLogic, LocalFilesPlayAgainAfterTheControllerWasReleased)
{
    logic->ReleaseController();
    EXPECT_EQ(ControlPool::released, 1);
    RecordingControl second;
    ControlPool::next = &second;
    EXPECT_TRUE(logic->PlayFile(u"/v/a.mp4"));
    EXPECT_EQ(ControlPool::created, 2);   // the fixture's, then this one
    ASSERT_GE(second.commands.size(), 4u);
    EXPECT_EQ(second.commands[3].code, CMD_PLAY_NOW);
    // Transport without a controller does nothing and does not crash.
    logic->ReleaseController();
    logic->Pause();
    logic->SetVolume(10);
    EXPECT_EQ(logic->GetVolume(), 0);
}

TEST_F(PlayLogic, PlayWithoutARunningItemReopensIt)
{
    ASSERT_TRUE(logic->PlayFile(u"/v/a.mp4"));
    restart_recording();
    control.results[CMD_RUN] = -1;
    logic->Play();
    const auto played = tasks();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].local_path, u"/v/a.mp4");
}

RSSData::tRSSItem item_titled(const std::string& title, std::int32_t status = 0)
{
    RSSData::tRSSItem item;
    item.title = title;
    item.original_media_url = "http://127.0.0.1:9/" + title + ".flv";
    item.set_status(status);
    return item;
}

// An address opens when its bytes have come, long after the play was asked:
// its kind is asked once its engine told of the start, so an episode of
// sound alone shows the visualisation and a clip its video.
TEST_F(PlayLogic, AnAddressShowsTheKindItsEngineOpened)
{
    control.reader = &reader;
    const struct {
        LONG kind;
        const char* layer;
        ISampleReader* visualised;
    } cases[] = {{15, "layer 2", &reader}, {13, "layer 2", &reader}, {3, "layer 1", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        restart_recording();
        host.visualised = nullptr;
        control.media_kind = 0;   // nothing opened yet
        control.opens_late_as = c.kind;
        ASSERT_TRUE(logic->PlayVideoItem(item_titled("episode")));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!host.saw(c.layer) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(host.saw(c.layer));
        EXPECT_FALSE(host.saw(c.kind == 3 ? "layer 2" : "layer 1")) << "the kind before the start is not shown";
        EXPECT_EQ(host.visualised, c.visualised);
    }
    logic->ReleaseController();   // lets the engine's last start go
    EXPECT_EQ(reader.refs, 1);    // the logic gave its own counts back
}

// A play-now the controller dropped, or a list that does not start, is no play.
TEST_F(PlayLogic, PlayFailsWhenTheControllerDoesNotTakeIt)
{
    const struct {
        LONG code;
        LONG result;
    } cases[] = {{CMD_PLAY_NOW, -1}, {CMD_PLAY_NOW, 0}, {CMD_PLAY_LIST, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        restart_recording();
        control.results = {{c.code, c.result}};
        EXPECT_FALSE(logic->PlayFile(u"/v/a.mp4"));
        EXPECT_FALSE(host.saw("title a"));
        EXPECT_FALSE(logic->PlayVideoItem(item_titled("b", 0)));
        EXPECT_FALSE(host.saw("title b"));
    }
}

TEST_F(PlayLogic, FeedItemQualityFollowsItsMarkAndTheSwitches)
{
    const struct {
        std::int32_t status;
        bool hd_enabled, hd_switch;
        LONG quality;
    } cases[] = {
        {1280, false, false, 2}, {1280, true, false, 2}, {1024, false, true, 1}, {0, false, false, 1},
        {0, true, true, 2},      {0, true, false, 1},    {768, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.hd_enabled) + std::to_string(c.hd_switch));
        restart_recording();
        host.hd_enabled = c.hd_enabled;
        host.hd_switch = c.hd_switch;
        const auto item = item_titled("clip", c.status);
        ASSERT_TRUE(logic->PlayVideoItem(item));
        const auto played = tasks();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].quality, c.quality);
        EXPECT_EQ(played[0].url, item.original_media_url);
        EXPECT_EQ(played[0].title, "clip");
        EXPECT_TRUE(host.saw("loading state"));
        EXPECT_TRUE(host.saw("title clip"));
    }
    restart_recording();
    RSSData::tRSSItem no_media = item_titled("text only");
    no_media.original_media_url.clear();
    EXPECT_FALSE(logic->PlayVideoItem(no_media));
    EXPECT_TRUE(control.commands.empty());
}

TEST_F(PlayLogic, FeedItemPlaysItsDownloadedCopyWhenOneExists)
{
    plat::TempFolder dir;
    host.folder = dir.path();
    std::ofstream(dir.path() + "/abc.mp4") << "x";
    std::ofstream(dir.path() + "/taken.mp4") << "someone else's";
    std::ofstream(dir.path() + "/taken (2).mp4") << "x";
    std::ofstream(dir.path() + "/running.mp4") << "the device's copy";
    std::filesystem::create_directory(dir.path() + "/folder.mp4");
    const auto wide = [](const std::string& text) { return plat::utf8_to_utf16(text); };
    downloads.finished[{item_titled("taken").original_media_url, wide(dir.path() + "/taken.mp4")}] =
        wide(dir.path() + "/taken (2).mp4");
    downloads.finished[{item_titled("running").original_media_url, wide(dir.path() + "/running.mp4")}] = u"";
    const struct {
        const char* title;
        std::string local;   // empty: streamed
    } cases[] = {
        {"a/b:c", dir.path() + "/abc.mp4"},
        {"other", ""},
        {"folder", ""},   // a folder of that name is no copy
        {"taken", dir.path() + "/taken (2).mp4"},   // the name the download got
        {"running", ""},  // the download is not finished: what stands at its name is not it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        restart_recording();
        const auto item = item_titled(c.title);
        ASSERT_TRUE(logic->PlayVideoItem(item));
        const auto played = tasks();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(plat::utf16_to_utf8(played[0].local_path), c.local);
        EXPECT_EQ(host.saw("bar 0,1000000000,1000000000"), !c.local.empty());
    }
}

TEST_F(PlayLogic, FeedItemAfterALocalFileGivesTheDownloaderBack)
{
    ASSERT_TRUE(logic->PlayFile(u"/v/a.mp4"));
    restart_recording();
    const auto item = item_titled("clip");
    ASSERT_TRUE(logic->PlayVideoItem(item));
    const auto codes = control.codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ((std::vector<LONG>(codes.begin(), codes.begin() + 3)),
              (std::vector<LONG>{CMD_STOP, CMD_CLOSE, CMD_SET_DOWNLOADER}));
    EXPECT_EQ(control.commands[2].pointer, host.downloader);

    // A second item after an item does not stop the first by hand.
    restart_recording();
    ASSERT_TRUE(logic->PlayVideoItem(item));
    EXPECT_EQ(control.codes().front(), CMD_PLAY_NOW);
}

TEST_F(PlayLogic, ReplayReopensWhatPlayedLast)
{
    const auto item = item_titled("clip", 1280);
    const struct {
        const char* name;
        std::function<void(UI::uiLogicFilePlay&)> before;
        std::optional<float> remembered;
        std::u16string local;   // of the reopened task
        std::string url;        // empty: nothing reopened
        const char* seek;
    } cases[] = {
        {"nothing played yet", [](auto&) {}, std::nullopt, u"", "", nullptr},
        {"a local file", [](auto& l) { l.PlayFile(u"/v/a.mp4"); }, std::nullopt, u"/v/a.mp4", "/v/a.mp4", nullptr},
        {"a feed item, back at the remembered place", [&](auto& l) { l.PlayVideoItem(item); }, 42.7f, u"",
         item.original_media_url, "seek 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingControl fresh;
        ControlPool::next = &fresh;
        UI::uiLogicFilePlay made(host, {&ControlPool::create, &ControlPool::release});
        c.before(made);
        fresh.commands.clear();
        host.clear();
        host.remembered = c.remembered;
        made.Replay();
        std::vector<PlayTaskInfo> played;
        for (const auto& cmd : fresh.commands)
            if (cmd.code == CMD_PLAY_NOW) played.push_back(cmd.task);
        if (c.url.empty()) {
            EXPECT_TRUE(played.empty());
        } else {
            ASSERT_EQ(played.size(), 1u);
            EXPECT_EQ(played[0].url, c.url);
            EXPECT_EQ(played[0].local_path, c.local);
            EXPECT_EQ(played[0].quality, c.local.empty() ? 2 : 0);
        }
        if (c.seek) {
            EXPECT_TRUE(host.saw(c.seek));
        }
    }
}

TEST_F(PlayLogic, EventsChangeTheScreensAndTheController)
{
    const LONGLONG position64 = 75;
    DownloadTaskInfo ours;
    ours.key = "http://127.0.0.1:9/clip.flv";
    ours.block.total_size = 9000;
    ours.id[0] = 7;   // the play's tasks carry the item's binding id
    DownloadTaskInfo other = ours;
    other.key = "http://127.0.0.1:9/other.flv";
    // The user's download of the clip in play, into the download folder.
    DownloadTaskInfo users = ours;
    std::fill(std::begin(users.id), std::end(users.id), 0);
    users.local_path = u"/home/user/MyDownload/clip.mp4.part";
    const auto item = item_titled("clip");
    ASSERT_TRUE(logic->PlayVideoItem(item));

    const struct {
        const char* name;
        void* sender;
        LONG code;
        INT_PTR value, extra;
        std::vector<std::string> seen;
        std::vector<std::string> not_seen;
    } cases[] = {
        {"position before any duration", nullptr, 4099, 12, 0, {"video position 12"}, {"position 12"}},
        {"duration", nullptr, 16385, 300, 0, {"duration 300"}, {}},
        {"position once there is a duration", nullptr, 4099, 13, 0, {"video position 13", "position 13"}, {}},
        // The place told beside the seconds: the bar shows its nearest second,
        // never past the length; the visualisation starts at the whole second.
        {"place nearer the next second", nullptr, 4099, 13, 137'000'000, {"video position 13", "position 14"},
         {"position 13"}},
        {"place nearer its own second", nullptr, 4099, 13, 134'000'000, {"position 13"}, {"position 14"}},
        {"place half a second past the length", nullptr, 4099, 300, 3'005'000'000, {"video position 300", "position 300"},
         {"position 301"}},
        {"64-bit position", nullptr, 16386, INT_PTR(&position64), 1, {"position 75"}, {}},
        {"64-bit position without its flag", nullptr, 16386, INT_PTR(&position64), 0, {}, {"position 75"}},
        {"second duration", nullptr, 4105, 200, 0, {"duration 200"}, {}},
        {"video size", nullptr, 12289, (360 << 16) | 640, 0, {"size 640x360 1.7778"}, {}},
        {"video size with zero height keeps the old one", nullptr, 12289, 640, 0, {}, {"size 640x0"}},
        {"video size with negative height", nullptr, 12289, INT_PTR(LONG(0xFFFF0280)), 0, {}, {"size 640x-1"}},
        {"running", nullptr, 4100, 0, 0, {"state 1"}, {}},
        {"paused", nullptr, 4101, 0, 0, {"state 2"}, {}},
        {"stopped", nullptr, 4102, 0, 0, {"state 3"}, {}},
        {"buffering", nullptr, 8193, 0, 0, {"loading mark"}, {}},
        {"data arrived", nullptr, 8198, 0, 0, {"no loading mark"}, {}},
        {"progress of the item in play", &ours, 36869, 100, 400, {"bar 100,400,9000"}, {}},
        {"progress of another item", &other, 36869, 100, 400, {}, {"bar 100,400,9000"}},
        {"progress without a record", nullptr, 36869, 100, 400, {}, {"bar 100,400,9000"}},
        {"graph failed", nullptr, 4104, 0, 0, {"play failed"}, {}},
        {"download of the item in play failed", &ours, 36865, 6, 0, {"play failed"}, {}},
        {"download of another item failed", &other, 36865, 6, 0, {}, {"play failed"}},
        {"the user's download of the item in play failed", &users, 36865, 6, 0, {}, {"play failed"}},
        {"progress of the user's download of the item in play", &users, 36869, 100, 400, {}, {"bar 100,400,9000"}},
        {"download of the item in play finished", &ours, 36865, 4, 0, {}, {"play failed"}},
        // Last: the play failed above, and ended with its warning. An end
        // the engine tells after it does not end it again (its way back to
        // the list took the warning away); a run it tells before its stop
        // does not bring the pause button back.
        {"an end after the failure", nullptr, 4103, 0, 0, {}, {"complete"}},
        {"a run after the failure, before the engine's stop", nullptr, 4100, 0, 0, {}, {"state 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        EXPECT_EQ(static_cast<IBaseEventHandler&>(*logic).OnEvent(c.sender, c.code, c.value, c.extra), 0);
        for (const auto& s : c.seen) EXPECT_TRUE(host.saw(s)) << s;
        for (const auto& s : c.not_seen) EXPECT_FALSE(host.saw(s)) << s;
    }
}

// A clip that ends at its length shows the length; one whose bytes ended
// well before it (a server cut it short) leaves no clip on the bar, and
// positions told after the end do not bring the times back.
TEST_F(PlayLogic, AClipEndedEarlyLeavesNoClipOnTheBar)
{
    const struct {
        const char* name;
        LONG last_position, duration;
        std::vector<std::string> seen, not_seen;
    } cases[] = {
        {"at its length", 9, 10, {"position 10"}, {"no clip"}},
        {"cut short", 4, 10, {"no clip"}, {"position 10", "position 5", "bar 100,400,9000"}},
    };
    DownloadTaskInfo ours;
    ours.key = item_titled("clip").original_media_url;
    ours.block.total_size = 9000;
    ours.id[0] = 7;   // the play's tasks carry the item's binding id
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(logic->PlayVideoItem(item_titled("clip")));
        auto& handler = static_cast<IBaseEventHandler&>(*logic);
        handler.OnEvent(nullptr, 4105, c.duration, 0);
        handler.OnEvent(nullptr, 4099, c.last_position, 0);
        host.clear();
        handler.OnEvent(nullptr, 4103, 0, 0);
        handler.OnEvent(nullptr, 4099, c.last_position + 1, 0);
        handler.OnEvent(&ours, 36869, 100, 400);
        EXPECT_TRUE(host.saw("complete"));
        for (const auto& s : c.seen) EXPECT_TRUE(host.saw(s)) << s;
        for (const auto& s : c.not_seen) EXPECT_FALSE(host.saw(s)) << s;
    }
}

// A clip stopped and cleared (the user left it for another list) stays off
// the bar: what the engine and the download still tell does not bring its
// place, range or pause button back, nor its end the way back to the list;
// play opens it again with its title.
TEST_F(PlayLogic, AClipStoppedAndClearedStaysOffTheBarUntilPlayedAgain)
{
    DownloadTaskInfo ours;
    ours.key = item_titled("clip").original_media_url;
    ours.block.total_size = 9000;
    ours.id[0] = 7;   // the play's tasks carry the item's binding id
    ASSERT_TRUE(logic->PlayVideoItem(item_titled("clip")));
    auto& handler = static_cast<IBaseEventHandler&>(*logic);
    handler.OnEvent(nullptr, 4105, 10, 0);
    handler.OnEvent(nullptr, 4099, 4, 0);
    restart_recording();
    logic->StopAndClear();
    EXPECT_EQ(control.codes(), std::vector<LONG>{CMD_STOP});
    EXPECT_TRUE(host.saw("no clip"));
    // What the engine tells as it stops: a resume, a place, an estimate, an end.
    host.clear();
    handler.OnEvent(nullptr, 4100, 0, 0);
    handler.OnEvent(nullptr, 4099, 5, 0);
    handler.OnEvent(&ours, 36869, 100, 400);
    handler.OnEvent(nullptr, 4103, 0, 0);
    for (const char* s : {"state 1", "position 5", "bar 100,400,9000", "complete"}) EXPECT_FALSE(host.saw(s)) << s;

    restart_recording();
    logic->Play();
    ASSERT_EQ(tasks().size(), 1u) << "play opens the clip again";
    EXPECT_EQ(tasks()[0].url, ours.key);
    EXPECT_TRUE(host.saw("title clip"));
    EXPECT_TRUE(host.saw("show pause"));
}

// A play that fails before the call that asked for it returns leaves the
// bar with no clip: its start shows neither pause nor the title afterwards.
TEST_F(PlayLogic, APlayThatFailsAtOnceLeavesNoClipShown)
{
    control.tells_during_play_now = 4104;
    ASSERT_TRUE(logic->PlayVideoItem(item_titled("clip")));
    EXPECT_TRUE(host.saw("play failed"));
    EXPECT_FALSE(host.saw("show pause"));
    EXPECT_FALSE(host.saw("title clip"));
    // The next play starts afresh.
    // Positions, a length and download estimates still told leave the bar empty.
    DownloadTaskInfo ours;
    ours.key = item_titled("clip").original_media_url;
    ours.block.total_size = 9000;
    ours.id[0] = 7;   // the play's tasks carry the item's binding id
    host.clear();
    auto& handler = static_cast<IBaseEventHandler&>(*logic);
    handler.OnEvent(nullptr, 4105, 10, 0);
    handler.OnEvent(nullptr, 4099, 3, 0);
    handler.OnEvent(&ours, 36869, 100, 400);
    EXPECT_FALSE(host.saw("duration 10"));
    EXPECT_FALSE(host.saw("position 3"));
    EXPECT_FALSE(host.saw("bar 100,400,9000"));
    control.tells_during_play_now.reset();
    host.clear();
    ASSERT_TRUE(logic->PlayVideoItem(item_titled("next")));
    EXPECT_TRUE(host.saw("show pause"));
}

TEST_F(PlayLogic, EventsFromTheControllersThreadsChangeWidgetsUnderTheRenderLock)
{
    const auto item = item_titled("clip");
    ASSERT_TRUE(logic->PlayVideoItem(item));
    DownloadTaskInfo ours;
    ours.key = item.original_media_url;
    ours.id[0] = 7;   // the play's tasks carry the item's binding id
    std::thread events([&] {
        auto& handler = static_cast<IBaseEventHandler&>(*logic);
        handler.OnEvent(nullptr, 16385, 60, 0);
        for (LONG s = 0; s < 20; ++s) handler.OnEvent(nullptr, 4099, s, 0);
        handler.OnEvent(nullptr, 8193, 0, 0);
        handler.OnEvent(&ours, 36869, 5, 6);
    });
    events.join();
    EXPECT_TRUE(host.saw("position 19"));
    EXPECT_TRUE(host.saw("bar 5,6,0"));
    // TearDown checks that every screen call held UIRenderMutex.
}

TEST_F(PlayLogic, OpenFilePlaysTheChosenFile)
{
    std::vector<std::vector<std::string>> asked;
    std::optional<plat::ProgramOutput> answer = plat::ProgramOutput{0, "/v/chosen.avi\n"};
    plat::set_chooser_runner([&](const std::vector<std::string>& args) {
        asked.push_back(args);
        return answer;
    });
    EXPECT_TRUE(logic->OpenFile());
    ASSERT_EQ(tasks().size(), 1u);
    EXPECT_EQ(tasks()[0].local_path, u"/v/chosen.avi");
    EXPECT_TRUE(host.saw("title chosen"));
    ASSERT_EQ(asked.size(), 1u);

    restart_recording();
    answer = plat::ProgramOutput{1, ""};   // cancelled
    EXPECT_FALSE(logic->OpenFile());
    EXPECT_TRUE(tasks().empty());
    plat::set_chooser_runner(nullptr);
}

TEST(FileTypes, ExtensionsNameTheirKind)
{
    const struct {
        std::u16string_view path;
        int kind;
        const char* label;
    } cases[] = {
        {u"/a.mpg", 1, "MPG"}, {u"/a.mpeg", 1, "MPG"}, {u"/a.mp4", 2, "MP4"},  {u"/a.rm", 3, "RM"},
        {u"/a.rmvb", 3, "RM"}, {u"/a.wmv", 4, "WMV"},  {u"/a.avi", 5, "AVI"},  {u"/a.flv", 6, "FLV"},
        {u"/a.asf", 7, "ASF"}, {u"/a.3gpp", 8, "3GP"}, {u"/a.mov", 9, "MOV"},  {u"/a.MP4", 0, "UNK"},
        {u"/a", 0, "UNK"},     {u"/a.mkv", 0, "UNK"},  {u"/a.mp4.x", 0, "UNK"}, {u"", 0, "UNK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UI::FileKindOf(c.path), c.kind) << plat::utf16_to_utf8(c.path);
        EXPECT_STREQ(UI::FileKindLabel(c.kind), c.label);
    }
    EXPECT_STREQ(UI::FileKindLabel(42), "UNK");
    EXPECT_STREQ(UI::FileKindLabel(-1), "UNK");
}

}
