/*
 * Whole-file reads, crash-safe replacement, appends, no-overwrite moves, unique names and sorted
 * folder listings over POSIX calls, each reporting failure as an errno value instead of throwing.
 * Writes go through write_all, which loops until every byte is written and retries interrupted
 * calls. Atomic replacement makes an exclusive temporary beside the target with create_temporary
 * and hands it to write_and_replace, which sets the mode, writes, syncs, closes, renames and syncs
 * the folder in that order.
 */
#include "Files.h"

#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A write may take fewer bytes than asked; the loop drops what was written and writes the
        // rest.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string folder_of(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "clip" gives ".", "/clip" gives "/", "a/b/clip" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, exclusively created file beside path; its name is unique per process and
// thread, and a leftover of an earlier crash is stepped over.
int create_temporary(const std::string& path, std::string& temp_name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_name = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(::gettid()) + "." +
                    std::to_string(attempt);
        int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only EEXIST means another name should be tried; any other failure, or success, ends the
        // search with the open's own result.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int write_and_replace(const std::string& path, const std::string& temp_name, UniqueFd& file, std::string_view bytes)
{
    struct stat existing {};
    // A new file starts with 0666 less the umask; copying the old file's permission bits keeps the
    // replacement readable by the same users. No existing file leaves the mode as created.
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return errno;
    if (int error = write_all(file.get(), bytes)) return error;
    // The data must be on disk before the rename, else a crash after it could leave the new name
    // pointing at an empty or partial file.
    if (::fsync(file.get()) != 0) return errno;
    // Closing before the rename lets a close-time error fail the write while the old file is still
    // in place.
    if (int error = file.close()) return error;
    // rename replaces the target in one step, which only works because the temporary sits in the
    // same folder and file system.
    if (::rename(temp_name.c_str(), path.c_str()) != 0) return errno;
    // Make the rename itself durable; a folder that cannot be synced still holds the new file.
    UniqueFd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return 0;
}

}

FileData read_file(const std::string& path)
{
    FileData result;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        result.error = errno;
        return result;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) break;
        // On a read error the partial bytes are dropped, so a result is either the whole file or
        // nothing with an error.
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.bytes.clear();
            break;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

int write_file_atomic(const std::string& path, std::string_view bytes)
{
    // An empty path or one ending in '/' cannot name a file, and would give a temporary name
    // outside the intended folder.
    if (path.empty() || path.back() == '/') return EINVAL;
    std::string temp_name;
    UniqueFd file(create_temporary(path, temp_name));
    if (!file.valid()) return errno;
    int error = write_and_replace(path, temp_name, file, bytes);
    // Any failure removes the temporary; after a successful rename the temporary name no longer
    // exists.
    if (error) ::unlink(temp_name.c_str());
    return error;
}

int move_file(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of overwriting, with no gap
    // between checking and renaming.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a second name, then the first goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

std::string numbered_name(const std::string& path, int n)
{
    if (n <= 1) return path;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot that starts the name (".hidden") or sits in a folder's name is no extension.
    const bool has_extension =
        dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
    // "a/clip.mp4" with n 2 cuts at the dot and gives "a/clip (2).mp4"; "a/.hidden" has no
    // extension and gives "a/.hidden (2)".
    const std::size_t cut = has_extension ? dot : path.size();
    return path.substr(0, cut) + " (" + std::to_string(n) + ")" + path.substr(cut);
}

int move_to_free_name(const std::string& from, const std::string& wanted, std::string& got)
{
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = numbered_name(wanted, n);
        const int error = move_file(from, name);
        if (error == 0) got = name;
        // Any result but EEXIST ends the search: 0 with got set, or a real error that another name
        // would not cure.
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Made with the mode any new file gets (0666 less the umask), as the kernel
// gives it on open: the file becomes the user's (a download, a transcoded
// clip), and mkstemp's 0600 left it unreadable to others beside its 0644
// neighbours.
int create_unique_file(const std::string& path, const std::string& suffix, std::string& made)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    // The array holds 62 letters and a terminating NUL, so indexes run from 0 to 61 and the NUL is
    // never picked.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique(6, ' ');
        for (char& c : unique) c = letters[pick(random)];
        made = path + "." + unique + suffix;
        // O_EXCL makes the create fail if the name exists, so a chosen name is never shared with
        // another writer.
        const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;   // errno stays EEXIST
}

int append_file(const std::string& path, std::string_view bytes)
{
    // O_APPEND places each write at the current end even if another process appends too.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!file.valid()) return errno;
    if (int error = write_all(file.get(), bytes)) return error;
    if (::fsync(file.get()) != 0) return errno;
    return file.close();
}

bool list_folder(const std::string& path, std::vector<FolderEntry>& entries)
{
    entries.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (error) return false;
    // The error from each increment is checked at the top of the next pass and again after the
    // loop, since a failing increment can also end it.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            entries.clear();
            return false;
        }
        FolderEntry entry{it->path().filename().string(), EntryKind::Other};
        std::error_code entry_error;
        // A broken link or an entry that cannot be inspected leaves the kind Other; a size that
        // cannot be read is 0.
        auto status = it->status(entry_error);
        if (std::filesystem::is_regular_file(status)) {
            entry.kind = EntryKind::File;
            auto size = it->file_size(entry_error);
            entry.size = entry_error ? 0 : size;
        } else if (std::filesystem::is_directory(status)) {
            entry.kind = EntryKind::Folder;
        }
        entries.push_back(std::move(entry));
    }
    if (error) {
        entries.clear();
        return false;
    }
    // Sorted by byte value of the name, so upper-case names come before lower-case ones.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return true;
}

}

bool FileExists(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a regular file counts and a broken link does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
