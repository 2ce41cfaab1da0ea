/*
 * Keeps a download's data file together with an on-disk map of which fixed-size segments of it
 * have arrived, so that a download can be resumed in a later process. create starts an emptied
 * data file and a fresh map, while resume parses an existing map of either form, checks that it
 * names the same address, opens the data file it names and rewrites an old-form map in the new
 * form. While fetching, write puts bytes into the data file first and then marks the segments that
 * are now whole, each mark being a single byte written in place at marks_at(). Header changes that
 * shift that offset (validator, data name) rewrite the whole map through write_map, whereas a new
 * total is written in place. m_fd_lock is held shared for file I/O and alone for closing, and is
 * always taken before m_lock, which guards the marks, total, validator and map descriptor.
 */
#include "outside/ostrel/SegmentFile.h"

#include "outside/ostrel/IOstrel.h"
#include "platform/base/DebugLog.h"
#include "platform/fs/Files.h"
#include "platform/fs/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ostrel {
namespace {

// Eight bytes with no terminator: it is only compared with memcmp over 8 bytes and appended by
// sizeof.
constexpr char magic[8] = {'O', 'S', 'T', 'S', 'E', 'G', '0', '2'};
// 8 bytes of magic, plus 8 bytes of total at offset 8, plus the 4-byte header length at offset 16.
constexpr std::size_t header_at = 20;   // magic, total, header length
// The first maps held no header: the magic, the total, the marks. Their
// name alone tied them to the address and the target.
constexpr char first_magic[8] = {'O', 'S', 'T', 'S', 'E', 'G', '0', '1'};
// Old form: 8 bytes of magic and 8 bytes of total, with the marks right after them and no header
// text.
constexpr std::size_t first_marks_at = 16;

// Fails on an error and also on end of file before size bytes (n == 0), so a file that is too
// short never yields part of a buffer.
bool read_all(int fd, void* buffer, std::size_t size, off_t at)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, at);
        if (n <= 0)
            return false;
        p += n, size -= static_cast<std::size_t>(n), at += n;
    }
    return true;
}

// 0 or the errno of the failure (ENOSPC for a full disk).
int write_all(int fd, const void* buffer, std::size_t size, off_t at)
{
    auto* p = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n, size -= static_cast<std::size_t>(n), at += n;
    }
    return 0;
}

// Ceiling division by the segment size S: a total of 0 gives 0 segments, S gives 1, and S + 1
// gives 2.
LONGLONG segments_for(LONGLONG total)
{
    return (total + OSTREL_SEGMENT_SIZE - 1) / OSTREL_SEGMENT_SIZE;
}

// A map file in memory. total is -1 while the size is unknown; address and data are empty for an
// old-form map.
struct MapImage {
    LONGLONG total = -1;
    std::string address;
    std::string data;
    std::string validator;
    std::vector<BYTE> marks;
};

// The map a file holds; none for a damaged or foreign file.
std::optional<MapImage> parse_map(const std::string& bytes, const std::filesystem::path& map)
{
    MapImage image;
    std::uint32_t header = 0;
    // An empty buffer fails both checks and is rejected without a log line.
    if (bytes.size() >= first_marks_at && std::memcmp(bytes.data(), first_magic, 8) == 0) {
        std::memcpy(&image.total, bytes.data() + 8, 8);
        image.marks.assign(bytes.begin() + first_marks_at, bytes.end());
    } else if (bytes.size() < header_at || std::memcmp(bytes.data(), magic, 8) != 0) {
        if (!bytes.empty())
            plat::debug_log("ostrel: not a segment map of this kind, starting over: " + map.string());
        return std::nullopt;
    } else {
        std::memcpy(&image.total, bytes.data() + 8, 8);
        std::memcpy(&header, bytes.data() + 16, 4);
        const std::string text = bytes.substr(header_at, header);
        const auto first = text.find('\0');
        const auto second = first == std::string::npos ? first : text.find('\0', first + 1);
        // substr clamps to what is there, so the header length is checked against the buffer only
        // here. The text must hold two NULs: address, data and validator, with the validator
        // running to the end.
        if (bytes.size() - header_at < header || second == std::string::npos) {
            plat::debug_log("ostrel: segment map damaged, starting over: " + map.string());
            return std::nullopt;
        }
        image.address = text.substr(0, first);
        image.data = text.substr(first + 1, second - first - 1);
        image.validator = text.substr(second + 1);
        image.marks.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header_at + header), bytes.end());
    }
    // With a known total, more marks than segments means the file is damaged. With an unknown
    // total, any number of marks is allowed.
    if (image.total < -1 || (image.total >= 0 && static_cast<LONGLONG>(image.marks.size()) > segments_for(image.total))) {
        plat::debug_log("ostrel: segment map damaged, starting over: " + map.string());
        return std::nullopt;
    }
    // Any byte other than 1 counts as missing, so counting BYTE{1} later agrees with m_present.
    for (auto& m : image.marks)
        m = m == 1 ? 1 : 0;
    return image;
}

// The text length written here (the three strings plus two NULs) is the same sum that marks_at()
// computes, so marks land right after the header.
std::string map_bytes(const MapImage& image)
{
    const std::string text = image.address + '\0' + image.data + '\0' + image.validator;
    const auto header = static_cast<std::uint32_t>(text.size());
    std::string bytes(magic, sizeof magic);
    bytes.append(reinterpret_cast<const char*>(&image.total), sizeof image.total);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += text;
    bytes.append(image.marks.begin(), image.marks.end());
    return bytes;
}

// Writes the map in one step and opens it for the marks that follow; -1 with errno set on failure.
int write_map(const std::filesystem::path& map, const MapImage& image)
{
    std::error_code ec;
    // A failure here is ignored: write_file_atomic then fails and reports it.
    std::filesystem::create_directories(map.parent_path(), ec);
    if (int error = plat::write_file_atomic(map.string(), map_bytes(image))) {
        errno = error;
        return -1;
    }
    // Opened after the replacement, so the descriptor refers to the new map file that later marks
    // go into.
    return ::open(map.c_str(), O_RDWR | O_CLOEXEC);
}

}

std::unique_ptr<SegmentFile> SegmentFile::create(const std::filesystem::path& data, const std::filesystem::path& map,
                                                 const std::string& address, int& error)
{
    // O_TRUNC empties any earlier file at this name. If the map cannot be written, the data file
    // stays created but empty.
    int data_fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (data_fd < 0) {
        error = errno;
        plat::debug_log("ostrel: cannot open " + data.string() + ": " + std::strerror(error));
        return nullptr;
    }
    // Total -1, no marks and an empty validator: an unknown size with nothing present.
    MapImage image;
    image.address = address;
    image.data = data.string();
    int map_fd = write_map(map, image);
    if (map_fd < 0) {
        error = errno;
        ::close(data_fd);
        plat::debug_log("ostrel: cannot write " + map.string() + ": " + std::strerror(error));
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<SegmentFile>(new SegmentFile(data_fd, map_fd, data, map, address, {}, -1, {}));
}

std::optional<SegmentFile::Found> SegmentFile::resume(const std::filesystem::path& map, const std::string& address,
                                                      const Legacy& legacy)
{
    // nullopt when the map cannot be read, is damaged, or names another address. A Found whose
    // file is null (why says which file failed) when a file cannot be opened or a whole file has
    // the wrong size.
    const plat::FileData old = plat::read_file(map.string());
    if (!old)
        return std::nullopt;
    std::optional<MapImage> image = parse_map(old.bytes, map);
    // Only an old-form parse leaves both address and data empty.
    if (image && image->address.empty() && image->data.empty()) {
        // A map of the first kind: its data file was the target once whole, else the partial name.
        image->address = address;
        // For example, a total of 3S with three marks of 1 counts as whole and uses legacy.whole.
        const bool whole = image->total >= 0 &&
                           std::count(image->marks.begin(), image->marks.end(), BYTE{1}) == segments_for(image->total);
        image->data = (whole ? legacy.whole : legacy.partial).string();
    }
    if (!image || image->address != address)
        return std::nullopt;
    Found found;
    found.data = image->data;
    const LONGLONG present = std::count(image->marks.begin(), image->marks.end(), BYTE{1});
    const bool whole = image->total >= 0 && present == segments_for(image->total);
    found.whole = whole;
    // Only the file the map names is opened, and never created: a missing
    // file is fetched again, not stood in for by an empty one.
    int data_fd = ::open(image->data.c_str(), O_RDWR | O_CLOEXEC);
    if (data_fd < 0) {
        found.why = image->data + ": " + std::strerror(errno);
        return found;
    }
    struct stat st {};
    // The size is checked only for a whole map: a partial file may stop short where its tail has
    // not arrived.
    if (whole && (::fstat(data_fd, &st) != 0 || st.st_size != image->total)) {
        found.why = image->data + " is not of the content's size";
        ::close(data_fd);
        return found;
    }
    int map_fd = ::open(map.c_str(), O_RDWR | O_CLOEXEC);
    if (map_fd < 0) {
        found.why = map.string() + ": " + std::strerror(errno);
        ::close(data_fd);
        return found;
    }
    found.file.reset(new SegmentFile(data_fd, map_fd, image->data, map, address, image->validator, image->total,
                                     std::move(image->marks)));
    // parse_map succeeded, so old.bytes holds at least 16 bytes and the comparison stays in range.
    if (std::memcmp(old.bytes.data(), magic, 8) != 0) {
        // Written whole in the new form before a mark goes in; a failed
        // rewrite leaves the old map as it was.
        int error = 0;
        {
            // rewrite_map needs m_lock.
            std::scoped_lock hold(found.file->m_lock);
            error = found.file->rewrite_map(map);
        }
        if (error) {
            found.why = map.string() + ": " + std::strerror(error);
            // Dropping the file closes both descriptors through the destructor. The Found still
            // returns with why set.
            found.file.reset();
        }
    }
    return found;
}

SegmentFile::SegmentFile(int data_fd, int map_fd, std::filesystem::path data, std::filesystem::path map,
                         std::string address, std::string validator, LONGLONG total, std::vector<BYTE> marks)
    : m_data_fd(data_fd), m_map_fd(map_fd), m_data(std::move(data)), m_map(std::move(map)), m_address(std::move(address)),
      m_validator(std::move(validator)), m_total(total), m_marks(std::move(marks))
{
    // The marks are already 0 or 1 here, from parse_map or an empty vector.
    m_present = std::count(m_marks.begin(), m_marks.end(), BYTE{1});
}

SegmentFile::~SegmentFile()
{
    close();
}

void SegmentFile::close()
{
    // Taking m_fd_lock alone waits for every read or write under way that holds it shared. The
    // order matches the rule that m_fd_lock comes before m_lock.
    std::unique_lock files(m_fd_lock);
    std::scoped_lock hold(m_lock);
    close_descriptors();
}

// In one hold of both locks: no read finds the file closed and not yet resting.
void SegmentFile::rest()
{
    std::unique_lock files(m_fd_lock);
    std::scoped_lock hold(m_lock);
    close_descriptors();
    m_resting = true;
}

void SegmentFile::close_descriptors()
{
    // Setting both descriptors to -1 afterwards makes a second call do nothing.
    if (m_data_fd >= 0)
        ::close(m_data_fd);
    if (m_map_fd >= 0)
        ::close(m_map_fd);
    m_data_fd = m_map_fd = -1;
}

bool SegmentFile::unnamed() const
{
    std::shared_lock files(m_fd_lock);
    struct stat st {};
    // A link count of 0 means every name was removed while the file was open. After close the
    // fstat on -1 fails, giving false.
    return ::fstat(m_data_fd, &st) == 0 && st.st_nlink == 0;
}

LONGLONG SegmentFile::total() const
{
    std::scoped_lock hold(m_lock);
    return m_total;
}

LONGLONG SegmentFile::segment_end(LONGLONG index) const
{
    // The end offset of segment index, exclusive. With total 2.5S, index 2 gives min(3S, 2.5S) =
    // 2.5S.
    LONGLONG end = (index + 1) * OSTREL_SEGMENT_SIZE;
    return m_total >= 0 ? std::min(end, m_total) : end;
}

LONGLONG SegmentFile::downloaded() const
{
    std::scoped_lock hold(m_lock);
    if (m_present == 0)
        return 0;
    // Counts whole segments, then takes off the shortfall of a short last segment when it is
    // present. With total 2.5S and 3 marks: 3S - (3S - 2.5S) = 2.5S.
    LONGLONG bytes = m_present * OSTREL_SEGMENT_SIZE;
    LONGLONG last = static_cast<LONGLONG>(m_marks.size()) - 1;
    if (m_total >= 0 && last == segments_for(m_total) - 1 && m_marks[static_cast<std::size_t>(last)])
        bytes -= (last + 1) * OSTREL_SEGMENT_SIZE - m_total;
    return bytes;
}

bool SegmentFile::complete() const
{
    std::scoped_lock hold(m_lock);
    return m_total >= 0 && m_present == segments_for(m_total);
}

bool SegmentFile::present(LONGLONG index) const
{
    std::scoped_lock hold(m_lock);
    return index >= 0 && index < static_cast<LONGLONG>(m_marks.size()) && m_marks[static_cast<std::size_t>(index)];
}

std::optional<SegmentRun> SegmentFile::next_missing(LONGLONG from) const
{
    std::scoped_lock hold(m_lock);
    auto missing = [&](LONGLONG i) {
        return i >= static_cast<LONGLONG>(m_marks.size()) || !m_marks[static_cast<std::size_t>(i)];
    };
    // With the size unknown, from is ignored: the run starts at the first unmarked index and has
    // an open end.
    if (m_total < 0) {
        LONGLONG first = 0;
        while (!missing(first))
            ++first;
        return SegmentRun{first, -1};
    }
    LONGLONG count = segments_for(m_total);
    if (m_present == count)
        return std::nullopt;
    // A total of 0 gives count 0, which m_present already matched above, so the clamp always has
    // count - 1 >= 0 here.
    from = std::clamp<LONGLONG>(from, 0, count - 1);
    LONGLONG first = from;
    // Ends, because at least one segment is missing. The run found next does not wrap. Example:
    // marks 1,0,0,1,1 with from 4 wraps 4, 0, 1 and gives {1, 2}.
    while (!missing(first))
        first = (first + 1) % count;
    LONGLONG last = first;
    while (last + 1 < count && missing(last + 1))
        ++last;
    return SegmentRun{first, last};
}

std::string SegmentFile::validator() const
{
    std::scoped_lock hold(m_lock);
    return m_validator;
}

int SegmentFile::set_validator(const std::string& validator)
{
    std::scoped_lock hold(m_lock);
    if (validator == m_validator)
        return 0;
    // The marks' place follows the header: the old one stays until the new map is written.
    std::string old = std::exchange(m_validator, validator);
    const int error = rewrite_map(m_map);
    if (error)
        m_validator = std::move(old);
    return error;
}

off_t SegmentFile::marks_at() const
{
    // This must match the layout from map_bytes. It reads m_data, so a change to m_data needs a
    // rewrite before the next mark.
    return static_cast<off_t>(header_at + m_address.size() + m_data.string().size() + m_validator.size() + 2);
}

// May write to a path other than m_map (see moved). The old descriptor points at the file that was
// replaced, so it is closed and swapped for the new one.
int SegmentFile::rewrite_map(const std::filesystem::path& map)
{
    // A closed file's map may have been removed: it is not made again.
    if (m_data_fd < 0)
        return EBADF;
    MapImage image{m_total, m_address, m_data.string(), m_validator, m_marks};
    int fd = write_map(map, image);
    if (fd < 0) {
        const int error = errno;
        plat::debug_log("ostrel: cannot write " + map.string() + ": " + std::strerror(error));
        return error;
    }
    ::close(m_map_fd);
    m_map_fd = fd;
    return 0;
}

bool SegmentFile::set_total(LONGLONG total)
{
    std::scoped_lock hold(m_lock);
    if (m_total == total)
        return true;
    // Marks survive only a first known size they fit in: 3 marks with the size unknown and a new
    // total of 2.5S (3 segments) are kept. Any change of a known total empties the file.
    bool kept = m_total < 0 && static_cast<LONGLONG>(m_marks.size()) <= segments_for(total);
    if (!kept) {
        m_marks.clear();
        m_present = 0;
        // Cutting the map to marks_at() drops the mark bytes and keeps the header. The total is
        // then written in place.
        if (ftruncate(m_map_fd, marks_at()) != 0 || ftruncate(m_data_fd, 0) != 0)
            plat::debug_log(std::string("ostrel: cannot empty a download that changed: ") + std::strerror(errno));
    }
    m_total = total;
    store_total();
    return kept;
}

void SegmentFile::restart()
{
    std::scoped_lock hold(m_lock);
    m_marks.clear();
    m_present = 0;
    m_total = -1;
    if (ftruncate(m_data_fd, 0) != 0)
        plat::debug_log(std::string("ostrel: cannot empty a download that changed: ") + std::strerror(errno));
    std::string old = std::exchange(m_validator, {});
    // On success the rewritten map already holds total -1 and no marks.
    if (rewrite_map(m_map) != 0) {
        // The old map stays, its header too: emptied in place.
        m_validator = std::move(old);
        if (ftruncate(m_map_fd, marks_at()) != 0)
            plat::debug_log(std::string("ostrel: cannot empty a segment map: ") + std::strerror(errno));
        store_total();
    }
}

int SegmentFile::cut_to_total()
{
    std::scoped_lock hold(m_lock);
    // A file whose size is unknown has no length to cut to.
    if (m_total < 0)
        return EINVAL;
    // A file of the right length is left alone: cutting it again would give
    // a finished download a new modification time at every start.
    struct stat st {};
    if (::fstat(m_data_fd, &st) == 0 && st.st_size == m_total)
        return 0;
    return ftruncate(m_data_fd, m_total) == 0 ? 0 : errno;
}

int SegmentFile::moved(const std::filesystem::path& data, const std::filesystem::path& map)
{
    std::scoped_lock hold(m_lock);
    const std::filesystem::path old_data = m_data, old_map = m_map;
    m_data = data;
    // The map is written at its new place before the old one is removed, so a failure leaves the
    // old map and the old m_data.
    if (int error = rewrite_map(map)) {
        m_data = old_data;
        return error;
    }
    m_map = map;
    std::error_code ec;
    // An error while removing the old map is ignored. The same path is not removed, because it
    // holds the new map.
    if (old_map != map)
        std::filesystem::remove(old_map, ec);
    return 0;
}

void SegmentFile::store_total()
{
    // The header length is unchanged, so the 8 bytes at offset 8 are overwritten in place.
    if (int error = write_all(m_map_fd, &m_total, 8, 8))
        plat::debug_log(std::string("ostrel: cannot write a segment map: ") + std::strerror(error));
}

void SegmentFile::mark(LONGLONG index)
{
    if (index >= static_cast<LONGLONG>(m_marks.size()))
        m_marks.resize(static_cast<std::size_t>(index + 1), 0);
    auto& m = m_marks[static_cast<std::size_t>(index)];
    if (m)
        return;
    // The mark counts in memory even when its byte cannot be written to the map.
    m = 1;
    ++m_present;
    const BYTE one = 1;
    if (int error = write_all(m_map_fd, &one, 1, marks_at() + index))
        plat::debug_log(std::string("ostrel: cannot write a segment map: ") + std::strerror(error));
}

int SegmentFile::write(LONGLONG run_start, LONGLONG position, const void* data, std::size_t size)
{
    std::shared_lock files(m_fd_lock);
    // The data goes in before any mark, and under m_fd_lock only, so m_lock is not held during the
    // disk write.
    if (int error = write_all(m_data_fd, data, size, position))
        return error;
    LONGLONG end = position + static_cast<LONGLONG>(size);
    std::scoped_lock hold(m_lock);
    // A run is written in order: segments before the one holding position
    // were marked by earlier writes, so each write looks at its own bytes only.
    for (LONGLONG i = std::max(run_start, position) / OSTREL_SEGMENT_SIZE; i * OSTREL_SEGMENT_SIZE < end; ++i) {
        // Bytes past a known total belong to no segment. segment_end clamps the last segment, so a
        // write that reaches the total marks it.
        if (m_total >= 0 && i * OSTREL_SEGMENT_SIZE >= m_total)
            break;
        if (segment_end(i) <= end)
            mark(i);
    }
    return 0;
}

void SegmentFile::finish_unknown_size(LONGLONG end)
{
    std::scoped_lock hold(m_lock);
    if (m_total >= 0)
        return;
    // With the size unknown, segment_end of the last segment is a full boundary, so write never
    // marked a short last one. End 2.5S gives 3 segments, and index 2 is marked here. End 0 marks
    // nothing.
    m_total = end;
    store_total();
    LONGLONG count = segments_for(end);
    if (count > 0)
        mark(count - 1);
    // Marks beyond the real end are dropped in memory only.
    if (static_cast<LONGLONG>(m_marks.size()) > count)
        m_marks.resize(static_cast<std::size_t>(count));
}

LONG SegmentFile::read(LONGLONG offset, void* buffer, LONG size, LONG* read) const
{
    if (!buffer || !read || size < 0 || offset < 0)
        return OSTREL_FAILURE;
    *read = 0;
    LONGLONG end = offset + size;
    std::shared_lock files(m_fd_lock);
    std::filesystem::path resting;   // the data file's name, once it is read by name
    {
        std::scoped_lock hold(m_lock);
        if (m_resting)
            resting = m_data;
        if (m_total >= 0 && offset >= m_total)
            return OSTREL_END_OF_CONTENT;
        if (m_total >= 0)
            end = std::min(end, m_total);
        LONGLONG have = offset;
        // Serves only the unbroken run of present segments from offset. With marks 1,0, offset S/2
        // and size S, have stops at S and n = S/2.
        while (have < end) {
            LONGLONG i = have / OSTREL_SEGMENT_SIZE;
            if (i >= static_cast<LONGLONG>(m_marks.size()) || !m_marks[static_cast<std::size_t>(i)])
                break;
            have = segment_end(i);
        }
        // A size of 0 gets OSTREL_OK with 0 read, not OSTREL_NOT_ARRIVED.
        if (have == offset && size > 0)
            return OSTREL_NOT_ARRIVED;
        end = std::min(end, have);
    }
    auto n = static_cast<std::size_t>(end - offset);
    // A descriptor is opened only for a resting file with bytes to read, and it is closed at the
    // end of this read.
    const plat::UniqueFd by_name(n == 0 || resting.empty() ? -1 : ::open(resting.c_str(), O_RDONLY | O_CLOEXEC));
    // A failed open by name gives -1, so pread fails and the read returns OSTREL_CANCELLED, as a
    // short or failed read does.
    if (n > 0 && !read_all(resting.empty() ? m_data_fd : by_name.get(), buffer, n, offset))
        return OSTREL_CANCELLED;
    *read = static_cast<LONG>(n);
    return OSTREL_OK;
}

}
