#pragma once
// A download's data file and the map of its 32,768-byte segments that are
// present, kept in a map file of its own so a download survives the process:
//   "OSTSEG02", the total size (int64 little-endian, -1 while unknown), the
//   length of the header text (uint32 little-endian), the header text
//   (address NUL data file NUL validator), then one byte per segment (1 present).
// The map names the address and the data file it belongs to: a data file is
// resumed only through a map that names it and the same address, so a file
// some other writer left at that name is never taken over.
// Data is written before its segment is marked, so a killed process never
// leaves a marked segment without its bytes. A map that must be rewritten
// whole (new, damaged, renamed data, new validator) is replaced through a
// temporary file and a rename, so a kill during the rewrite leaves the old map.

#include "platform/base/Types.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ostrel {

struct SegmentRun {
    LONGLONG first;   // segment index
    LONGLONG last;    // inclusive; -1 when the size is unknown (open end)
};

class SegmentFile {
public:
    // A fresh, empty map for address over data, a file the caller has just
    // made as its own. Null (error set to the errno) when a file cannot be opened or written.
    static std::unique_ptr<SegmentFile> create(const std::filesystem::path& data, const std::filesystem::path& map,
                                               const std::string& address, int& error);
    // What the map holds, when it is a readable map for address: the data
    // file it names and whether that file may be resumed. Never creates a file.
    struct Found {
        std::filesystem::path data;
        std::unique_ptr<SegmentFile> file;   // null when the data file is missing or, complete, of another size
        std::string why;                     // why file is null
        bool whole = false;                  // the map holds every segment
    };
    // A map of the first kind names no data file: it was whole at legacy.whole, else at legacy.partial.
    struct Legacy {
        std::filesystem::path whole, partial;
    };
    static std::optional<Found> resume(const std::filesystem::path& map, const std::string& address,
                                       const Legacy& legacy);
    ~SegmentFile();
    SegmentFile(const SegmentFile&) = delete;
    SegmentFile& operator=(const SegmentFile&) = delete;

    // The data file; changed only by moved(), under the owner's lock.
    const std::filesystem::path& data() const { return m_data; }
    LONGLONG total() const;        // -1 while unknown
    LONGLONG downloaded() const;
    bool complete() const;
    bool present(LONGLONG index) const;
    // The next run of missing segments at or after from (wrapping to the start).
    std::optional<SegmentRun> next_missing(LONGLONG from) const;

    // The server's validator of the content (ETag, else Last-Modified); empty when none came.
    std::string validator() const;
    // Keeps a validator in the map. 0 or the errno.
    int set_validator(const std::string& validator);
    // Records the size the server reports. A size that differs from a known one
    // means the content changed: the map is emptied. False when that happened.
    bool set_total(LONGLONG total);
    // Forgets every byte and the size (the content changed): fetched again from 0.
    void restart();
    // Writes bytes at position, part of a run that began at run_start (segment
    // aligned), and marks every segment of the run that is now whole. 0 or the
    // errno of a failed write. At the end of content of unknown size,
    // finish_unknown_size(end) marks the last.
    int write(LONGLONG run_start, LONGLONG position, const void* data, std::size_t size);
    void finish_unknown_size(LONGLONG end);
    // Cuts the data file to the total (a whole file holds nothing after the content). 0 or the errno.
    int cut_to_total();
    // The data file was moved to a new name and the map to a new place: the map
    // at its new place names it. 0 or the errno (the map stays where it was).
    int moved(const std::filesystem::path& data, const std::filesystem::path& map);

    LONG read(LONGLONG offset, void* buffer, LONG size, LONG* read) const;

    // Lets go of both files, so that removed ones give their space back at
    // once; later reads and writes fail (EBADF). Waits for a read or write under way.
    void close();
    // A whole file lets go of both files as close() does, but stays readable:
    // each later read opens the data file by its name for that read alone, so
    // a finished file the user deletes gives its space back at once.
    void rest();
    // The data file has no name left (removed, or its folder was).
    bool unnamed() const;

private:
    SegmentFile(int data_fd, int map_fd, std::filesystem::path data, std::filesystem::path map, std::string address,
                std::string validator, LONGLONG total, std::vector<BYTE> marks);
    int rewrite_map(const std::filesystem::path& map);   // m_lock held
    void close_descriptors();              // m_fd_lock held alone, and m_lock
    void mark(LONGLONG index);             // m_lock held
    void store_total();                    // m_lock held
    LONGLONG segment_end(LONGLONG index) const;   // m_lock held
    off_t marks_at() const;                // m_lock held

    // Held shared while the data file is read or written outside m_lock;
    // close() holds it alone, so a closed descriptor's number, taken again by
    // another open, is never read or written. Taken before m_lock, never after.
    mutable std::shared_mutex m_fd_lock;
    int m_data_fd;                 // changed by close() and rest() alone, under both locks: read under either
    int m_map_fd;                  // guarded by m_lock; -1 once closed
    std::filesystem::path m_data;  // guarded by m_lock and the owner's lock
    std::filesystem::path m_map;   // guarded by m_lock
    const std::string m_address;
    mutable std::mutex m_lock;
    std::string m_validator;       // guarded by m_lock
    LONGLONG m_total;              // guarded by m_lock
    std::vector<BYTE> m_marks;     // guarded by m_lock
    LONGLONG m_present = 0;        // guarded by m_lock: segments marked
    bool m_resting = false;        // guarded by m_lock: closed by rest(), read by name
};

}
