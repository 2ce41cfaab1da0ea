/*
 * Turns argv into one UTF-16 command line, quoting the first existing file as an absolute path and
 * leaving out any later files.
 */
#include "core/app/CommandLine.h"

#include "platform/base/Utf.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

std::u16string command_line_from(int argc, const char* const* argv)
{
    std::u16string line;
    bool file_taken = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::error_code error;
        // The error_code overloads make an unreadable path count as not a file instead of
        // throwing; an empty argument is passed on as it is.
        if (!argument.empty() && std::filesystem::is_regular_file(argument, error)) {
            if (file_taken) {
                std::fprintf(stderr, "strimo: plays one file at a time; left out: %s\n", argv[i]);
                continue;
            }
            file_taken = true;
            // For example, "clip.mp4" run in /home/u becomes "\"/home/u/clip.mp4\"".
            argument = '"' + std::filesystem::absolute(argument, error).lexically_normal().string() + '"';
        }
        if (!line.empty())
            line += u' ';
        line += plat::utf8_to_utf16(argument);
    }
    return line;
}
