/*
 * Helpers that damage a test database file in known ways and predict what can still be read.
 * page_map reads SQLite's dbstat table to learn which table, page type, tree path and cell count
 * each page has. damage truncates the file or overwrites pages with noise and returns the 1-based
 * page numbers it hit, and rows_spared combines a page map with those numbers to count a table's
 * rows whose leaf and overflow chain were untouched. Noise comes from a fixed seed, so every run
 * damages the same bytes.
 */
#include "DamagedFile.h"

#include "RawQuery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace feeddb_test {

namespace {

constexpr std::uint32_t noise_bytes = 8192;

std::uint32_t page_size_of(const std::string& path)
{
    const auto size = query_column(path, "PRAGMA page_size;");
    // Any answer other than exactly one row falls back to 4096 instead of failing.
    return size.size() == 1 ? std::uint32_t(std::stoul(size[0])) : 4096;
}

// The same noise every run.
void write_noise_at(const std::string& path, std::uint64_t at, std::uint32_t length)
{
    // The generator restarts from the same seed on each call, so each damaged region gets the same
    // byte sequence.
    std::mt19937 noise(52);
    std::string bytes(length, '\0');
    for (char& b : bytes)
        b = char(noise() & 0xFF);
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(at));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

}

std::vector<PageUse> page_map(const std::string& path)
{
    std::vector<PageUse> pages;
    for (const std::string& row : query_column(path, "SELECT pageno || '|' || name || '|' || pagetype || '|' || "
                                                     "path || '|' || ncell FROM dbstat ORDER BY pageno;")) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1)
            fields.push_back(row.substr(at, bar - at));
        fields.push_back(row.substr(at));
        // Rows that do not split into exactly five fields, such as one whose name contains '|',
        // are skipped.
        if (fields.size() != 5)
            continue;
        pages.push_back({std::uint32_t(std::stoul(fields[0])), fields[1], fields[2], fields[3], std::stoi(fields[4])});
    }
    return pages;
}

std::vector<std::uint32_t> damage(const std::string& path, Damage how)
{
    const std::uint32_t page_size = page_size_of(path);
    const auto count = std::uint32_t(std::filesystem::file_size(path) / page_size);
    std::vector<std::uint32_t> hit;
    switch (how) {
    case Damage::TruncatedToHalf:
        // The file keeps count / 2 whole pages and every later page counts as hit; with 10 pages,
        // 1 to 5 remain and 6 to 10 are reported.
        std::filesystem::resize_file(path, std::uint64_t(count / 2) * page_size);
        for (std::uint32_t p = count / 2 + 1; p <= count; ++p)
            hit.push_back(p);
        break;
    case Damage::GarbageOverMiddle: {
        // Noise starts at the first byte of 1-based page count / 2; with 10 pages of 4096 bytes it
        // starts at byte 16384 and the 8192 bytes cover pages 5 and 6.
        const std::uint64_t at = std::uint64_t(count / 2 - 1) * page_size;
        write_noise_at(path, at, noise_bytes);
        for (std::uint64_t p = at / page_size + 1; (p - 1) * page_size < at + noise_bytes; ++p)
            hit.push_back(std::uint32_t(p));
        break;
    }
    case Damage::TwoItemLeaves: {
        std::vector<std::uint32_t> leaves;
        for (const PageUse& use : page_map(path))
            if (use.table == "rssitem" && use.kind == "leaf")
                leaves.push_back(use.page);
        // The leaves a quarter and three quarters through the list are hit; with 8 leaves these
        // are entries 2 and 6.
        hit = {leaves[leaves.size() / 4], leaves[leaves.size() * 3 / 4]};
        write_noise(path, hit);
        break;
    }
    }
    return hit;
}

void write_noise(const std::string& path, const std::vector<std::uint32_t>& pages)
{
    const std::uint32_t page_size = page_size_of(path);
    for (std::uint32_t page : pages)
        write_noise_at(path, std::uint64_t(page - 1) * page_size, page_size);
}

int rows_spared(const std::vector<PageUse>& pages, const std::string& table, const std::vector<std::uint32_t>& hit)
{
    const auto was_hit = [&](std::uint32_t page) { return std::find(hit.begin(), hit.end(), page) != hit.end(); };
    int rows = 0;
    std::set<std::string> leaves_spared, chains_cut;
    for (const PageUse& use : pages) {
        if (use.table != table)
            continue;
        if (use.kind == "leaf" && !was_hit(use.page)) {
            // Every cell on an undamaged leaf counts as a row, and the leaf's path is kept for the
            // overflow check below.
            rows += use.cells;
            leaves_spared.insert(use.path);
        }
        // "/000/007+000001": the second overflow page of cell 7 of leaf "/000/".
        if (use.kind == "overflow" && was_hit(use.page))
            chains_cut.insert(use.path.substr(0, use.path.find('+')));
    }
    // Cutting the chain path at its last '/' gives the leaf path, as "/000/007" gives "/000/"; a
    // cut chain on a spared leaf loses one row's content, so that row is taken back off the count.
    for (const std::string& chain : chains_cut)
        if (leaves_spared.count(chain.substr(0, chain.rfind('/') + 1)))
            --rows;
    return rows;
}

}
