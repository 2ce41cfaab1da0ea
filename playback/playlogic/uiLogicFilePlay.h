#pragma once
// The play logic of local files, feed items and typed addresses: owns one
// play controller, turns its events into changes of the control bar, the
// video window and the application controller, and offers the transport
// operations the controller calls.
//
// Commands run on the controller's logic thread; events arrive on the play
// controller's threads. Fields both sides read are atomic or name their lock.

#include "components/common/controlengine/IBaseEventHandler.h"
#include "engines/wemble/PlayTaskInfo.h"
#include "core/controller/uiLogicParts.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class IBaseControl;

namespace RSSData {
struct tRSSItem;
}

namespace UI {

class PlayLogicHost;

// How the play logic makes and frees its play controller.
struct PlayControllerFactory {
    IBaseControl* (*create)();
    void (*release)(IBaseControl*);

    // The play controller library's exports.
    static PlayControllerFactory Wemble();
};

class uiLogicFilePlay final : public IBaseEventHandler, public uiLogicFilePlayBase {
public:
    // Creates the play controller at once. The host outlives the logic.
    explicit uiLogicFilePlay(PlayLogicHost& host, PlayControllerFactory factory = PlayControllerFactory::Wemble());
    // The same, owning its host.
    explicit uiLogicFilePlay(std::unique_ptr<PlayLogicHost> host,
                             PlayControllerFactory factory = PlayControllerFactory::Wemble());
    // Releases the play controller: no event arrives afterwards.
    ~uiLogicFilePlay() override;
    uiLogicFilePlay(const uiLogicFilePlay&) = delete;
    uiLogicFilePlay& operator=(const uiLogicFilePlay&) = delete;

    void InitEventNames() override;
    void CreateController() override;
    void ReleaseController() override;
    void Stop() override;
    // The bar then offers play: the button shows what the next press does.
    void Pause() override;
    void Play() override;
    void Replay() override;
    bool StopPlay() override;
    void StopAndClear() override;
    bool Resume() override;
    bool Restart() override;
    void Spare11() override;
    void Spare12() override;
    void SetVolume(int percent) override;
    int GetVolume() override;
    void Seek(LONGLONG seconds) override;
    LONG OnEvent(void* sender, LONG code, LONG state, intptr_t value) override;
    // IBaseEventHandler: the play controller's events.
    LONG OnEvent(void* sender, LONG code, INT_PTR value, INT_PTR extra) override;

    // A local file; true when playing started.
    bool PlayFile(const std::u16string& path) override;
    // A feed item: its downloaded copy when there is one, else its address.
    bool PlayVideoItem(const RSSData::tRSSItem& item) override;
    // The file-open dialog over the main window; plays the chosen file.
    bool OpenFile() override;
    // The address dialog over the main window; plays what was entered.
    bool OpenURL();
    // What the next press of play would reopen: a local path or an address.
    std::u16string CurrentPath() const;

private:
    LONG send(LONG code, void* data = nullptr);
    bool PlayTask(const PlayTaskInfo& task);
    void show_started(const std::u16string& title);
    void show_media_kind();
    void leave_visualisation();
    void show_failed();
    bool begin_remote(const std::u16string& address);
    void expect_start(bool kind_at_start);
    void wait_for_start();
    void set_current_path(const std::u16string& path);
    LONG base_event(LONG code, INT_PTR value, INT_PTR extra);
    bool plays_record(const void* sender) const;
    template <class F> void on_screens(F&& change);

    std::unique_ptr<PlayLogicHost> m_owned_host;   // null when the caller keeps the host
    PlayLogicHost& m_host;
    const PlayControllerFactory m_factory;
    IBaseControl* m_control{nullptr};               // logic thread; released through m_factory
    LONG m_capability{1};                           // logic thread: bit 0x10 allows seeking
    std::atomic<LONGLONG> m_duration{0};            // seconds, from the controller's events
    std::map<LONG, std::u16string> m_event_names;   // filled once, read only afterwards
    mutable std::mutex m_path_lock;                 // leaf lock
    std::u16string m_current_path;                  // guarded by m_path_lock
    std::string m_current_url;                      // guarded by m_path_lock: its 8-bit form
    PlayTaskInfo m_task;                            // logic thread: the remote task in play
    // The controller takes a play on a thread of its own: the media kind is
    // known once its engine told of the start (or failure) of the play asked last.
    std::mutex m_start_lock;                        // leaf lock
    std::condition_variable m_start_told;
    bool m_started{false};                          // guarded by m_start_lock
    bool m_kind_at_start{false};                    // guarded by m_start_lock: an address's start shows its kind
    // The play in hand failed; the bar shows no clip, which its start must not undo.
    std::atomic<bool> m_failed{false};
    // The play in hand ran to its end: play starts it again.
    std::atomic<bool> m_ended{false};
    // The video layer shows the play's visualisation; left at the play's end,
    // a run of the same play after it shows it again.
    std::atomic<bool> m_visualised{false};
    std::atomic<bool> m_visualisation_left{false};
    // The user left the play in hand (StopAndClear): as a failed one, it stays off the bar.
    std::atomic<bool> m_cleared{false};
    bool off_the_bar() const { return m_failed || m_cleared; }
    std::atomic<LONGLONG> m_last_position{0};   // seconds, the engine's last position
    // A seek was asked: the next positions (this many) tell where it landed.
    std::atomic<int> m_seek_told{0};
    // The engine reads a place, then tells it: one read just before a seek
    // began comes after it. Until the play tells a place at the seek's
    // target, such a place is dropped, so that the bar stays where it was
    // clicked. Phases: none, the seek being sent, sent (one place left to doubt).
    enum class SeekPhase { None, Sending, Sent };
    std::atomic<SeekPhase> m_seek_phase{SeekPhase::None};
    std::atomic<LONG> m_seek_target{0};   // seconds
    bool read_before_the_seek(LONG position);
};

}
