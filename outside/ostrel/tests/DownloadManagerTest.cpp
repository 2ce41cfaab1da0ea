#include "outside/ostrel/IOstrel.h"
#include "outside/ostrel/tests/TestServer.h"
#include "outside/ostrel/tests/TestSupport.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <set>

namespace {

using namespace ostrel_test;
using namespace std::chrono_literals;

struct OstrelDeleter {
    void operator()(IOstrel* o) const { ReleaseOstrel(o); }
};
using OstrelPtr = std::unique_ptr<IOstrel, OstrelDeleter>;

OstrelPtr start_ostrel(const std::filesystem::path& folder, ostrel::Options options = {})
{
    OstrelPtr o(ostrel::create(options));
    EXPECT_TRUE(o->Init(folder.c_str(), 0));
    return o;
}

DownloadTaskInfo task_for(const std::string& key, DWORD id0 = 0)
{
    DownloadTaskInfo t;
    t.key = key;
    t.id[0] = id0;
    t.mode = 1;
    t.quality = 1;
    return t;
}

std::string local_path(const HeardEvent& e)
{
    return plat::utf16_to_utf8(e.record.local_path);
}

DownloadTaskInfo task_to(const std::string& key, const std::filesystem::path& file)
{
    DownloadTaskInfo t = task_for(key);
    t.local_path = plat::utf8_to_utf16(file.string());
    return t;
}

std::string file_of(const HeardEvent& e)
{
    return plat::utf16_to_utf8(e.record.block.file);
}

// The finished (or failed) event of the task that fetches address into file.
std::optional<HeardEvent> ended(EventRecorder& events, const std::string& address, LONG state)
{
    for (const auto& e : events.events())
        if (e.code == EVT_DOWNLOAD_STATE && e.value == state && e.record.key == address)
            return e;
    return std::nullopt;
}

// Waits until the manager holds at least bytes of the task's file.
bool wait_downloaded(IOstrel& ostrel, const DownloadTaskInfo& task, LONGLONG bytes)
{
    for (int i = 0; i < 1200; ++i) {
        if (IOstrelItem* item = ostrel.GetItemStore()->Lookup(task.id, "test")) {
            const LONGLONG have = item->Downloaded();
            item->Release("test");
            if (have >= bytes)
                return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Adds the task and waits until it ends in state; events hears it meanwhile.
bool run_to(IOstrel& ostrel, EventRecorder& events, const DownloadTaskInfo& task, LONG state = DOWNLOAD_FINISHED)
{
    ostrel.AddListener(&events);
    const bool ended = ostrel.AddTask(&task, OSTREL_KIND_USER_VIDEO) == 1 && events.wait_state(task.key, state);
    ostrel.RemoveListener(&events);
    return ended;
}

// The descriptors this process has open now.
std::set<std::string> open_descriptors()
{
    std::set<std::string> open;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
        open.insert(fd.path().filename().string());
    return open;
}

// Files this process holds open whose names were removed, leaving out the
// descriptors it came with (the test runner's own log may be replaced
// under it): their space stays taken until they are closed.
std::vector<std::string> held_removed_files(const std::set<std::string>& inherited)
{
    std::vector<std::string> held;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        if (inherited.contains(fd.path().filename().string()))
            continue;
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.ends_with(" (deleted)"))
            held.push_back(target);
    }
    return held;
}

std::uintmax_t free_bytes(const std::filesystem::path& folder)
{
    struct statvfs st {};
    statvfs(folder.c_str(), &st);
    return std::uintmax_t(st.f_bavail) * st.f_frsize;
}

// A small file system of its own (tmpfs), so that a disk can be filled and
// its free space read; only root may mount one.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at, const char* size) : m_at(at)
    {
        std::filesystem::create_directories(at);
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
};

class DownloadManagerTest : public ::testing::Test {
protected:
    const std::set<std::string> m_inherited = open_descriptors();
    plat::TempFolder m_folder;
    TestServer m_server;
    EventRecorder m_events;
};

TEST_F(DownloadManagerTest, DownloadsIntoTheCacheAndReportsProgressThenFinished)
{
    const std::string body = make_bytes(300000, 1);
    m_server.add("a.flv", body);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto task = task_for(m_server.url("a.flv"));
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_CHANNEL_VIDEO), 1);
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);

    auto events = m_events.events();
    const auto& finished = events.back();
    EXPECT_EQ(finished.record.block.total_size, 300000);
    EXPECT_EQ(read_file(local_path(finished)), body);
    INT_PTR last_bytes = 0;
    INT_PTR last_percent = 0;
    for (const auto& e : events) {
        if (e.code != EVT_DOWNLOAD_PROGRESS)
            continue;
        EXPECT_GE(e.value, last_bytes);
        EXPECT_GE(e.extra, last_percent);
        EXPECT_LE(e.extra, 100);
        last_bytes = e.value, last_percent = e.extra;
    }
    EXPECT_EQ(last_bytes, 300000);
    EXPECT_EQ(ostrel->GetActiveCount(), 0);
}

TEST_F(DownloadManagerTest, TasksSharingOneKeyFetchTheirOwnAddressesAndGoTogether)
{
    // Pictures of one item: one key, an address and a target each.
    const std::string one = make_bytes(5000, 2), two = make_bytes(70000, 3);
    m_server.add("1.jpg", one);
    m_server.add("2.jpg", two);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    const std::string key = "http://site/item.flvThumbnailTask";
    for (const auto* name : {"1.jpg", "2.jpg"}) {
        auto task = task_for(key);
        task.address = m_server.url(name);
        task.local_path = plat::utf8_to_utf16(m_folder / ("img/" + std::string(name)));
        ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PICTURE), 1);
    }
    ASSERT_TRUE(m_events.wait_count(
        [](const HeardEvent& e) { return e.code == EVT_DOWNLOAD_STATE && e.value == DOWNLOAD_FINISHED; }, 2));
    ostrel->RemoveListener(&m_events);
    EXPECT_EQ(read_file(m_folder / "img/1.jpg"), one);
    EXPECT_EQ(read_file(m_folder / "img/2.jpg"), two);

    EXPECT_EQ(ostrel->RemoveTask(nullptr, key.c_str()), 1);
    EXPECT_EQ(ostrel->RemoveTask(nullptr, key.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "img/1.jpg")) << "the caller's files stay";
}

// A record naming its file removes that task alone: the user's download of
// an address goes (its part file with it) while a play of the same address
// fetches on into the cache.
TEST_F(DownloadManagerTest, RemovingTheTaskIntoAFileLeavesTheOthersOfItsAddress)
{
    const std::string body = make_bytes(10 * 32768, 4);
    m_server.add("both.flv", body, 32768);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    const std::filesystem::path mine = m_folder / "mine/clip.mp4";
    const DownloadTaskInfo download = task_to(m_server.url("both.flv"), mine);
    const DownloadTaskInfo play = task_for(m_server.url("both.flv"), 7);   // a play's record carries its binding
    ASSERT_EQ(ostrel->AddTask(&download, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_EQ(ostrel->AddTask(&play, OSTREL_KIND_PLAY_NOW), 1);
    ASSERT_TRUE(m_server.wait_sent("both.flv", 2 * 32768)) << "both transfers are under way";
    EXPECT_TRUE(std::filesystem::exists(mine.string() + ".part"));

    EXPECT_EQ(ostrel->RemoveTask(&download, nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(mine.string() + ".part")) << "the part file went with its task";
    m_server.release("both.flv");
    ASSERT_TRUE(m_events.wait_state(play.key, DOWNLOAD_FINISHED)) << "the play's transfer went on";
    ostrel->RemoveListener(&m_events);
    EXPECT_EQ(read_file(file_of(*ended(m_events, play.key, DOWNLOAD_FINISHED))), body);
    EXPECT_FALSE(std::filesystem::exists(mine)) << "the removed download never finished";
}

// The prefetch asks for the clips of the user's pending downloads as plain
// cache fetches: the address is fetched once, into the user's file (a cache
// copy went on when the download was paused or removed).
TEST_F(DownloadManagerTest, ACacheFetchOfAnAddressADownloadFetchesFetchesNothingMore)
{
    const std::string body = make_bytes(10 * 32768, 28);
    m_server.add("once.flv", body, 32768);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    const std::filesystem::path mine = m_folder / "mine/clip.mp4";
    const DownloadTaskInfo download = task_to(m_server.url("once.flv"), mine);
    const DownloadTaskInfo prefetch = task_for(m_server.url("once.flv"));
    ASSERT_EQ(ostrel->AddTask(&download, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_EQ(ostrel->AddTask(&prefetch, OSTREL_KIND_USER_VIDEO), 1) << "taken as asked";
    ASSERT_TRUE(m_server.wait_sent("once.flv", 32768));
    m_server.release("once.flv");
    ASSERT_TRUE(m_events.wait_state(download.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    EXPECT_EQ(read_file(mine), body);
    EXPECT_EQ(m_server.ranges("once.flv").size(), 1u) << "one transfer of the address";
    std::error_code none;
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "cache", none) || none) << "no copy in the cache";
}

TEST_F(DownloadManagerTest, ACallersFileAppearsOnlyWhenWhole)
{
    const std::string body = make_bytes(200000, 9);
    m_server.add("pic.jpg", body, 70000);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto task = task_for("http://site/itemThumbnailTask");
    task.address = m_server.url("pic.jpg");
    const std::filesystem::path target = std::filesystem::path(m_folder.path()) / "pic.jpg";
    task.local_path = plat::utf8_to_utf16(target.string());
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PICTURE), 1);
    ASSERT_TRUE(m_server.wait_sent("pic.jpg", 70000));
    EXPECT_FALSE(std::filesystem::exists(target)) << "a part of a file never stands at the caller's path";
    m_server.release("pic.jpg");
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    EXPECT_EQ(read_file(target), body);
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // Removing the unfinished download of another picture leaves nothing behind either.
    m_server.add("cut.jpg", body, 1000);
    task.address = m_server.url("cut.jpg");
    task.local_path = plat::utf8_to_utf16(m_folder.path() + "/cut.jpg");
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PICTURE), 1);
    ASSERT_TRUE(m_server.wait_sent("cut.jpg", 1000));
    EXPECT_EQ(ostrel->RemoveTask(nullptr, task.key.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() + "/cut.jpg"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() + "/cut.jpg.part"));
    EXPECT_EQ(read_file(target), body) << "a finished caller's file stays";
}

TEST_F(DownloadManagerTest, FailuresAreReportedAndNothingHangs)
{
    m_server.add("stall.flv", make_bytes(100000, 4), 0);
    const struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"not found", m_server.url("missing.flv")},
        {"server stalls", m_server.url("stall.flv")},
        {"nobody listens", "http://127.0.0.1:1/x.flv"},
        {"not http", "file:///etc/passwd"},
    };
    auto ostrel = start_ostrel(m_folder.path(), {.stall_time = 1s, .retries = 1, .retry_delay = 10ms});
    ostrel->AddListener(&m_events);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = task_for(c.url, 7);
        ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PLAY_NOW), 1);
        EXPECT_TRUE(m_events.wait_state(c.url, DOWNLOAD_FAILED));
        IOstrelItem* item = ostrel->GetItemStore()->Lookup(task.id, "test");
        ASSERT_NE(item, nullptr);
        char byte;
        LONG read = 0;
        EXPECT_EQ(item->Read(0, &byte, 1, &read), OSTREL_CANCELLED);
        item->Release("test");
        EXPECT_EQ(ostrel->RemoveTask(&task, nullptr), 1);
    }
    EXPECT_EQ(ostrel->GetActiveCount(), 0);
    ostrel->RemoveListener(&m_events);
}

TEST_F(DownloadManagerTest, ReaderSeesWhatHasArrivedThroughTheItemStore)
{
    const std::string body = make_bytes(5 * 32768 + 100, 5);
    m_server.add("r.flv", body, 2 * 32768 + 10);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto task = task_for(m_server.url("r.flv"), 0x1234);
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PLAY_NOW), 1);
    ASSERT_TRUE(m_server.wait_sent("r.flv", 2 * 32768 + 10));
    ASSERT_TRUE(m_events.wait_for([](const HeardEvent& e) {
        return e.code == EVT_DOWNLOAD_PROGRESS && e.value >= 2 * 32768;
    }));

    DWORD unknown[4] = {9, 9, 9, 9};
    EXPECT_EQ(ostrel->GetItemStore()->Lookup(unknown, "test"), nullptr);
    IOstrelItem* item = ostrel->GetItemStore()->Lookup(task.id, "test");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->TotalSize(), static_cast<LONGLONG>(body.size()));
    EXPECT_EQ(item->Downloaded(), 2 * 32768);
    EXPECT_EQ(item->SegmentState(1), OSTREL_OK);
    EXPECT_EQ(item->SegmentState(2), OSTREL_NOT_ARRIVED);

    std::string buffer(40000, '\0');
    LONG read = -1;
    const struct {
        const char* name;
        LONGLONG offset;
        LONG size;
        LONG result;
        LONG read;
    } before[] = {
        {"inside the present part", 100, 1000, OSTREL_OK, 1000},
        {"across the edge: short read", 60000, 40000, OSTREL_OK, 2 * 32768 - 60000},
        {"missing", 2 * 32768 + 5, 10, OSTREL_NOT_ARRIVED, 0},
        {"past the end", static_cast<LONGLONG>(body.size()), 10, OSTREL_END_OF_CONTENT, 0},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(item->Read(c.offset, buffer.data(), c.size, &read), c.result);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(read)),
                  body.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(read)));
    }

    m_server.release("r.flv");
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    EXPECT_EQ(item->Read(5 * 32768, buffer.data(), 1000, &read), OSTREL_OK);
    EXPECT_EQ(read, 100) << "the last segment is short";
    EXPECT_EQ(ostrel->RemoveTask(&task, nullptr), 1);
    EXPECT_EQ(item->Read(0, buffer.data(), 10, &read), OSTREL_CANCELLED);
    EXPECT_FALSE(std::filesystem::exists(local_path(m_events.events().back()))) << "a cache file goes with its task";
    item->Release("test");
    ostrel->RemoveListener(&m_events);
}

TEST_F(DownloadManagerTest, AFinishedFileIsAnnouncedToANewTaskWithoutFetchingAgain)
{
    m_server.add("f.flv", make_bytes(40000, 6));
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto prefetch = task_for(m_server.url("f.flv"));
    ASSERT_EQ(ostrel->AddTask(&prefetch, OSTREL_KIND_CHANNEL_VIDEO), 1);
    ASSERT_TRUE(m_events.wait_state(prefetch.key, DOWNLOAD_FINISHED));

    auto play = task_for(m_server.url("f.flv"), 42);
    ASSERT_EQ(ostrel->AddTask(&play, OSTREL_KIND_PLAY_NOW), 1);
    ASSERT_TRUE(m_events.wait_for([](const HeardEvent& e) {
        return e.code == EVT_DOWNLOAD_STATE && e.value == DOWNLOAD_FINISHED && e.record.id[0] == 42;
    }));
    EXPECT_EQ(m_server.ranges("f.flv").size(), 1u);

    // Dropping the player's task keeps the file the prefetch task still holds.
    EXPECT_EQ(ostrel->RemoveTask(&play, nullptr), 1);
    EXPECT_TRUE(std::filesystem::exists(local_path(m_events.events().back())));
    ostrel->RemoveListener(&m_events);
}

TEST_F(DownloadManagerTest, PauseResumeAndMoveSteerTheTransfer)
{
    const std::string body = make_bytes(10 * 32768, 7);
    m_server.add("m.flv", body, 32768);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto task = task_for(m_server.url("m.flv"), 5);
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PLAY_NOW), 1);
    ASSERT_TRUE(m_events.wait_for([](const HeardEvent& e) {
        return e.code == EVT_DOWNLOAD_PROGRESS && e.value >= 32768;
    }));
    EXPECT_EQ(ostrel->GetActiveCount(), 1);

    EXPECT_EQ(ostrel->Pause(task.key.c_str()), 1);
    EXPECT_EQ(ostrel->GetActiveCount(), 0);
    EXPECT_EQ(ostrel->MoveTransfer(&task, 0, 7 * 32768 + 5), 1);
    m_server.release("m.flv");
    EXPECT_EQ(ostrel->Resume(task.key.c_str()), 1);
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);

    auto ranges = m_server.ranges("m.flv");
    ASSERT_GE(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "") << "the whole content is asked for while nothing is kept";
    EXPECT_EQ(ranges[1], "bytes=229376-327679") << "moved to the segment of the position";
    EXPECT_EQ(ranges[2], "bytes=32768-229375") << "then the gap before it";
    EXPECT_EQ(read_file(local_path(m_events.events().back())), body);
}

// A download waiting for a slot hears nothing; once its transfer begins its
// tasks hear a progress event with nothing held, before any byte comes: the
// downloads page tells a queued download from one under way by it.
TEST_F(DownloadManagerTest, ATransferTellsWhenItBegins)
{
    const std::string body = make_bytes(6 * 32768, 3);
    m_server.add("first.flv", body, 2 * 32768);
    m_server.add("queued.flv", body);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->SetMultiSource(FALSE);
    ostrel->AddListener(&m_events);
    const auto first = task_to(m_server.url("first.flv"), m_folder.path() + "/first.mp4");
    const auto queued = task_to(m_server.url("queued.flv"), m_folder.path() + "/queued.mp4");
    ASSERT_EQ(ostrel->AddTask(&first, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(m_server.wait_sent("first.flv", 2 * 32768));
    ASSERT_EQ(ostrel->AddTask(&queued, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(m_events.wait_for([&](const HeardEvent& e) {
        return e.record.key == first.key && e.code == EVT_DOWNLOAD_PROGRESS && e.value >= 2 * 32768;
    }));
    const auto heard_by = [&](const std::string& key) {
        std::vector<HeardEvent> heard;
        for (const auto& e : m_events.events())
            if (e.record.key == key)
                heard.push_back(e);
        return heard;
    };
    EXPECT_TRUE(heard_by(queued.key).empty()) << "it waits for the slot";
    const auto told = heard_by(first.key);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().code, EVT_DOWNLOAD_PROGRESS);
    EXPECT_EQ(told.front().value, 0) << "its start, before its first byte";

    m_server.release("first.flv");
    ASSERT_TRUE(m_events.wait_state(queued.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    const auto heard = heard_by(queued.key);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front().code, EVT_DOWNLOAD_PROGRESS);
    EXPECT_EQ(heard.front().value, 0);
    EXPECT_EQ(heard.front().extra, 0);
}

// A move restarts the transfer from another place; a stop asked right after
// it (before the transfer saw the move) must win. Losing it went on
// fetching a removed task's file to its end, and the manager's close waited
// for that: the program hung at quit for as long as a slow server took.
TEST_F(DownloadManagerTest, AStopRightAfterAMoveIsNeverLost)
{
    enum class Stop { Remove, Pause, Offline };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"removed", Stop::Remove}, {"paused", Stop::Pause}, {"offline", Stop::Offline}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("held-") + c.name + ".flv";
        m_server.add(name, make_bytes(10 * 32768, 3), 32768);   // held after its first segment
        auto ostrel = start_ostrel(std::filesystem::path(m_folder.path()) / c.name);
        ostrel->AddListener(&m_events);
        auto task = task_for(m_server.url(name), 9);
        ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_PLAY_NOW), 1);
        ASSERT_TRUE(m_server.wait_sent(name, 32768));
        EXPECT_EQ(ostrel->MoveTransfer(&task, 0, 5 * 32768), 1);
        switch (c.stop) {
        case Stop::Remove: ostrel->RemoveTask(&task, nullptr); break;
        case Stop::Pause: ostrel->Pause(task.key.c_str()); break;
        case Stop::Offline: ostrel->SetOnline(FALSE); break;
        }
        ostrel->RemoveListener(&m_events);
        auto closed = std::async(std::launch::async, [&] { ostrel.reset(); });
        const bool in_time = closed.wait_for(30s) == std::future_status::ready;
        m_server.release(name);   // a close that still waits for the server ends now
        closed.get();
        EXPECT_TRUE(in_time) << "the manager closes while the server holds the file";
        // The transfer notices the move and the stop together, at its next tick.
        EXPECT_EQ(m_server.ranges(name).size(), 1u) << "nothing more was asked for";
    }
}

TEST_F(DownloadManagerTest, OfflineStopsTransfersAndOnlineResumesThem)
{
    const std::string body = make_bytes(4 * 32768, 10);
    m_server.add("o.flv", body, 2 * 32768);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto task = task_for(m_server.url("o.flv"));
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(m_events.wait_for([](const HeardEvent& e) {
        return e.code == EVT_DOWNLOAD_PROGRESS && e.value >= 2 * 32768;
    }));
    ostrel->SetOnline(FALSE);
    m_server.release("o.flv");
    ostrel->SetOnline(TRUE);
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    auto ranges = m_server.ranges("o.flv");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], "bytes=65536-131071");
    EXPECT_EQ(read_file(local_path(m_events.events().back())), body);
}

TEST_F(DownloadManagerTest, TasksComeBackAfterARestartAndResume)
{
    const std::string body = make_bytes(8 * 32768, 8);
    m_server.add("s.flv", body, 3 * 32768);
    auto task = task_for(m_server.url("s.flv"), 77);
    {
        auto first = start_ostrel(m_folder.path());
        ASSERT_EQ(first->AddTask(&task, OSTREL_KIND_USER_VIDEO), 1);
        ASSERT_TRUE(m_server.wait_sent("s.flv", 3 * 32768));
        IOstrelItem* item = nullptr;
        for (int i = 0; i < 600 && (!item || item->Downloaded() < 3 * 32768); ++i) {
            if (item)
                item->Release("test");
            std::this_thread::sleep_for(50ms);
            item = first->GetItemStore()->Lookup(task.id, "test");
        }
        ASSERT_EQ(item->Downloaded(), 3 * 32768);
        item->Release("test");
    }
    m_server.release("s.flv");
    auto second = start_ostrel(m_folder.path());
    second->AddListener(&m_events);
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    second->RemoveListener(&m_events);
    EXPECT_EQ(m_server.ranges("s.flv").back(), "bytes=98304-262143");
    EXPECT_EQ(read_file(local_path(m_events.events().back())), body);
}

TEST_F(DownloadManagerTest, ResumesAfterTheDownloadingProcessIsKilled)
{
    const std::string body = make_bytes(64 * 32768 + 123, 9);
    m_server.add("k.flv", body, 20 * 32768);
    const std::string url = m_server.url("k.flv");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(OSTREL_DEMO, OSTREL_DEMO, m_folder.path().c_str(), url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(m_server.wait_sent("k.flv", 20 * 32768));
    // Let the child store what it received before it dies.
    std::this_thread::sleep_for(300ms);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    m_server.release("k.flv");

    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    ASSERT_TRUE(m_events.wait_state(url, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    auto ranges = m_server.ranges("k.flv");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_NE(ranges[1].rfind("bytes=0-", 0), 0u) << "the second run resumes where the first stopped: " << ranges[1];
    EXPECT_EQ(read_file(local_path(m_events.events().back())), body);
}

TEST_F(DownloadManagerTest, RefusesTasksItCannotServe)
{
    OstrelPtr bare(CreateOstrel());
    auto task = task_for(m_server.url("x"));
    EXPECT_EQ(bare->AddTask(&task, 0), 0) << "not initialised";
    EXPECT_FALSE(bare->Init(nullptr, 0));
    ASSERT_TRUE(bare->Init(m_folder.path().c_str(), 0));
    EXPECT_FALSE(bare->Init(m_folder.path().c_str(), 0)) << "initialised once";
    DownloadTaskInfo empty;
    EXPECT_EQ(bare->AddTask(&empty, 0), 0);
    EXPECT_EQ(bare->AddTask(nullptr, 0), 0);
    EXPECT_EQ(bare->RemoveTask(nullptr, nullptr), 0);
    EXPECT_EQ(bare->Pause(nullptr), 0);
    EXPECT_EQ(bare->GetItemStore()->Lookup(nullptr, "test"), nullptr);
}

// The manager writes only files it made: a stale temporary file left at the
// temporary name, or a user's file at the target, keeps its bytes, and the
// download lands whole, cut to the content's length, at a name of its own.
TEST_F(DownloadManagerTest, NeverWritesIntoAFileItDidNotMake)
{
    const struct {
        const char* name;
        const char* left;           // the file that stands before the download
        std::size_t left_size;
        const char* lands;          // where the download ends
    } cases[] = {
        {"a stale temporary file", "Test clip.mp4.part", 2 * 1024 * 1024, "Test clip.mp4"},
        {"a user's file at the target", "Test clip.mp4", 500000, "Test clip (2).mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TempFolder folder, downloads;
        EventRecorder events;
        const std::string body = make_bytes(1024 * 1024, 21), left = make_bytes(c.left_size, 22);
        m_server.add("clip.bin", body);
        std::ofstream(downloads / c.left, std::ios::binary) << left;
        auto ostrel = start_ostrel(folder.path());
        auto task = task_to(m_server.url("clip.bin"), downloads / "Test clip.mp4");
        ASSERT_TRUE(run_to(*ostrel, events, task));
        EXPECT_EQ(read_file(downloads / c.left), left) << "the file that stood there keeps its bytes";
        EXPECT_EQ(read_file(downloads / c.lands), body);
        EXPECT_EQ(file_of(*ended(events, task.key, DOWNLOAD_FINISHED)), downloads / c.lands);
        EXPECT_EQ(local_path(*ended(events, task.key, DOWNLOAD_FINISHED)), downloads / "Test clip.mp4")
            << "the caller's path stays as given";
    }
}

// Two items of one title: two addresses aimed at one name. Each gets a file
// equal to its clip, and after a restart each task still names its own.
TEST_F(DownloadManagerTest, TwoAddressesAimedAtOneNameGetAFileEach)
{
    plat::TempFolder downloads;
    const std::string first = make_bytes(300000, 23), second = make_bytes(678256 - 300000, 24);
    m_server.add("one.flv", first);
    m_server.add("two.flv", second);
    auto one = task_to(m_server.url("one.flv"), downloads / "Same title.mp4");
    auto two = task_to(m_server.url("two.flv"), downloads / "Same title.mp4");
    std::map<std::string, std::string> files;
    {
        auto ostrel = start_ostrel(m_folder.path());
        ostrel->AddListener(&m_events);
        ASSERT_EQ(ostrel->AddTask(&one, OSTREL_KIND_USER_VIDEO), 1);
        ASSERT_EQ(ostrel->AddTask(&two, OSTREL_KIND_USER_VIDEO), 1);
        ASSERT_TRUE(m_events.wait_state(one.key, DOWNLOAD_FINISHED));
        ASSERT_TRUE(m_events.wait_state(two.key, DOWNLOAD_FINISHED));
        ostrel->RemoveListener(&m_events);
        for (const auto* t : {&one, &two})
            files[t->key] = file_of(*ended(m_events, t->key, DOWNLOAD_FINISHED));
    }
    EXPECT_EQ((std::set<std::string>{files[one.key], files[two.key]}),
              (std::set<std::string>{downloads / "Same title.mp4", downloads / "Same title (2).mp4"}));
    EXPECT_EQ(read_file(files[one.key]), first);
    EXPECT_EQ(read_file(files[two.key]), second);

    EventRecorder again;
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&again);
    for (const auto* t : {&one, &two}) {
        ASSERT_EQ(ostrel->AddTask(t, OSTREL_KIND_USER_VIDEO), 1);
        ASSERT_TRUE(again.wait_state(t->key, DOWNLOAD_FINISHED));
        EXPECT_EQ(file_of(*ended(again, t->key, DOWNLOAD_FINISHED)), files[t->key]) << "the name it got, kept";
        std::u16string file;
        EXPECT_EQ(ostrel->DownloadedFile(t->key.c_str(), t->local_path, &file, nullptr), 1);
        EXPECT_EQ(plat::utf16_to_utf8(file), files[t->key]) << "what finds the download by its title";
    }
    std::u16string none;
    EXPECT_EQ(ostrel->DownloadedFile("http://127.0.0.1:9/other", one.local_path, &none, nullptr), 0);
    ostrel->RemoveListener(&again);
    EXPECT_EQ(m_server.ranges("one.flv").size() + m_server.ranges("two.flv").size(), 2u) << "nothing fetched again";
    EXPECT_FALSE(std::filesystem::exists(downloads / "Same title (3).mp4"));
}

// The user chose another download folder after a download: asked under the
// new folder's name for the title, the manager answers the download it made
// in the old one, until one is made into the new folder itself.
TEST_F(DownloadManagerTest, ADownloadIsFoundUnderItsNameAfterTheFolderChanged)
{
    plat::TempFolder before, after;
    const std::string body = make_bytes(200000, 27);
    m_server.add("clip.flv", body);
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    auto old_task = task_to(m_server.url("clip.flv"), before / "Clip.mp4");
    ASSERT_EQ(ostrel->AddTask(&old_task, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(m_events.wait_state(old_task.key, DOWNLOAD_FINISHED));

    const std::u16string wanted = plat::utf8_to_utf16(after / "Clip.mp4");
    std::u16string file, task_path;
    EXPECT_EQ(ostrel->DownloadedFile(old_task.key.c_str(), wanted, &file, &task_path), 1);
    EXPECT_EQ(plat::utf16_to_utf8(file), before / "Clip.mp4");
    EXPECT_EQ(plat::utf16_to_utf8(task_path), before / "Clip.mp4") << "the task as events name it";
    EXPECT_EQ(ostrel->DownloadedFile(old_task.key.c_str(), plat::utf8_to_utf16(after / "Other.mp4"), &file, nullptr), 0)
        << "another title is another download";

    ostrel->RemoveListener(&m_events);

    EventRecorder again;
    ostrel->AddListener(&again);
    auto new_task = task_to(m_server.url("clip.flv"), after / "Clip.mp4");
    ASSERT_EQ(ostrel->AddTask(&new_task, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(again.wait_state(new_task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&again);
    EXPECT_EQ(ostrel->DownloadedFile(new_task.key.c_str(), wanted, &file, &task_path), 1);
    EXPECT_EQ(plat::utf16_to_utf8(file), after / "Clip.mp4") << "the download into the folder itself comes first";
    EXPECT_EQ(plat::utf16_to_utf8(task_path), after / "Clip.mp4");
}

// A source replaced by other bytes of the same size between two runs: with a
// validator the resume says If-Range, the server sends the whole new file,
// and nothing of the old one is kept. A source that shrank answers 416 to the
// resume: fetched again from 0, once.
TEST_F(DownloadManagerTest, AChangedSourceIsFetchedAgainFromTheStart)
{
    const struct {
        const char* name;
        bool etag;
        std::size_t new_size;
    } cases[] = {
        {"same size, new validator", true, 1000000},
        {"shrunk below the resume point", false, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TempFolder folder, downloads;
        TestServer server;
        EventRecorder events;
        const std::string old_body = make_bytes(1000000, 25), new_body = make_bytes(c.new_size, 26);
        server.add("c.bin", old_body, 475136);
        if (c.etag)
            server.set_etag("c.bin", "\"old\"");
        auto task = task_to(server.url("c.bin"), downloads / "c.mp4");
        task.id[0] = 9;
        {
            auto first = start_ostrel(folder.path());
            ASSERT_EQ(first->AddTask(&task, OSTREL_KIND_USER_VIDEO), 1);
            ASSERT_TRUE(wait_downloaded(*first, task, 458752));
        }
        server.add("c.bin", new_body);
        if (c.etag)
            server.set_etag("c.bin", "\"new\"");
        auto second = start_ostrel(folder.path());
        second->AddListener(&events);
        ASSERT_TRUE(events.wait_state(task.key, DOWNLOAD_FINISHED));
        second->RemoveListener(&events);
        EXPECT_TRUE(read_file(downloads / "c.mp4") == new_body) << "the new content whole, nothing of the old";
        const auto ranges = server.ranges("c.bin");
        ASSERT_GE(ranges.size(), 2u);
        EXPECT_EQ(ranges[0], "") << "the first request asks for the whole file";
        EXPECT_EQ(ranges[1], "bytes=458752-999999") << "the second resumes";
    }
}

// An empty file on a server that refuses any range of it still downloads.
TEST_F(DownloadManagerTest, AnEmptyFileDownloads)
{
    plat::TempFolder downloads;
    m_server.add("empty.bin", "");
    auto ostrel = start_ostrel(m_folder.path());
    auto task = task_to(m_server.url("empty.bin"), downloads / "empty.mp4");
    ASSERT_TRUE(run_to(*ostrel, m_events, task));
    EXPECT_TRUE(std::filesystem::exists(downloads / "empty.mp4"));
    EXPECT_EQ(std::filesystem::file_size(downloads / "empty.mp4"), 0u);
    EXPECT_EQ(m_server.ranges("empty.bin"), std::vector<std::string>{""});
}

// A finished file the user deleted, or a cache file that went, is fetched
// again when asked for after a start; nothing stands in for it, and it is
// announced as finished only once it is whole again.
TEST_F(DownloadManagerTest, ADeletedFinishedFileIsFetchedAgain)
{
    for (const bool in_cache : {false, true}) {
        SCOPED_TRACE(in_cache ? "a cache file" : "a user's download");
        plat::TempFolder folder, downloads;
        TestServer server;
        const std::string body = make_bytes(200000, 27);
        server.add("d.bin", body);
        auto task = in_cache ? task_for(server.url("d.bin"), 4) : task_to(server.url("d.bin"), downloads / "d.mp4");
        task.id[0] = 4;
        std::string file;
        {
            EventRecorder events;
            auto first = start_ostrel(folder.path());
            ASSERT_TRUE(run_to(*first, events, task));
            file = file_of(*ended(events, task.key, DOWNLOAD_FINISHED));
        }
        ASSERT_EQ(read_file(file), body);
        std::filesystem::remove(file);
        // The fetch again waits half way until the listener hears it, however
        // fast it began at the start.
        server.add("d.bin", body, body.size() / 2);
        EventRecorder events;
        auto second = start_ostrel(folder.path());
        second->AddListener(&events);
        ASSERT_EQ(second->AddTask(&task, OSTREL_KIND_USER_VIDEO), 1);
        ASSERT_TRUE(server.wait_sent("d.bin", body.size() + body.size() / 2));
        server.release("d.bin");
        ASSERT_TRUE(events.wait_state(task.key, DOWNLOAD_FINISHED));
        second->RemoveListener(&events);
        EXPECT_EQ(read_file(file), body) << "fetched again, whole";
        EXPECT_EQ(server.ranges("d.bin").size(), 2u);
        const auto heard = events.events();
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const HeardEvent& e) {
            return e.code == EVT_DOWNLOAD_PROGRESS && e.record.block.downloaded < 200000;
        })) << "the row shows it fetched again";
    }
}

// A finished file the user deleted while the program was closed is not
// fetched again at the next start, nor at the one after: the task goes, as
// if removed, and a temporary file of it is never made. Asked for again, it
// is fetched afresh (above).
TEST_F(DownloadManagerTest, AFinishedFileDeletedWhileClosedIsNotFetchedAtTheStart)
{
    plat::TempFolder folder, downloads;
    TestServer server;
    const std::string body = make_bytes(200000, 31);
    server.add("d.bin", body);
    const auto done = task_to(server.url("d.bin"), downloads / "d.mp4");
    {
        EventRecorder events;
        auto first = start_ostrel(folder.path());
        ASSERT_TRUE(run_to(*first, events, done));
    }
    ASSERT_TRUE(std::filesystem::remove(downloads / "d.mp4"));
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        auto again = start_ostrel(folder.path());
        EXPECT_EQ(again->GetActiveCount(), 0);
        std::u16string file;
        EXPECT_EQ(again->DownloadedFile(done.key.c_str(), done.local_path, &file, nullptr), 0);
        EXPECT_FALSE(std::filesystem::exists(downloads / "d.mp4"));
        EXPECT_FALSE(std::filesystem::exists(downloads / "d.mp4.part"));
    }
    EXPECT_EQ(server.ranges("d.bin").size(), 1u);
}

// A finished file is held by no descriptor while its task lives, whether it
// finished now or was found whole at a start: one the user deletes gives its
// space back at once. Until then a reader reads it through the item store.
TEST_F(DownloadManagerTest, AFinishedFileIsHeldByNoDescriptor)
{
    const std::string body = make_bytes(100000, 35);
    m_server.add("k.bin", body);
    for (const bool in_cache : {false, true}) {
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(std::string(in_cache ? "a cache file" : "a user's download") +
                         (restarted ? ", found whole at a start" : ", just finished"));
            plat::TempFolder folder, downloads;
            auto task = in_cache ? task_for(m_server.url("k.bin"), 7) : task_to(m_server.url("k.bin"), downloads / "k.mp4");
            task.id[0] = 7;
            EventRecorder events;
            auto ostrel = start_ostrel(folder.path());
            ASSERT_TRUE(run_to(*ostrel, events, task));
            if (restarted) {
                ostrel.reset();
                ostrel = start_ostrel(folder.path());
                ASSERT_TRUE(run_to(*ostrel, events, task));
            }
            const std::string file = file_of(*ended(events, task.key, DOWNLOAD_FINISHED));
            IOstrelItem* item = ostrel->GetItemStore()->Lookup(task.id, "test");
            ASSERT_NE(item, nullptr);
            std::string head(1000, '\0');
            LONG read = 0;
            EXPECT_EQ(item->Read(50000, head.data(), 1000, &read), OSTREL_OK);
            EXPECT_EQ(head.substr(0, std::size_t(read)), body.substr(50000, 1000));
            item->Release("test");
            ASSERT_TRUE(std::filesystem::remove(file));
            EXPECT_EQ(held_removed_files(m_inherited), std::vector<std::string>{});
        }
    }
}

// A task whose folder cannot be used at a start stays in the journal and
// comes back at the next start; a damaged journal line is kept aside.
TEST_F(DownloadManagerTest, NothingIsDroppedForGoodAtStartUp)
{
    plat::TempFolder downloads;
    const std::string body = make_bytes(100000, 28);
    m_server.add("j.bin", body, 50000);
    auto task = task_to(m_server.url("j.bin"), downloads / "away/j.mp4");
    {
        auto first = start_ostrel(m_folder.path());
        ASSERT_EQ(first->AddTask(&task, OSTREL_KIND_USER_VIDEO), 1);
    }
    // The folder is gone and a file stands in its way: the task cannot be opened.
    std::filesystem::remove_all(downloads / "away");
    std::ofstream(downloads / "away") << "in the way";
    std::ofstream(m_folder / "tasks.journal", std::ios::app) << "a damaged\tline\n";
    {
        auto blocked = start_ostrel(m_folder.path());
    }
    EXPECT_NE(read_file(m_folder / "tasks.journal").find(task.key), std::string::npos) << "the task stays";
    EXPECT_EQ(read_file(m_folder / "tasks.journal.damaged"), "a damaged\tline\n");
    std::filesystem::remove(downloads / "away");
    m_server.release("j.bin");
    auto ostrel = start_ostrel(m_folder.path());
    ostrel->AddListener(&m_events);
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    EXPECT_EQ(read_file(downloads / "away/j.mp4"), body);
}

// A file the disk cannot take fails at once, with the system's reason, and
// its temporary file goes (here a file size limit stands for a full disk).
TEST_F(DownloadManagerTest, AFullDiskFailsAtOnceWithTheReasonAndLeavesNoPart)
{
    plat::TempFolder downloads;
    m_server.add("f.bin", make_bytes(1024 * 1024, 29));
    auto ostrel = start_ostrel(m_folder.path());
    auto task = task_to(m_server.url("f.bin"), downloads / "f.mp4");
    bool failed = false;
    {
        FileSizeLimit limit(200000);
        failed = run_to(*ostrel, m_events, task, DOWNLOAD_FAILED);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(ended(m_events, task.key, DOWNLOAD_FAILED)->record.block.reason, std::strerror(EFBIG));
    EXPECT_EQ(m_server.ranges("f.bin").size(), 1u) << "not tried again as if it were the network";
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path())) << "no temporary file is left";

    // Asked again with room on the disk, it downloads.
    EventRecorder again;
    ostrel->AddListener(&again);
    EXPECT_EQ(ostrel->Resume(task.key.c_str()), 1);
    ASSERT_TRUE(again.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&again);
    EXPECT_EQ(read_file(downloads / "f.mp4"), make_bytes(1024 * 1024, 29));
}

}

namespace {

// A disk that fills up: the download fails with the system's reason, and
// once it has failed the disk has all its space again; nothing of it stays
// open. Needs root (a tmpfs of its own); skipped otherwise.
TEST_F(DownloadManagerTest, AFullDiskGivesItsSpaceBackWhenTheDownloadFails)
{
    SmallDisk disk(m_folder / "disk", "512k");
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (not root)";
    m_server.add("big.bin", make_bytes(2 * 1024 * 1024, 31));
    auto ostrel = start_ostrel(m_folder / "state");
    const std::uintmax_t free_before = free_bytes(m_folder / "disk");
    auto task = task_to(m_server.url("big.bin"), m_folder / "disk/big.mp4");
    ASSERT_TRUE(run_to(*ostrel, m_events, task, DOWNLOAD_FAILED));
    EXPECT_EQ(ended(m_events, task.key, DOWNLOAD_FAILED)->record.block.reason, std::strerror(ENOSPC));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "disk"));
    EXPECT_EQ(free_bytes(m_folder / "disk"), free_before) << "the failed download's space is free again";
    EXPECT_EQ(held_removed_files(m_inherited), std::vector<std::string>{});
}

// Failures that leave nothing: a file size limit (a full disk without
// root) and an address the server does not have. No temporary file stays in
// the user's folder and no removed file stays open; an address that is not
// http is refused at once, not tried again as if the network had failed.
TEST_F(DownloadManagerTest, AFailedDownloadLeavesNoFileAndHoldsNone)
{
    m_server.add("f.bin", make_bytes(1024 * 1024, 32));
    const struct {
        const char* name;
        std::string address;
        bool size_limit;
    } cases[] = {
        {"a full disk", m_server.url("f.bin"), true},
        {"not found", m_server.url("missing.bin"), false},
        {"not http", "file:///etc/hostname", false},
    };
    // An hour between attempts: a failure that is tried again never ends in the test's time.
    auto ostrel = start_ostrel(m_folder.path(), {.retries = 3, .retry_delay = std::chrono::hours(1)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::TempFolder downloads;
        auto task = task_to(c.address, downloads / "clip.mp4");
        EventRecorder events;
        bool failed = false;
        {
            std::optional<FileSizeLimit> limit;
            if (c.size_limit)
                limit.emplace(200000);
            failed = run_to(*ostrel, events, task, DOWNLOAD_FAILED);
        }
        ASSERT_TRUE(failed);
        EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));
        EXPECT_EQ(held_removed_files(m_inherited), std::vector<std::string>{});
        EXPECT_EQ(ostrel->RemoveTask(&task, nullptr), 1);
    }
}

// The download folder is removed while the file is fetched: the download
// fails with the reason, never finished; asked again, the folder is made
// again and the file arrives whole.
TEST_F(DownloadManagerTest, AFolderRemovedMidwayFailsAndIsMadeAgainOnRetry)
{
    plat::TempFolder downloads;
    const std::string body = make_bytes(400000, 33);
    m_server.add("g.bin", body, 200000);
    auto ostrel = start_ostrel(m_folder.path());
    auto task = task_to(m_server.url("g.bin"), downloads / "away/g.mp4");
    ostrel->AddListener(&m_events);
    ASSERT_EQ(ostrel->AddTask(&task, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(m_server.wait_sent("g.bin", 200000));
    std::filesystem::remove_all(downloads / "away");
    m_server.release("g.bin");
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FAILED));
    EXPECT_FALSE(ended(m_events, task.key, DOWNLOAD_FINISHED)) << "a file without a name is never finished";
    EXPECT_EQ(ended(m_events, task.key, DOWNLOAD_FAILED)->record.block.reason, std::strerror(ENOENT));
    EXPECT_EQ(held_removed_files(m_inherited), std::vector<std::string>{});

    EXPECT_EQ(ostrel->Resume(task.key.c_str()), 1);
    ASSERT_TRUE(m_events.wait_state(task.key, DOWNLOAD_FINISHED));
    ostrel->RemoveListener(&m_events);
    EXPECT_EQ(read_file(downloads / "away/g.mp4"), body);
}

// A finished download is not touched at the next start: its modification
// time (and its bytes) stay as they were.
TEST_F(DownloadManagerTest, AFinishedFileKeepsItsModificationTimeAcrossARestart)
{
    plat::TempFolder downloads;
    const std::string body = make_bytes(300000, 34);
    m_server.add("h.bin", body);
    auto task = task_to(m_server.url("h.bin"), downloads / "h.mp4");
    {
        auto first = start_ostrel(m_folder.path());
        ASSERT_TRUE(run_to(*first, m_events, task));
    }
    const std::filesystem::path file = downloads / "h.mp4";
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
    {
        EventRecorder events;
        auto second = start_ostrel(m_folder.path());
        ASSERT_TRUE(run_to(*second, events, task)) << "announced finished again";
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(read_file(file), body);
    EXPECT_EQ(m_server.ranges("h.bin").size(), 1u) << "not fetched again";
}

}

// An answer that says the file is not there fails the download at the first
// request, with the status as its reason, and leaves no file; nor does the
// prefetch's plain cache fetch of that address ask again. A server error is
// a fault of the moment and is tried again like a network failure.
TEST_F(DownloadManagerTest, OnlyServerAndNetworkFaultsAreTriedAgain)
{
    const struct {
        int status;
        int requests;   // with two more attempts after a fault
        bool refused;
    } cases[] = {
        {404, 1, true}, {403, 1, true}, {410, 1, true}, {500, 3, false}, {503, 3, false},
    };
    auto ostrel = start_ostrel(m_folder.path(), {.retries = 2, .retry_delay = 10ms});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string name = "answers" + std::to_string(c.status);
        m_server.answer(name, c.status);
        plat::TempFolder downloads;
        auto task = task_to(m_server.url(name), downloads / "clip.mp4");
        EventRecorder events;
        ASSERT_TRUE(run_to(*ostrel, events, task, DOWNLOAD_FAILED));
        EXPECT_EQ(m_server.requests(name), c.requests);
        EXPECT_EQ(ended(events, task.key, DOWNLOAD_FAILED)->record.block.reason,
                  "the server answered HTTP " + std::to_string(c.status));
        EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));

        const auto prefetch = task_for(task.key);
        ostrel->AddListener(&events);
        ASSERT_EQ(ostrel->AddTask(&prefetch, OSTREL_KIND_USER_VIDEO), 1) << "taken as asked";
        ASSERT_EQ(ostrel->AddTask(&prefetch, OSTREL_KIND_USER_VIDEO), 1);
        if (c.refused) {
            EXPECT_EQ(ostrel->GetActiveCount(), 0) << "nothing fetches the refused address";
        } else {
            ASSERT_TRUE(events.wait_for([&](const HeardEvent& e) {
                return e.code == EVT_DOWNLOAD_STATE && e.value == DOWNLOAD_FAILED && e.record.key == task.key &&
                       e.record.local_path != task.local_path;
            }));
        }
        ostrel->RemoveListener(&events);
        EXPECT_EQ(m_server.requests(name), c.refused ? c.requests : 2 * c.requests);
        EXPECT_EQ(ostrel->RemoveTask(nullptr, task.key.c_str()), 1);
    }
}

// A download that failed (a 404; its temporary file deleted midway) stays
// failed across a restart: nothing is asked of the server and no file is
// made until the user asks for it again, and then it is fetched afresh.
TEST_F(DownloadManagerTest, AFailedDownloadIsNotFetchedAgainAtTheStart)
{
    plat::TempFolder downloads;
    const std::string body = make_bytes(400000, 35);
    m_server.add("cut.bin", body, 200000);
    auto missing = task_to(m_server.url("gone.bin"), downloads / "gone.mp4");
    auto cut = task_to(m_server.url("cut.bin"), downloads / "cut.mp4");
    {
        auto first = start_ostrel(m_folder.path());
        ASSERT_TRUE(run_to(*first, m_events, missing, DOWNLOAD_FAILED));
        first->AddListener(&m_events);
        ASSERT_EQ(first->AddTask(&cut, OSTREL_KIND_USER_VIDEO), 1);
        ASSERT_TRUE(m_server.wait_sent("cut.bin", 200000));
        for (const auto& file : std::filesystem::directory_iterator(downloads.path()))
            std::filesystem::remove(file.path());
        m_server.release("cut.bin");
        ASSERT_TRUE(m_events.wait_state(cut.key, DOWNLOAD_FAILED));
        first->RemoveListener(&m_events);
    }
    ASSERT_EQ(m_server.requests("gone.bin"), 1);
    ASSERT_EQ(m_server.requests("cut.bin"), 1);

    EventRecorder events;
    auto second = start_ostrel(m_folder.path());
    second->AddListener(&events);
    const auto prefetch = task_for(missing.key);
    ASSERT_EQ(second->AddTask(&prefetch, OSTREL_KIND_USER_VIDEO), 1);
    EXPECT_EQ(second->GetActiveCount(), 0) << "nothing under way after the start, nor a cache copy of the 404";
    EXPECT_TRUE(std::filesystem::is_empty(downloads.path()));

    // Asked again: fetched afresh, and a task added again is the same download.
    ASSERT_EQ(second->Resume(cut.key.c_str()), 1);
    ASSERT_TRUE(events.wait_state(cut.key, DOWNLOAD_FINISHED));
    EXPECT_EQ(read_file(downloads / "cut.mp4"), body);
    ASSERT_EQ(second->AddTask(&missing, OSTREL_KIND_USER_VIDEO), 1);
    ASSERT_TRUE(events.wait_state(missing.key, DOWNLOAD_FAILED));
    second->RemoveListener(&events);
    EXPECT_EQ(m_server.requests("gone.bin"), 2);
    EXPECT_EQ(m_server.requests("cut.bin"), 2);
    EXPECT_EQ(std::filesystem::directory_iterator(downloads.path())->path().filename(), "cut.mp4");
}
