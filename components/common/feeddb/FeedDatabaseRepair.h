#pragma once
// The feed database checked at start, and a damaged one worked around. The
// damaged file is never changed or deleted: it moves aside whole, with its
// -journal, -wal and -shm files, under a dated name beside it; the rows that
// can still be read are taken from its pages (DatabasePages.h) into a new
// database with the program's schema, which takes the file's own name.

#include <cstddef>
#include <map>
#include <string>

namespace feeddb {

struct DatabaseCheck {
    enum class State { Missing, Healthy, Damaged, Unchecked };
    State state = State::Missing;
    std::string detail;   // SQLite's first finding, or why the check could not run
};

// "PRAGMA quick_check;" through a connection of its own (a hot journal is
// rolled back first, as at any open). Damaged only for what SQLite calls
// damage: a malformed image, a file that is not a database, a check that
// finds problems. A file that cannot be checked for another reason (locked
// past the busy time-out, no permission, an I/O error) is Unchecked.
DatabaseCheck check_database(const std::string& path);

struct RepairReport {
    bool repaired = false;                        // false: every file is back where it was
    std::string kept_path;                        // the damaged file's name beside the new one
    std::string problem;                          // why it was not repaired
    std::map<std::string, std::size_t> carried;   // rows taken into the new database, by table
    std::size_t refused = 0;                      // rows read but refused by the schema (their folder or channel is lost)
};

// stamp is the dated part of the kept name ("20240501-120000"): the file
// becomes path + ".damaged-" + stamp (with "-2", "-3"... when that is taken).
RepairReport repair_database(const std::string& path, const std::string& stamp);

}
