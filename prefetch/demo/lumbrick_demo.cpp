// lumbrick_demo DB IMAGE_FOLDER [--cycles N] [--item TITLE HTML]...
// Runs the prefetch manager on a feed database with the real download manager
// (its folder beside the database) and prints every submission and every item
// the manager writes. --item first adds an item whose description is HTML and
// whose pictures are due for fetching. Register the HTML document module
// first: strimo-regsvr libplat_html.so.

#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/feeddb/IDataActionListener.h"
#include "outside/ostrel/IOstrel.h"
#include "platform/com/Com.h"
#include "prefetch/CPrefechMgr.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Labels the download kinds for the submit lines; user videos print as "pending download".
const char* kind_name(LONG kind)
{
    switch (kind) {
    case OSTREL_KIND_CHANNEL_VIDEO: return "channel video";
    case OSTREL_KIND_FAVOURITE_VIDEO: return "favourite video";
    case OSTREL_KIND_USER_VIDEO: return "pending download";
    case OSTREL_KIND_PICTURE: return "picture";
    default: return "other";
    }
}

// Passes every call to the real download manager and prints the submissions.
class PrintingDownloader final : public IOstrel {
public:
    // Holds only a reference, so the real download manager must outlive this wrapper.
    explicit PrintingDownloader(IOstrel& real) : m_real(real) {}
    BOOL Init(const char* folder, LONG reserved) override { return m_real.Init(folder, reserved); }
    void SetMultiSource(BOOL on) override { m_real.SetMultiSource(on); }
    void SetOnline(BOOL online) override { m_real.SetOnline(online); }
    LONG GetActiveCount() override { return m_real.GetActiveCount(); }
    void AddListener(IBaseEventHandler* listener) override { m_real.AddListener(listener); }
    void RemoveListener(IBaseEventHandler* listener) override { m_real.RemoveListener(listener); }
    // Prints the kind and key, plus " from=" and the address when there is one. It counts the
    // submission before forwarding, so wait_for_quiet sees it even if the real call is slow.
    LONG AddTask(const DownloadTaskInfo* task, LONG kind) override
    {
        std::printf("submit  %-16s key=%s%s%s\n", kind_name(kind), task->key.c_str(),
                    task->address.empty() ? "" : " from=", task->address.c_str());
        ++submissions;
        return m_real.AddTask(task, kind);
    }
    LONG RemoveTask(const DownloadTaskInfo* task, const char* key) override { return m_real.RemoveTask(task, key); }
    LONG StopTransfer(const DownloadTaskInfo* task, LONG reserved) override { return m_real.StopTransfer(task, reserved); }
    LONG MoveTransfer(const DownloadTaskInfo* task, LONG reserved, LONGLONG position) override
    {
        return m_real.MoveTransfer(task, reserved, position);
    }
    IOstrelItemStore* GetItemStore() override { return m_real.GetItemStore(); }
    LONG Start(LONG reserved, const char* key, LONG flags) override { return m_real.Start(reserved, key, flags); }
    LONG Pause(const char* key) override { return m_real.Pause(key); }
    LONG Resume(const char* key) override { return m_real.Resume(key); }
    LONG DownloadedFile(const char* key, const std::u16string& local_path, std::u16string* file,
                        std::u16string* task_path) override
    {
        return m_real.DownloadedFile(key, local_path, file, task_path);
    }

    // Atomic so that wait_for_quiet can read the count on the main thread while AddTask runs on
    // another.
    std::atomic<int> submissions{0};

private:
    IOstrel& m_real;
};

class PrintingListener final : public IDataActionListener {
public:
    explicit PrintingListener(CRSSDBMgr& db) : m_db(db) {}
    // Objects to no action; every before-action returns 0.
    int OnBeforeDataAction(int, int, std::int64_t, int) override { return 0; }
    void OnDataAction(int action, int kind, std::int64_t id, int value) override
    {
        // Only item updates are printed; every other action or kind is ignored.
        if (action != DataAction::Update || kind != DataKind::Item)
            return;
        std::list<RSSData::tRSSItem> items;
        // Reads the item back by id, so the line shows its stored state after the write, not what
        // the caller sent.
        m_db.GetItems(id, &items);
        if (!items.empty())
            std::printf("write   item %lld \"%s\": status %d, pictures local %s, result %d\n", static_cast<long long>(id),
                        items.front().title.c_str(), items.front().status(), items.front().mark_hd ? "yes" : "no", value);
    }

private:
    CRSSDBMgr& m_db;
};

// An item due for its pictures: high definition, pictures not yet local.
void add_item(CRSSDBMgr& db, const std::string& title, const std::string& html)
{
    std::list<RSSFolderRecord> folders;
    db.GetFolders(0, &folders);
    RSSFolderRecord folder;
    folder.name = "Demo";
    if (!folders.empty())
        folder = folders.front();
    else if (db.InsertFolder(&folder) != 0)
        return;
    std::list<RSSData::tRSSChannel> channels;
    db.GetChannels(0, &channels);
    RSSData::tRSSChannel channel;
    // The channel takes the folder's id before it is inserted, so a new channel lands in that
    // folder.
    channel.set_folder_id(folder.id);
    channel.feed_url = "http://demo.invalid/feed";
    channel.title = "Demo";
    if (!channels.empty())
        channel = channels.front();
    else if (db.InsertChannel(&channel) != 0)
        return;
    RSSData::tRSSItem item;
    item.folder_id = folder.id;
    item.channel_id = channel.id;
    item.title = title;
    // The media URL is built from the title, so two items with the same title share it, and with
    // it the thumbnail task key.
    item.original_media_url = "http://demo.invalid/" + title;
    item.display_description = html;
    item.set_status(1280);
    const int result = db.InsertItem(&item);
    std::printf("added   item %lld \"%s\": result %d\n", static_cast<long long>(item.id), title.c_str(), result);
}

// A cycle is over when nothing was submitted and nothing downloaded for a second.
void wait_for_quiet(PrintingDownloader& downloader)
{
    // seen starts at -1, so the loop sleeps at least once. It ends only when the submission count
    // stayed the same for a whole second and no download is active.
    int seen = -1;
    while (seen != downloader.submissions || downloader.GetActiveCount() > 0) {
        seen = downloader.submissions;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: lumbrick_demo DB IMAGE_FOLDER [--cycles N] [--item TITLE HTML]...\n");
        return 2;
    }
    int cycles = 1;
    std::vector<std::pair<std::string, std::string>> new_items;
    // Options are read from argv[3] on. Unknown words, and an option missing its values, are
    // skipped without an error, and a cycle count below 1 becomes 1.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--item") == 0 && i + 2 < argc)
            new_items.emplace_back(argv[i + 1], argv[i + 2]), i += 2;
    }
    CoInitialize(nullptr);
    CRSSDBMgr db;
    // A nonzero result from Open is turned into an exception, so it and any exception Open throws
    // share one error message.
    try {
        if (db.Open(argv[1]) != 0)
            throw std::runtime_error("a table could not be created");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumbrick_demo: cannot open %s: %s\n", argv[1], e.what());
        return 1;
    }
    // Items are added before the manager starts, so the first cycle already finds them.
    for (const auto& [title, html] : new_items)
        add_item(db, title, html);
    IOstrel* real = CreateOstrel();
    // The download folder sits beside the database: a database at /data/feeds.db gives
    // /data/downloads.
    const std::string downloads = (std::filesystem::path(argv[1]).parent_path() / "downloads").string();
    if (!real || !real->Init(downloads.c_str(), 0)) {
        std::fprintf(stderr, "lumbrick_demo: the download manager did not start in %s\n", downloads.c_str());
        return 1;
    }
    PrintingDownloader downloader(*real);
    PrintingListener listener(db);
    // The listener is attached before the manager runs, so every item write it makes is printed.
    db.AddListener(&listener);
    {
        lumbrick::Options options;
        options.idle_wait_ms = 200;
        CPrefechMgr manager(options);
        manager.Init(&downloader, &db, argv[2]);
        manager.Resume();
        // Each cycle wakes the manager and waits 500 ms so submissions can begin before quiet is
        // measured, then waits for quiet.
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            std::printf("cycle %d\n", cycle);
            manager.Wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            wait_for_quiet(downloader);
        }
        // Uninit runs before the folder is printed and before the manager goes out of scope.
        manager.Uninit();
        std::printf("pictures in %s\n", manager.image_folder().c_str());
    }
    // Teardown runs in the reverse order of setup: listener, download manager, then COM.
    db.RemoveListener(&listener);
    ReleaseOstrel(real);
    CoUninitialize();
    return 0;
}
