/*
 * Reads a debug log at a fixed path, and each query reads the whole file again, so answers show
 * what was written up to that call. The object also sets STRIMO_DEBUG_LOG to that path at
 * construction. how_it_ended puts a program's exit code and error file together with the log's
 * last 2000 bytes.
 */
#include "core/app/testing/DebugLog.h"

#include "platform/fs/Files.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace app_testing {

DebugLog::DebugLog(std::string path) : m_path(std::move(path)), m_variable("STRIMO_DEBUG_LOG", m_path.c_str()) {}

std::string DebugLog::text() const { return plat::read_file(m_path).bytes; }

bool DebugLog::holds(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }

bool DebugLog::holds_after(const std::string& first, const std::string& then) const
{
    const std::string all = text();
    const std::size_t at = all.find(first);
    // Looks for then only past the end of the first match of first: with "a" then "b", "ab" holds
    // but "ba" does not.
    return at != std::string::npos && all.find(then, at + first.size()) != std::string::npos;
}

std::size_t DebugLog::count(const std::string& fragment) const
{
    const std::string all = text();
    std::size_t n = 0;
    // Restarts one byte past each match, so overlapping matches count: "aa" in "aaa" gives 2.
    for (std::size_t at = all.find(fragment); at != std::string::npos; at = all.find(fragment, at + 1)) ++n;
    return n;
}

std::string DebugLog::tail(std::size_t bytes) const
{
    const std::string all = text();
    return all.substr(all.size() > bytes ? all.size() - bytes : 0);
}

std::string DebugLog::lines_starting(const std::string& start) const
{
    std::string lines;
    const std::string all = text();
    for (std::size_t at = 0; at < all.size();) {
        // A last line with no newline gets npos from find, which is clamped to the size so that
        // line is still checked; it is then returned with "\n" added.
        const std::size_t end = std::min(all.find('\n', at), all.size());
        if (all.compare(at, start.size(), start) == 0) lines += all.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return lines;
}

std::string how_it_ended(std::optional<ProgramUnderTest>& program, const std::string& err_file, const DebugLog& log)
{
    using namespace std::chrono_literals;
    // wait(0ms) polls without blocking; an empty code means the program still runs or was never
    // started.
    const auto code = program ? program->wait(0ms) : std::nullopt;
    return (code ? "it ended with " + std::to_string(*code) + ": " + plat::read_file(err_file).bytes
                 : std::string("it still runs")) +
           "; its debug log ends:\n" + log.tail(2000);
}

}
