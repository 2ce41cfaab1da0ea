#pragma once
// For end-to-end tests: the program's debug log in a file of the test's
// (STRIMO_DEBUG_LOG names it while the object lives), read back to wait on
// what the program did and to say it in a failure's message.

#include "core/app/testing/ProgramUnderTest.h"
#include "platform/fs/testing/ScopedEnvironment.h"

#include <cstddef>
#include <optional>
#include <string>

namespace app_testing {

class DebugLog {
public:
    explicit DebugLog(std::string path);

    std::string text() const;
    bool holds(const std::string& fragment) const;
    // The log holds then somewhere after first.
    bool holds_after(const std::string& first, const std::string& then) const;
    // How many times the log holds the fragment.
    std::size_t count(const std::string& fragment) const;
    // The log's last bytes.
    std::string tail(std::size_t bytes = 3000) const;
    // The log's lines that begin with start.
    std::string lines_starting(const std::string& start) const;

private:
    std::string m_path;
    plat::ScopedEnvironment m_variable;
};

// What the log says when the tree reports a click on the favourites' node.
inline constexpr const char* favourites_clicked = "tree: a click on \"My Favorites\"";

// For a failure's message: the exit code and standard error (err_file) of a
// program that ended, or that it still runs; then the end of its debug log.
std::string how_it_ended(std::optional<ProgramUnderTest>& program, const std::string& err_file, const DebugLog& log);

}
