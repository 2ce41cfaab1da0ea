#pragma once
// Starting other programs with an argument vector, never through a shell:
// what WinExec and ShellExecuteExW gave the system, and the helper programs
// that stand in for the shell's dialogs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Starts the program held open in fd (an executable, or a script with "#!")
// with args as its argument vector, detached from this process: it outlives it
// and is never waited for. What runs is the file that was opened, whatever its
// path names now. True once it has started; false, with nothing started, when
// it cannot be.
bool start_detached_from_descriptor(int fd, const std::vector<std::string>& args);

// Starts args[0] (looked up in PATH) and, on a thread of its own, waits for
// it to end. `failed` is called when it cannot start (at once, on the caller's
// thread) or when it ends otherwise than with 0 (on that thread). For openers
// such as xdg-open that tell by their exit code whether anything opened.
void start_watched(const std::vector<std::string>& args, std::function<void()> failed);

struct ProgramOutput {
    int exit_code = 0;
    std::string output;   // what it wrote to its standard output
};

// Runs args[0] (looked up in PATH) and waits for it to end. Nothing when it
// could not start or did not end by itself (killed by a signal).
std::optional<ProgramOutput> run_program(const std::vector<std::string>& args);

// The desktop's opener for an address or a folder: "xdg-open" and the target,
// which it never takes for an option.
std::vector<std::string> desktop_open_command(std::string_view target);

}
