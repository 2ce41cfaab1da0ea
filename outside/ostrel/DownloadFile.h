#pragma once
// The files of one download and who owns them: the data file the bytes go
// to, its segment map, and where the finished file stands. Until it is whole
// the bytes go to the target itself in the cache, else to a temporary file of
// the download's own beside the caller's path, so that nothing at that path is
// ever a part of a file and no other writer's file is ever written.
//
// The owner (the download manager) calls everything but segments() and the
// const queries under its lock; the segment file has a lock of its own.

#include <filesystem>
#include <memory>
#include <string>

namespace ostrel {

class SegmentFile;

class DownloadFile {
public:
    // wanted: the caller's path, or the file in the cache (in_cache). map: where the segment map lives.
    DownloadFile(std::string address, std::filesystem::path wanted, std::filesystem::path map, bool in_cache);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;

    // The caller's finished file went from its folder while no one ran (the
    // user deleted it): the map still names it, whole. The map goes, so that
    // nothing is fetched until the download is asked for again; true then.
    static bool forget_deleted(const std::string& address, const std::filesystem::path& wanted,
                               const std::filesystem::path& map);

    DownloadFile& operator=(const DownloadFile&) = delete;

    // Resumes the data file the map names, or makes one of its own. The
    // reason when no file can be had (then is_open() is false).
    std::string open();
    bool is_open() const { return m_file != nullptr; }
    // The data file and its map; only once open.
    SegmentFile& segments() const { return *m_file; }

    const std::filesystem::path& wanted() const { return m_wanted; }
    // Where the finished file stands: wanted, or a free name beside it when
    // another file held wanted.
    const std::filesystem::path& target() const { return m_target; }
    bool in_cache() const { return m_in_cache; }

    // The data file lost its name while it was written (removed, or its
    // folder was): its bytes can never be given a name.
    bool lost() const;
    // A finished file is still there, of the content's size.
    bool intact() const;
    // Cuts a whole file to the content's length, gives it its name and lets
    // go of it (readers open it by name). False, with the reason, when that
    // cannot be done.
    bool settle(std::string& reason);
    // After a failure: the files are closed and the manager's own (a
    // temporary or cache file and its map) removed, so no space stays held.
    void discard();
    // The last task went: the files are closed, the map and the manager's own data file removed.
    void forget();
    // Another DownloadFile fetches the content again: these files are closed and the map goes.
    void give_up();

private:
    bool owns_data() const;

    const std::string m_address;
    const std::filesystem::path m_wanted;
    const std::filesystem::path m_map;
    const bool m_in_cache;                 // the manager owns the file
    std::filesystem::path m_target;        // guarded by the owner's lock
    std::unique_ptr<SegmentFile> m_file;   // set once, by open()
};

}
