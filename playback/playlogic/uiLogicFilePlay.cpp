#include "playback/playlogic/uiLogicFilePlay.h"

#include "components/common/controlengine/IBaseControl.h"
#include "components/common/feeddb/RSSData.h"
#include "engines/wemble/Wemble.h"
#include "outside/ostrel/DownloadTaskInfo.h"
#include "outside/ostrel/IOstrel.h"
#include "playback/common/NameClean.h"
#include "playback/playlogic/FileTypes.h"
#include "playback/playlogic/OpenURLDialog.h"
#include "playback/playlogic/PlayLogicHost.h"
#include "outside/filters/ISampleReader.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/fs/Files.h"
#include "platform/window/FileDialog.h"
#include "toolkit/uimgr/MainWindowMessages.h"
#include "toolkit/widgets/CMutexGuard.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace UI {
namespace {

constexpr LONG full_bar = 1000000000;
// A local file's engine starts at once; a controller that never tells of it
// still gets its kind asked after this long.
constexpr auto start_wait = std::chrono::seconds(3);
// A clip that ends this many seconds or more before its length ended early.
constexpr LONGLONG early_end = 2;

// The bar's reading of a position: the nearest second of the place the
// engine told beside the whole seconds (100 ns units, 0 when it told none),
// never past the clip's length. Cut down to the second, the bar read on the
// mean half a second less than the picture, and a clip's end a second short.
LONGLONG bar_seconds(INT_PTR seconds, INT_PTR place, LONGLONG duration)
{
    if (place <= 0) return seconds;
    return std::min<LONGLONG>((LONGLONG{place} + 5000000) / 10000000, duration);
}

// Local files are absolute paths; anything else is an address the controller fetches.
bool is_local(std::u16string_view path)
{
    return !path.empty() && path.front() == u'/';
}

// The file's name without its folder and without its last extension.
std::u16string title_of(std::u16string_view path)
{
    const std::size_t slash = path.find_last_of(u"/\\");
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::u16string(name);
}

void debug_path(std::u16string_view path)
{
    plat::debug_log("play: " + plat::utf16_to_utf8(path, plat::Utf8Rules::SurrogatesKept));
    plat::debug_log(std::string("play: file type ") + FileKindLabel(FileKindOf(path)));
}

bool is_audio_only(LONG kind)
{
    return kind >= 13 && kind <= 16;
}

}

PlayControllerFactory PlayControllerFactory::Wemble()
{
    return {&CreatePlayCtrlInstance, &ReleasePlayCtrlInstance};
}

uiLogicFilePlay::uiLogicFilePlay(PlayLogicHost& host, PlayControllerFactory factory)
    : m_host(host), m_factory(factory)
{
    InitEventNames();
    CreateController();
}

uiLogicFilePlay::uiLogicFilePlay(std::unique_ptr<PlayLogicHost> host, PlayControllerFactory factory)
    : m_owned_host(std::move(host)), m_host(*m_owned_host), m_factory(factory)
{
    InitEventNames();
    CreateController();
}

uiLogicFilePlay::~uiLogicFilePlay()
{
    ReleaseController();
}

template <class F> void uiLogicFilePlay::on_screens(F&& change)
{
    CMutexGuard hold(UIRenderMutex());
    change(m_host);
}

void uiLogicFilePlay::InitEventNames()
{
    m_event_names = {
        {4097, u"EVENT-start playing"}, {4098, u"EVENT-end playing"}, {4099, u"EVENT-playing"},
        {4100, u"EVENT-play"},          {4101, u"EVENT-pause"},       {4102, u"EVENT-stop"},
        {4103, u"EVENT-playcomplete"},  {4104, u"EVENT-graph failed"}, {4105, u"EVENT-duration"},
        {12289, u"EVENT-ratio"},
    };
}

LONG uiLogicFilePlay::send(LONG code, void* data)
{
    return m_control ? m_control->SendCommand(code, data, nullptr, 0) : 0;
}

void uiLogicFilePlay::CreateController()
{
    if (m_control) return;
    m_control = m_factory.create();
    if (!m_control) {
        plat::debug_log("play: no play controller could be made");
        return;
    }
    send(CMD_SET_DOWNLOADER, m_host.Downloader());
    send(CMD_INIT);
    send(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(this));
}

void uiLogicFilePlay::ReleaseController()
{
    if (!m_control) return;
    send(CMD_STOP);
    send(CMD_CLOSE);
    send(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(this));
    IBaseControl* control = m_control;
    m_control = nullptr;
    m_factory.release(control);
    m_visualised = false;
    m_visualisation_left = false;
    on_screens([](PlayLogicHost& h) {
        h.SetSampleReader(nullptr);
        h.SetVideoLayerMode(1);
    });
}

void uiLogicFilePlay::Stop()
{
    send(CMD_STOP);
    send(CMD_CLOSE);
}

void uiLogicFilePlay::Pause()
{
    send(CMD_PAUSE);
    on_screens([](PlayLogicHost& h) { h.ShowPlayButton(); });
}

void uiLogicFilePlay::Play()
{
    // A clip that ended would run on from its end and end at once: it plays again.
    if (!m_control || m_ended || send(CMD_RUN) < 0)
        Replay();
    on_screens([](PlayLogicHost& h) { h.ShowPauseButton(); });
}

void uiLogicFilePlay::Replay()
{
    const std::u16string path = CurrentPath();
    if (is_local(path)) {
        PlayFile(path);
    } else if (!m_task.url.empty()) {   // nothing was ever played: nothing to reopen
        CreateController();
        if (!m_task.local_path.empty() && FileExists(plat::utf16_to_utf8(m_task.local_path)))
            on_screens([](PlayLogicHost& h) { h.SetDownloadBar(0, full_bar, full_bar); });
        PlayTask(m_task);
    }
    if (const std::optional<float> at = m_host.RememberedPosition())
        m_host.SeekTo(static_cast<int>(*at));
}

bool uiLogicFilePlay::StopPlay()
{
    send(CMD_STOP);
    on_screens([](PlayLogicHost& h) { h.ShowStopped(); });
    return false;
}

// As an end: play starts the clip again with its title. Marked before the
// stop: what the engine tells while it stops (a resume, positions, download
// estimates, an end) does not bring the clip back to the bar.
void uiLogicFilePlay::StopAndClear()
{
    m_cleared = true;
    m_ended = true;
    m_duration = 0;
    send(CMD_STOP);
    leave_visualisation();
    on_screens([](PlayLogicHost& h) { h.ShowNoClip(); });
}

bool uiLogicFilePlay::Resume()
{
    send(CMD_RUN);
    on_screens([](PlayLogicHost& h) { h.ShowPauseButton(); });
    return false;
}

bool uiLogicFilePlay::Restart()
{
    return Resume();
}

void uiLogicFilePlay::Spare11()
{
    StopPlay();
    Play();
}

void uiLogicFilePlay::Spare12()
{
    StopPlay();
    Play();
}

void uiLogicFilePlay::SetVolume(int percent)
{
    LONG value = percent / 2 + 50;   // the engines' scale: 50 silent, 100 full
    send(CMD_SET_VOLUME, &value);
}

int uiLogicFilePlay::GetVolume()
{
    LONG value = 50;
    send(CMD_GET_VOLUME, &value);
    return (value - 50) * 2;
}

void uiLogicFilePlay::Seek(LONGLONG seconds)
{
    if (!(m_capability & 0x10)) return;
    LONG position = static_cast<LONG>(seconds);
    plat::debug_log("play: seek to " + std::to_string(position) + " s");
    m_seek_target = position;
    m_seek_phase = SeekPhase::Sending;
    m_seek_told = 3;
    if (send(CMD_SEEK, &position) < 0) {
        m_seek_phase = SeekPhase::None;
        return;
    }
    auto sending = SeekPhase::Sending;
    m_seek_phase.compare_exchange_strong(sending, SeekPhase::Sent);
}

bool uiLogicFilePlay::read_before_the_seek(LONG position)
{
    const SeekPhase phase = m_seek_phase;
    if (phase == SeekPhase::None) return false;
    // Told at the target (a second either side, for rounding): read once the
    // seek began, as every place after it is.
    if (std::abs(position - m_seek_target) <= 1) {
        m_seek_phase = SeekPhase::None;
        return false;
    }
    // The engine tells its places one by one: after the seek was sent, only
    // the first can have been read before it.
    if (phase == SeekPhase::Sent) m_seek_phase = SeekPhase::None;
    return true;
}

std::u16string uiLogicFilePlay::CurrentPath() const
{
    std::scoped_lock hold(m_path_lock);
    return m_current_path;
}

void uiLogicFilePlay::set_current_path(const std::u16string& path)
{
    std::string url = plat::utf16_to_utf8(path, plat::Utf8Rules::SurrogatesKept);
    std::scoped_lock hold(m_path_lock);
    m_current_path = path;
    m_current_url = std::move(url);
}

bool uiLogicFilePlay::PlayFile(const std::u16string& path)
{
    debug_path(path);
    set_current_path(path);
    // After ReleaseController a local file still plays: make a controller again.
    CreateController();
    if (!m_control) return false;
    PlayTaskInfo task;
    task.url = plat::utf16_to_utf8(path, plat::Utf8Rules::SurrogatesKept);
    task.local_path = path;
    m_duration = 0;   // the last item's length is not this one's
    expect_start(false);
    // A play-now the controller dropped (-1) leaves nothing to start.
    if (send(CMD_PLAY_NOW, &task) != 1 || send(CMD_PLAY_LIST) != 1) return false;
    wait_for_start();
    show_started(title_of(path));
    show_media_kind();
    return true;
}

bool uiLogicFilePlay::PlayTask(const PlayTaskInfo& task)
{
    if (!m_control) return false;
    PlayTaskInfo copy = task;
    m_duration = 0;
    // An address starts when its bytes come, long after this: its kind is
    // asked when its engine tells of the start. A downloaded copy starts at once.
    const bool local = copy.is_local_file();
    expect_start(!local);
    if (send(CMD_PLAY_NOW, &copy) != 1 || send(CMD_PLAY_LIST) != 1) return false;
    if (local) wait_for_start();
    show_started(plat::utf8_to_utf16(task.title));
    if (local) show_media_kind();
    return true;
}

// The play in hand is closed without a stop event: the controller hears that
// nothing plays, so the new play's start ends its loading mark.
void uiLogicFilePlay::expect_start(bool kind_at_start)
{
    {
        std::scoped_lock hold(m_start_lock);
        m_started = false;
        m_kind_at_start = kind_at_start;
    }
    m_failed = false;
    m_cleared = false;
    m_ended = false;
    m_visualisation_left = false;   // the new play's kind is asked for it
    m_last_position = 0;
    m_host.SetPlayState(0);
}

// Asked before the engine took the file, the kind would still be the last
// play's or none, and sound alone would show no visualisation.
void uiLogicFilePlay::wait_for_start()
{
    std::unique_lock hold(m_start_lock);
    m_start_told.wait_for(hold, start_wait, [&] { return m_started; });
}

// What every start shows: a fresh bar with the title. The capabilities
// decide later seeks.
void uiLogicFilePlay::show_started(const std::u16string& title)
{
    LONG version[2] = {1, 0};
    send(CMD_GET_VERSION, version);
    m_capability = version[0];
    const LONGLONG duration = m_duration;
    on_screens([&](PlayLogicHost& h) {
        if (!off_the_bar()) {
            h.SetPosition(0);
            h.SetDuration(duration);
            h.ShowPauseButton();
            h.SetTitle(title);
        }
    });
}

// Video or the visualisation by the kind of the media the engine took.
void uiLogicFilePlay::show_media_kind()
{
    LONG kind = 0;
    send(CMD_GET_MEDIA_KIND, &kind);
    ISampleReader* reader = nullptr;
    if (is_audio_only(kind)) send(CMD_SAMPLE_READER, &reader);
    m_visualised = is_audio_only(kind);
    m_visualisation_left = false;
    on_screens([&](PlayLogicHost& h) {
        if (is_audio_only(kind)) {
            h.SetSampleReader(reader);
            h.SetVideoLayerMode(2);
        } else {
            h.SetVideoLayerMode(1);
        }
    });
    if (reader) reader->Release();   // the visualisation holds its own count
}

// Ended, the sound is read no more: the layer would otherwise draw the
// visualisation on every compose cycle for a picture nobody sees change.
void uiLogicFilePlay::leave_visualisation()
{
    if (!m_visualised.exchange(false)) return;
    m_visualisation_left = true;
    on_screens([](PlayLogicHost& h) {
        h.SetSampleReader(nullptr);
        h.SetVideoLayerMode(1);
    });
}

// A local site fails a play before the call that asked for it returns:
// the flag is set before the screens are taken, and the start reads it under
// the same lock, so whichever comes last the bar ends with no clip.
void uiLogicFilePlay::show_failed()
{
    m_failed = true;
    m_duration = 0;   // positions still told do not bring a clip back to the bar
    on_screens([](PlayLogicHost& h) { h.ShowPlayFailed(); });
}

// Leaves a local file (whose play had the download manager set aside) and
// shows the window loading the address.
bool uiLogicFilePlay::begin_remote(const std::u16string& address)
{
    if (is_local(CurrentPath()) && m_control) {
        send(CMD_STOP);
        send(CMD_CLOSE);
        send(CMD_SET_DOWNLOADER, m_host.Downloader());
    }
    CreateController();
    if (!m_control) return false;
    set_current_path(address);
    debug_path(address);
    on_screens([](PlayLogicHost& h) { h.ShowLoadingState(); });
    return true;
}

bool uiLogicFilePlay::PlayVideoItem(const RSSData::tRSSItem& item)
{
    // An item without a media address has nothing to play.
    if (item.original_media_url.empty()) return false;
    if (!begin_remote(plat::utf8_to_utf16(item.original_media_url))) return false;
    PlayTaskInfo task;
    task.url = item.original_media_url;
    task.title = item.title;
    std::string copy = playback::titled_file_path(m_host.DownloadFolder(), item.title, ".mp4");
    // The download pane's copy may have taken a free name beside the title's
    // (a user's file or another item of that title held it); while it is not
    // finished, a file at the title's name is not it.
    std::u16string got;
    if (IOstrel* downloader = m_host.Downloader();
        downloader && downloader->DownloadedFile(item.original_media_url.c_str(), plat::utf8_to_utf16(copy), &got, nullptr) != 0)
        copy = plat::utf16_to_utf8(got);
    if (!copy.empty() && FileExists(copy)) {
        task.local_path = plat::utf8_to_utf16(copy);
        on_screens([](PlayLogicHost& h) { h.SetDownloadBar(0, full_bar, full_bar); });
    }
    if (item.status() == RSSData::ItemStatus::HighQuality)
        task.quality = 2;
    else if (m_host.HighDefinitionEnabled())
        task.quality = m_host.HighDefinitionSwitchOn() ? 2 : 1;
    else
        task.quality = 1;
    m_task = task;
    return PlayTask(m_task);
}

bool uiLogicFilePlay::OpenFile()
{
    static constexpr char16_t filters[] =
        u"MPEG files(.mpg,.mpeg,.mp4)\0*.mpg;*.mpeg;*.mp4\0"
        u"Music files(.mp3,.wma,.wav)\0*.mp3;*.wma;*.wav\0"
        u"Flash Files(.flv)\0*.flv\0"
        u"RealPlayer Files(.rm,.rmvb)\0*.rm;*.rmvb\0"
        u"QuickTime Files(.mov)\0*.mov\0"
        u"Microsoft Files(.avi,.asf,.wmv)\0*.avi;*.wmv;*.asf\0"
        u"MKV Files(.mkv)\0*.mkv\0"
        u"Divx Files(.divx)\0*.divx;*.xvid\0"
        u"All Files(*.*)\0*.*\0";
    WCHAR file[4096] = {};
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_host.MainWindow();
    dialog.lpstrFilter = filters;
    dialog.nFilterIndex = 9;
    dialog.lpstrFile = file;
    dialog.nMaxFile = sizeof file / sizeof file[0];
    dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&dialog)) return false;
    return PlayFile(std::u16string(file));
}

bool uiLogicFilePlay::OpenURL()
{
    const std::optional<std::u16string> entered = OpenURLDialog::Ask(m_host.MainWindow());
    if (!entered) return false;
    const std::size_t first = entered->find_first_not_of(u" \t");
    if (first == std::u16string::npos) return false;
    const std::size_t last = entered->find_last_not_of(u" \t");
    const std::u16string address = entered->substr(first, last - first + 1);
    if (is_local(address)) return PlayFile(address);
    if (!begin_remote(address)) return false;
    PlayTaskInfo task;
    task.url = plat::utf16_to_utf8(address, plat::Utf8Rules::SurrogatesKept);
    task.title = plat::utf16_to_utf8(title_of(address), plat::Utf8Rules::SurrogatesKept);
    task.quality = 1;
    m_task = task;
    return PlayTask(m_task);
}

LONG uiLogicFilePlay::OnEvent(void* sender, LONG code, LONG state, intptr_t value)
{
    return OnEvent(sender, code, static_cast<INT_PTR>(state), static_cast<INT_PTR>(value));
}

LONG uiLogicFilePlay::OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR extra)
{
    switch (code) {
    case EVT_START_PLAYING:
    case EVT_GRAPH_FAILED: {
        bool kind_now = false;
        {
            std::scoped_lock hold(m_start_lock);
            m_started = true;
            kind_now = std::exchange(m_kind_at_start, false) && code == EVT_START_PLAYING;
        }
        m_start_told.notify_all();
        if (code == EVT_GRAPH_FAILED) show_failed();
        // Events come on the engine's own thread: the kind asked here is
        // answered once the engine has opened the address.
        if (kind_now) show_media_kind();
        break;
    }
    case EVT_DOWNLOAD_STATE:
        // The site went before the clip could play: the play failed as a broken graph does.
        if (value == DOWNLOAD_FAILED && plays_record(sender)) {
            plat::debug_log("play: the clip's download failed");
            show_failed();
        }
        break;
    case EVT_POSITION:
        if (read_before_the_seek(static_cast<LONG>(value))) {
            plat::debug_log("play: a place read before the seek, " + std::to_string(value) + " s, is dropped");
            return 0;
        }
        m_last_position = value;
        // Where a seek landed, for whoever reads the debug log.
        if (int left = m_seek_told; left > 0 && m_seek_told.compare_exchange_strong(left, left - 1))
            plat::debug_log("play: at " + std::to_string(value) + " s after a seek");
        on_screens([&](PlayLogicHost& h) { h.SetVideoPosition(value); });
        break;
    case EVT_BUFFERING:
    case EVT_DATA_ARRIVED:
        plat::debug_log(code == EVT_BUFFERING ? "play: loading mark shown" : "play: loading mark gone");
        on_screens([&](PlayLogicHost& h) { h.ShowLoadingMark(code == EVT_BUFFERING); });
        break;
    case EVT_PLAY_PROGRESS: {
        const auto* record = static_cast<const DownloadTaskInfo*>(sender);
        // After the end the bar's range is the clip's last, and a failed
        // play shows none: estimates still told do not move it.
        // Looked at under the screens' lock, where the bar is emptied.
        if (plays_record(sender))
            on_screens([&](PlayLogicHost& h) {
                if (!m_ended && !off_the_bar()) h.SetDownloadBar(value, extra, record->block.total_size);
            });
        break;
    }
    default:
        break;
    }
    return base_event(code, value, extra);
}

// The download manager's record (an event's sender) is the address in play,
// fetched by the play: the play controller gives each of its tasks the item's
// binding id. A task of that address without one is the user's download of
// the clip (or a prefetch), whose failure, its folder deleted, is no end of
// the play, and whose progress is not the play's.
bool uiLogicFilePlay::plays_record(const void* sender) const
{
    const auto* record = static_cast<const DownloadTaskInfo*>(sender);
    if (!record || !record->has_id()) return false;
    std::scoped_lock hold(m_path_lock);
    return record->key == m_current_url;
}

LONG uiLogicFilePlay::base_event(LONG code, INT_PTR value, INT_PTR extra)
{
    if (code > 36863) return 0;
    switch (code) {
    case EVT_VIDEO_SIZE: {
        const int width = static_cast<int16_t>(value & 0xFFFF);
        const int height = static_cast<int>(static_cast<LONG>(value) >> 16);
        if (height <= 0) break;   // no picture size: the old one stays
        m_host.SetVideoSize(width, height, static_cast<float>(width) / static_cast<float>(height));
        break;
    }
    case EVT_DURATION_2:
    case EVT_DURATION:
        if (off_the_bar()) break;   // the bar shows no clip: no length, no positions after it
        m_duration = static_cast<LONG>(value);
        on_screens([&](PlayLogicHost& h) { h.SetDuration(static_cast<LONG>(value)); });
        break;
    case EVT_POSITION_2:
        if (extra != 0 && value != 0 && m_duration > 0) {
            LONGLONG position = 0;
            std::memcpy(&position, reinterpret_cast<const void*>(value), sizeof position);
            on_screens([&](PlayLogicHost& h) {
                if (m_duration > 0) h.SetPosition(position);
            });
        }
        break;
    case EVT_POSITION:
        if (m_duration > 0)
            on_screens([&](PlayLogicHost& h) {
                if (const LONGLONG duration = m_duration; duration > 0) h.SetPosition(bar_seconds(value, extra, duration));
            });
        break;
    case EVT_RUNNING:
        // The engine may resume (its data came) before the stop for the
        // failure or the user's leaving reaches it: the pause button would
        // come back to a bar that shows no clip.
        if (off_the_bar()) break;
        m_host.SetPlayState(1);
        if (m_visualisation_left.exchange(false)) show_media_kind();
        break;
    case EVT_PAUSED: m_host.SetPlayState(2); break;
    case EVT_STOPPED: m_host.SetPlayState(3); break;
    case EVT_COMPLETE:
        m_ended = true;
        leave_visualisation();
        // A failed play has ended with its warning, a left one with the
        // list the user chose. The engine's stop cuts the splitter's reads
        // short, which it may tell as an end: the way back to the list
        // would take the warning or that list away.
        if (off_the_bar()) break;
        if (m_duration > 0 && m_last_position + early_end < m_duration) {
            // The bytes ended well before the length the clip claims (a
            // server cut it short): no clip stands on the bar, and the
            // positions still told after the end are not shown.
            m_duration = 0;
            on_screens([](PlayLogicHost& h) { h.ShowNoClip(); });
        } else if (m_duration > 0) {
            // The positions come each second: the last one told lies up to a
            // second short of the end, where the clip ended.
            on_screens([&](PlayLogicHost& h) { h.SetPosition(m_duration); });
        }
        m_host.OnPlayComplete();
        break;
    case EVT_KEEP_AWAKE:
        PostMessageW(m_host.MainWindow(), WM_KEEP_AWAKE, static_cast<WPARAM>(value), static_cast<LPARAM>(extra));
        break;
    default:
        break;
    }
    if (code != EVT_POSITION) {
        const auto name = m_event_names.find(code);
        plat::debug_log(name == m_event_names.end() ? std::string() : plat::utf16_to_utf8(name->second));
    }
    return 0;
}

}
