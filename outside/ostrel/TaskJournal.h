#pragma once
// The file that keeps the download manager's tasks across runs: one task a
// line, tab-separated fields with tab, newline and backslash escaped. A line
// that cannot be read is skipped (and logged, and handed to the caller); the file is rewritten whole
// through a temporary file and a rename, so a crash leaves the old or the new.

#include "outside/ostrel/DownloadTaskInfo.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {

struct JournalEntry {
    DownloadTaskInfo task;
    LONG kind = 0;
    bool paused = false;
    bool failed = false;    // stands until asked for again; kept in the paused field as 2
    bool refused = false;   // failed, the server said the file is not there; 3 in the paused field
};

// damaged, when given, receives the lines that cannot be read, as they stand.
std::vector<JournalEntry> read_journal(const std::filesystem::path& file, std::vector<std::string>* damaged = nullptr);
bool write_journal(const std::filesystem::path& file, const std::vector<JournalEntry>& entries);

}
