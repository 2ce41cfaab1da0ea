#include "playback/devicesync/CTranscode.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/fs/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

namespace {

std::filesystem::path as_path(const std::u16string& text)
{
    return std::filesystem::path(plat::utf16_to_utf8(text));
}

// A zero-terminated copy that the engine reads as its wide path.
LONG send_path(IBaseControl& engine, LONG code, const std::u16string& path)
{
    std::u16string text = path;
    return engine.SendCommand(code, text.data(), nullptr, 0);
}

// Moves the file to wanted, never over another file. When wanted is taken
// (the download pane's download of the same title) the file keeps the name
// in a folder of its own beside it, ".NAME.mp4.XXXXXX/NAME.mp4": the player
// titles a track after its file's name. 0 or the errno; got names where it went.
int place_beside(const std::string& from, const std::string& wanted, std::string& got)
{
    int error = plat::move_file(from, wanted);
    if (error != EEXIST) {
        if (!error) got = wanted;
        return error;
    }
    const std::filesystem::path path(wanted);
    std::string folder = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    if (!::mkdtemp(folder.data())) return errno;
    got = (std::filesystem::path(folder) / path.filename()).string();
    error = plat::move_file(from, got);
    if (error) ::rmdir(folder.c_str());
    return error;
}

}  // namespace

CTranscode::CTranscode(Engine engine, std::function<void()> ended)
    : m_engine_maker(std::move(engine)), m_ended(std::move(ended))
{
}

CTranscode::~CTranscode()
{
    if (!m_engine) return;
    m_engine->SendCommand(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(this), nullptr, 0);
    m_engine_maker.release(m_engine);
}

bool CTranscode::Start(const std::u16string& source, const std::u16string& output)
{
    if (source.empty() || output.empty()) return false;
    if (!m_engine && !(m_engine = m_engine_maker.create())) return false;
    // The engine writes to a file of this run's own, made exclusively: a
    // download or another run aiming at the same output never shares it.
    std::string temporary;
    const int made = plat::create_unique_file(plat::utf16_to_utf8(output), ".transcode", temporary);
    if (made < 0) {
        plat::debug_log("transcode: no file can be made beside " + plat::utf16_to_utf8(output) + ": " +
                        std::strerror(errno));
        return false;
    }
    ::close(made);
    m_source = source;
    m_output = output;
    m_temporary = plat::utf8_to_utf16(temporary);
    m_engine->SendCommand(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(this), nullptr, 0);
    send_path(*m_engine, CMD_SOURCE, source);
    send_path(*m_engine, CMD_OUTPUT, m_temporary);
    return m_engine->SendCommand(CMD_RUN, nullptr, nullptr, 0) == 1;
}

bool CTranscode::Stop()
{
    if (!m_engine) return false;
    m_engine->SendCommand(CMD_STOP, nullptr, nullptr, 0);
    m_engine->SendCommand(CMD_CLOSE, nullptr, nullptr, 0);
    return true;
}

bool CTranscode::Finish()
{
    if (m_temporary.empty()) return false;
    const std::filesystem::path written = as_path(m_temporary);
    m_temporary.clear();
    std::error_code error;
    if (m_outcome == Outcome::Completed) {
        // The source is this run's own download and may be replaced; any
        // other file at the output's name is someone else's and stays.
        if (m_output == m_source) {
            std::filesystem::rename(written, as_path(m_output), error);
            if (!error) return true;
            plat::debug_log("transcode: the finished file cannot take its name: " + error.message());
        } else {
            std::string got;
            const int failed = place_beside(written.string(), plat::utf16_to_utf8(m_output), got);
            if (!failed) {
                m_output = plat::utf8_to_utf16(got);
                return true;
            }
            plat::debug_log("transcode: the finished file cannot take its name: " + std::string(std::strerror(failed)));
        }
    }
    std::filesystem::remove(written, error);
    return false;
}

int CTranscode::Percent() const
{
    const LONGLONG duration = m_duration;
    if (duration <= 0) return 0;
    return int(std::min<LONGLONG>(m_position * 100 / duration, 100));
}

LONG CTranscode::OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR)
{
    if (!m_engine || sender != static_cast<void*>(m_engine)) return -1;
    switch (code) {
    case EVT_POSITION: m_position = value; break;
    case EVT_DURATION: m_duration = value; break;
    case EVT_COMPLETE:
    case EVT_GRAPH_FAILED: {
        Outcome running = Outcome::Running;
        const Outcome ended = code == EVT_COMPLETE ? Outcome::Completed : Outcome::Failed;
        if (m_outcome.compare_exchange_strong(running, ended) && m_ended) m_ended();
        break;
    }
    default: break;
    }
    return 0;
}
