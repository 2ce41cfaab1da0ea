#include "outside/ostrel/DownloadFile.h"

#include "outside/ostrel/SegmentFile.h"
#include "platform/base/DebugLog.h"
#include "platform/fs/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {
namespace {

std::filesystem::path partial_path(const std::filesystem::path& target)
{
    return target.string() + ".part";
}

// A temporary file of the download of target: "TARGET.part" or "TARGET.XXXXXX.part".
bool is_partial(const std::filesystem::path& data, const std::filesystem::path& target)
{
    const std::string name = data.string();
    return name.starts_with(target.string() + ".") && name.ends_with(".part");
}

// A new temporary file beside target that no one else had: "TARGET.part" when
// free, else one with a unique part. Empty (errno set) when none can be made.
std::filesystem::path make_partial(const std::filesystem::path& target)
{
    std::filesystem::path data = partial_path(target);
    int fd = ::open(data.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        std::string made;
        fd = plat::create_unique_file(target.string(), ".part", made);
        data = made;
    }
    if (fd < 0)
        return {};
    ::close(fd);
    return data;
}

}

DownloadFile::DownloadFile(std::string address, std::filesystem::path wanted, std::filesystem::path map,
                           bool in_cache)
    : m_address(std::move(address)), m_wanted(std::move(wanted)), m_map(std::move(map)), m_in_cache(in_cache),
      m_target(m_wanted)
{
}

DownloadFile::~DownloadFile() = default;

bool DownloadFile::forget_deleted(const std::string& address, const std::filesystem::path& wanted,
                                  const std::filesystem::path& map)
{
    const auto found = SegmentFile::resume(map, address, {wanted, partial_path(wanted)});
    if (!found || found->file || !found->whole || is_partial(found->data, wanted))
        return false;
    // A folder that is not there (a drive not mounted) says nothing of the file in it.
    std::error_code ec;
    if (!std::filesystem::is_directory(found->data.parent_path(), ec) || std::filesystem::exists(found->data, ec))
        return false;
    std::filesystem::remove(map, ec);
    return true;
}

bool DownloadFile::owns_data() const
{
    return m_in_cache || is_partial(m_file->data(), m_wanted);
}

// Resumes the data file the map names when the map is for the same address
// and the file is there (and, finished, of the content's size); otherwise
// makes a new file of its own. Never writes into a file it did not make: a
// stale or foreign file at the temporary name, or one at the target, stays as
// it is.
std::string DownloadFile::open()
{
    const SegmentFile::Legacy legacy{m_wanted, m_in_cache ? m_wanted : partial_path(m_wanted)};
    if (auto found = SegmentFile::resume(m_map, m_address, legacy)) {
        if (found->file) {
            m_file = std::move(found->file);
            if (!owns_data())
                m_target = m_file->data();
            return {};
        }
        plat::debug_log("ostrel: fetching again: " + found->why);
        // A temporary file of this download that cannot be resumed goes; a
        // finished file stays where it is, whatever became of it.
        std::error_code ec;
        if (m_in_cache || is_partial(found->data, m_wanted))
            std::filesystem::remove(found->data, ec);
    }
    std::error_code ec;
    std::filesystem::create_directories(m_wanted.parent_path(), ec);
    std::filesystem::path data = m_wanted;
    if (m_in_cache) {
        // A reader of the old cache file keeps its bytes: the new one is another file.
        std::filesystem::remove(data, ec);
    } else {
        data = make_partial(m_wanted);
        if (data.empty())
            return m_wanted.parent_path().string() + ": " + std::strerror(errno);
    }
    int error = 0;
    m_file = SegmentFile::create(data, m_map, m_address, error);
    if (!m_file) {
        if (!m_in_cache)
            std::filesystem::remove(data, ec);
        return data.string() + ": " + std::strerror(error);
    }
    return {};
}

bool DownloadFile::lost() const
{
    return m_file->unnamed();
}

bool DownloadFile::intact() const
{
    struct stat st {};
    return ::stat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == m_file->total();
}

// Moves the file from its temporary name to the caller's path, or to a free
// name beside it when another file stands there; open readers keep reading
// it. Nothing is written to a whole file: it is held open by no one but its
// readers, so a user who deletes it has the space back at once.
bool DownloadFile::settle(std::string& reason)
{
    if (int error = m_file->cut_to_total()) {
        reason = std::strerror(error);
        plat::debug_log("ostrel: cannot cut " + m_file->data().string() + ": " + reason);
        return false;
    }
    if (owns_data() && !m_in_cache) {
        std::string got;
        if (int error = plat::move_to_free_name(m_file->data().string(), m_wanted.string(), got)) {
            reason = std::strerror(error);
            plat::debug_log("ostrel: cannot move the finished file to " + m_wanted.string() + ": " + reason);
            return false;
        }
        // A map that cannot name the new place leaves the file fetched again at the next start.
        m_file->moved(got, m_map);
        m_target = got;
    }
    m_file->rest();
    return true;
}

void DownloadFile::discard()
{
    m_file->close();
    std::error_code ec;
    if (owns_data()) {
        std::filesystem::remove(m_file->data(), ec);
        std::filesystem::remove(m_map, ec);
    }
}

void DownloadFile::forget()
{
    m_file->close();
    std::error_code ec;
    std::filesystem::remove(m_map, ec);
    if (owns_data())
        std::filesystem::remove(m_file->data(), ec);
}

void DownloadFile::give_up()
{
    m_file->close();
    std::error_code ec;
    std::filesystem::remove(m_map, ec);
}

}
