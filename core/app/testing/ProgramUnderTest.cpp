/*
 * Runs child processes for the tests. spawn starts them with posix_spawnp, and wait_until polls a
 * condition on a fixed step. ProgramUnderTest starts the program from STRIMO_EXE, optionally
 * inside unshare without a network, and reaps it without blocking. Once reaped, the wait status is
 * kept, so wait, kill_hard and the destructor agree on whether the child has ended.
 */
#include "core/app/testing/ProgramUnderTest.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace app_testing {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // The condition is polled every 50 ms, and once more after the deadline, so a zero limit still
    // checks once.
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
        if (done())
            return true;
    return done();
}

const char* program_path() { return std::getenv("STRIMO_EXE"); }

std::string artifact_path(const std::string& name)
{
    const char* folder = std::getenv("STRIMO_ARTIFACTS");
    const std::filesystem::path path = folder ? folder : ".";
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    return (path / name).string();
}

int spawn(std::vector<std::string> args, const std::string& err_file, const std::vector<std::string>& env)
{
    // argv points into args, which this function owns because the vector is taken by value.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The copy gives mutable strings, since envp needs char* and env's strings are const.
    std::vector<std::string> env_copy = env;
    std::vector<char*> envp;
    for (auto& e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!err_file.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // An empty env passes the test's own environ; a failed start reports pid 0.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ProgramUnderTest::ProgramUnderTest(std::vector<std::string> args, const std::string& err_file, Network network)
{
    const char* exe = program_path();
    // Without STRIMO_EXE, m_pid stays 0 and started() is false.
    if (!exe)
        return;
    args.insert(args.begin(), exe);
    // unshare execs the program in place: the pid is the program's. Root
    // makes the network namespace itself: a user namespace, which a user
    // needs for it, is refused inside a chroot (a fresh machine's root).
    if (network == Network::None && geteuid() == 0)
        args.insert(args.begin(), {"unshare", "--net", "--"});
    else if (network == Network::None)
        args.insert(args.begin(), {"unshare", "--map-root-user", "--net", "--"});
    m_pid = spawn(std::move(args), err_file);
}

ProgramUnderTest::~ProgramUnderTest()
{
    // Only a child that has not been reaped is killed, since the pid of a reaped one may belong to
    // another process.
    if (m_pid && !m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::optional<int> ProgramUnderTest::wait(std::chrono::milliseconds limit)
{
    wait_until([&] { return reap(); }, limit);
    if (!m_status)
        return std::nullopt;
    // Exit code for a normal exit; -1 when a signal ended it.
    return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
}

void ProgramUnderTest::kill_hard()
{
    if (!m_pid)
        return;
    ::kill(m_pid, SIGKILL);
    // Waiting reaps the child, so the destructor will not signal it again.
    wait(10s);
}

bool ProgramUnderTest::reap()
{
    int status = 0;
    // waitpid returns the pid only once the child has ended; the status is stored the first time
    // and never overwritten.
    if (!m_status && m_pid && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
    return m_status.has_value();
}

}
