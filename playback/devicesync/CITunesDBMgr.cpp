/*
 * Copies a list of files into a connected player through the music library's COM automation
 * objects, reporting each status change to listeners and keeping a percentage of progress. Sync
 * either runs worker on the caller's thread or starts one thread that initialises COM and runs it.
 * Wait joins that thread, and each new Sync waits for the previous one first. worker creates the
 * application object and finds the player's playlists. copy_files adds each existing file to the
 * library, then offers it to the player's user playlists in turn, checking the cancel flag before
 * each.
 */
#include "CITunesDBMgr.h"

#include "ISyncEventListener.h"
#include "outside/itunes/ITunesInterfaces.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/devices/Drives.h"

#include <chrono>

namespace {

using plat::ComPtr;

void collapse(std::string& path, const std::string& doubled)
{
    // The search resumes at the same spot, so a run longer than two shrinks to one: a///b becomes
    // a//b, then a/b.
    for (std::size_t at = path.find(doubled); at != std::string::npos; at = path.find(doubled, at))
        path.erase(at, 1);
}

// The path as the library wants it: no doubled separators.
std::string cleaned(std::string path)
{
    collapse(path, "\\\\");
    collapse(path, "//");
    return path;
}

bool file_exists(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // False for directories and whenever the attributes cannot be read.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void wait_until_done(IiTunesOperation* operation)
{
    BOOL busy = TRUE;
    // Polls every 100 ms until the operation reports done or the query fails; a null operation
    // returns at once.
    while (operation != nullptr && SUCCEEDED(operation->get_InProgress(&busy)) && busy)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool already_there(HRESULT result)
{
    return result == ITUNES_E_ALREADY_ON_DEVICE || result == ITUNES_E_ALREADY_IN_PLAYLIST;
}

// The playlists of the first iPod among the library's sources; null when none is connected.
ComPtr<IiTunesPlaylists> player_playlists(IiTunes& application)
{
    ComPtr<IiTunesSources> sources;
    long count = 0;
    if (FAILED(application.get_Sources(sources.put())) || FAILED(sources->get_Count(&count))) return {};
    // The collection counts from 1.
    for (long i = 1; i <= count; ++i) {
        ComPtr<IiTunesSource> source;
        long kind = 0;
        if (FAILED(sources->get_Item(i, source.put())) || FAILED(source->get_Kind(&kind))) continue;
        if (kind != ITSourceKindIPod) continue;
        ComPtr<IiTunesPlaylists> playlists;
        // The first source of the player kind decides: when its playlists cannot be read, no later
        // source is tried.
        if (FAILED(source->get_Playlists(playlists.put()))) return {};
        return playlists;
    }
    return {};
}

}

CITunesDBMgr::~CITunesDBMgr()
{
    Wait();
}

void CITunesDBMgr::Wait()
{
    // Joinable only after a threaded Sync whose thread has not yet been joined.
    if (m_worker.joinable()) m_worker.join();
}

void CITunesDBMgr::AddListener(ISyncEventListener* listener)
{
    if (listener != nullptr) m_listeners.push_back(listener);
}

HRESULT CITunesDBMgr::Sync(const std::vector<std::string>& files, bool threaded, std::function<void()> ended)
{
    // The page syncs one file after the other, each once the last one ended.
    Wait();
    if (!threaded) {
        const bool copied = worker(files);
        if (ended) ended();
        return copied ? S_OK : E_FAIL;
    }
    // files is copied into the thread, so the caller's vector may go as soon as Sync returns.
    m_worker = std::thread([this, files, ended = std::move(ended)] {
        // COM is initialised on the copying thread itself; when that fails the run reports
        // SyncFailed and still calls ended.
        if (FAILED(CoInitialize(nullptr))) {
            set_status(SyncFailed);
        } else {
            worker(files);
            CoUninitialize();
        }
        if (ended) ended();
    });
    return S_OK;
}

void CITunesDBMgr::set_status(DWORD status)
{
    m_status = status;
    // Listeners run on whichever thread sets the status, and each gets an empty string.
    for (ISyncEventListener* listener : m_listeners) listener->OnSyncStatus(u"", status);
}

bool CITunesDBMgr::worker(const std::vector<std::string>& files)
{
    set_status(SyncStarted);
    ComPtr<IiTunes> application;
    const DWORD context = CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER;
    // An empty list fails before any object is created; the application object may run in or out
    // of process.
    if (files.empty() || FAILED(CoCreateInstance(CLSID_iTunesApp, nullptr, context, IiTunes::iid, application.put_void()))) {
        set_status(SyncFailed);
        return false;
    }
    // player is null when no player is connected, and copy_files then only adds to the library.
    const ComPtr<IiTunesPlaylists> player = player_playlists(*application.get());
    return copy_files(*application.get(), player.get(), files);
}

bool CITunesDBMgr::copy_files(IiTunes& application, IiTunesPlaylists* player, const std::vector<std::string>& files)
{
    ComPtr<IiTunesPlaylist> library;
    if (FAILED(application.get_LibraryPlaylist(library.put()))) {
        set_status(SyncFailed);
        return false;
    }
    set_status(SyncProcessing);
    long playlist_count = 0;
    // Without a player, or without its count, no playlist is tried.
    if (player != nullptr && FAILED(player->get_Count(&playlist_count))) playlist_count = 0;
    // It stays E_FAIL until an add to the player happens, so a run that adds to no player playlist
    // ends in SyncFailed.
    HRESULT last = E_FAIL;   // of the last add to the player
    for (std::size_t n = 0; n < files.size(); ++n) {
        m_progress = 0;
        const std::string path = cleaned(files[n]);
        if (file_exists(path)) {
            const std::u16string wide = plat::utf8_to_utf16(path);
            ComPtr<IiTunesOperation> operation;
            // The library add finishes before any player playlist is offered the file.
            if (SUCCEEDED(library->AddFile(wide.c_str(), operation.put()))) wait_until_done(operation.get());
            for (long i = 1; i <= playlist_count; ++i) {
                ComPtr<IiTunesPlaylist> item;
                if (FAILED(player->get_Item(i, item.put()))) continue;
                // Items that are not user playlists are skipped.
                const ComPtr<IiTunesUserPlaylist> playlist = item.as<IiTunesUserPlaylist>();
                if (!playlist) continue;
                // exchange clears the request, so the next Sync does not start out cancelled.
                if (m_cancel.exchange(false)) {
                    m_progress = 0;
                    set_status(SyncCancelled);
                    return false;
                }
                // Releases the library add's operation so that put gets an empty slot.
                operation.reset();
                last = playlist->AddFile(wide.c_str(), operation.put());
                // Any other answer, success or failure, ends the search; already there moves on to
                // the next playlist.
                if (!already_there(last)) break;
                set_status(SyncAlreadyThere);
            }
            // Waits on the last player add or, when no playlist was offered the file, on the
            // library add that has already finished.
            wait_until_done(operation.get());
        }
        // With three files, progress reads 33, 66, then 100; a missing file still counts.
        m_progress = static_cast<DWORD>(100 * (n + 1) / files.size());
    }
    // A file that was there already stays told as such, not as a failure.
    if (already_there(last)) return false;
    // done needs the last player add to have succeeded and every file to have been passed, which
    // progress 100 shows.
    const bool done = SUCCEEDED(last) && m_progress == 100;
    set_status(done ? SyncFinished : SyncFailed);
    return done;
}
