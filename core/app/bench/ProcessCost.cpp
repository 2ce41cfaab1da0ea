/*
 * Finds what a process and all its descendants cost, using only /proc. measure walks the tree once
 * to read starting CPU ticks. Then, after each one-second sleep, it walks the tree again and adds
 * up resident memory for the mean and the peak. At the end it reads ticks over the last tree
 * walked and divides the difference by the real time that passed.
 */
#include "ProcessCost.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace app_bench {

namespace {

// The fields of /proc/PID/stat that are read: after the name in parentheses,
// which may hold spaces, the third is the parent, the 14th and 15th the user
// and system clock ticks.
struct ProcessStat {
    int parent = 0;
    unsigned long long ticks = 0;   // user and system, its threads included
};

std::optional<ProcessStat> read_stat(const std::filesystem::path& folder)
{
    std::ifstream file(folder / "stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    ProcessStat stat;
    // The first token after ") " is field 3 (the state), so i follows the standard field numbers:
    // 4 is the parent, 14 and 15 user and system ticks. For "7 (a b) S 1 …" the parent is 1.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 4) stat.parent = std::stoi(field);
        if (i == 14 || i == 15) stat.ticks += std::stoull(field);
    }
    return stat;
}

std::filesystem::path folder_of(int pid) { return std::filesystem::path("/proc") / std::to_string(pid); }

// The process and every process below it.
std::vector<int> process_tree(int root)
{
    std::vector<std::pair<int, int>> parents;   // pid, parent
    std::error_code ignored;   // processes come and go while the folder is read
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const auto stat = read_stat(entry.path())) parents.emplace_back(std::stoi(name), stat->parent);
    }
    // Breadth-first over a list that grows while it is read, so it uses an index, not iterators.
    // With root 10, 11 under 10 and 12 under 11, it gives {10, 11, 12}. The root is kept even if
    // it is gone.
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i]) tree.push_back(pid);
    return tree;
}

double cpu_seconds(const std::vector<int>& tree)
{
    unsigned long long ticks = 0;
    for (int pid : tree)
        if (const auto stat = read_stat(folder_of(pid))) ticks += stat->ticks;
    // Converts ticks to seconds: 250 ticks at 100 ticks a second is 2.5 s. Processes that are
    // already gone add nothing.
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

double resident_mib(int pid)
{
    std::ifstream status(folder_of(pid) / "status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

}  // namespace

Cost measure(int pid, std::chrono::seconds span)
{
    using namespace std::chrono_literals;
    std::vector<int> tree = process_tree(pid);
    const double cpu_before = cpu_seconds(tree);
    const auto start = std::chrono::steady_clock::now();
    Cost cost;
    int samples = 0;
    // Samples come after each sleep, so a 20 s span gives about 20 samples, and the last one may
    // run past the span.
    while (std::chrono::steady_clock::now() - start < span) {
        std::this_thread::sleep_for(1s);
        tree = process_tree(pid);
        double mib = 0;
        for (int p : tree) mib += resident_mib(p);
        cost.mean_mib += mib;
        cost.peak_mib = std::max(cost.peak_mib, mib);
        ++samples;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 15 s of CPU over 20 s is 75 %; busy threads on several cores can push it above 100.
    cost.cpu_percent = 100 * (cpu_seconds(tree) - cpu_before) / seconds;
    // With a zero span the loop never runs, so this keeps the mean at 0 instead of dividing by
    // zero.
    cost.mean_mib /= std::max(samples, 1);
    return cost;
}

}
