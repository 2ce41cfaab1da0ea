#pragma once
// Damage done to a database file as a crash, a bad disk or a stray write
// leaves it, and what SQLite itself (its dbstat table) says each page held,
// so a test knows which rows the damage took.

#include <cstdint>
#include <string>
#include <vector>

namespace feeddb_test {

struct PageUse {
    std::uint32_t page;
    std::string table;   // the table or index, "sqlite_schema" for the schema
    std::string kind;    // "internal", "leaf" or "overflow"
    std::string path;    // from the root: "/", "/000/", an overflow page "/000/007+000001"
    int cells;
};

// Every page of a sound file, read through a connection of its own.
std::vector<PageUse> page_map(const std::string& path);

enum class Damage {
    TruncatedToHalf,     // the second half of its pages gone
    GarbageOverMiddle,   // 8 KiB of noise over the pages in the middle
    TwoItemLeaves,       // noise over two of the item table's leaf pages
};

// Damages the file in place; the pages it hit.
std::vector<std::uint32_t> damage(const std::string& path, Damage how);
// Noise over each of the pages.
void write_noise(const std::string& path, const std::vector<std::uint32_t>& pages);

// The rows of the table on leaf pages the damage did not hit, whose
// overflow pages it did not hit either.
int rows_spared(const std::vector<PageUse>& pages, const std::string& table, const std::vector<std::uint32_t>& hit);

}
