/*
 * Implements the play logic's host for the running program by forwarding each call. Controller
 * calls go through the std::function members given at construction, and each one is tested first,
 * so an empty one answers null, false or an empty string, or does nothing. Screen calls look up
 * the control bar, video layer or video window afresh each time, and skip the work when it is
 * absent. The visualisation pointer is fixed at construction and is only passed sample readers.
 */
#include "playback/playlogic/ScreensPlayHost.h"

#include "playback/visualization/CVisualizationSource.h"
#include "screens/video/uiVideoLayer.h"
#include "screens/video/videoplaywindow.h"
#include "screens/video/wcontrolbar.h"
#include "toolkit/uimgr/uiMgr.h"

namespace UI {

namespace {

// Null when the UI manager has no video window or it is not a videoplaywindow; every caller then
// skips its work.
videoplaywindow* video_window()
{
    return dynamic_cast<videoplaywindow*>(uiMgr::Instance().GetVideoWindow());
}

}

ScreensPlayHost::ScreensPlayHost(Controller controller, HWND main_window, CVisualizationSource* visualization)
    : m_controller(std::move(controller)),
      m_main_window(main_window),
      m_visualization(visualization)
{
}

IOstrel* ScreensPlayHost::Downloader()
{
    return m_controller.downloader ? m_controller.downloader() : nullptr;
}

std::string ScreensPlayHost::DownloadFolder()
{
    return m_controller.download_folder ? m_controller.download_folder() : std::string();
}

bool ScreensPlayHost::HighDefinitionEnabled()
{
    // The emptiness test comes first because calling an empty std::function throws
    // std::bad_function_call; an empty one counts as disabled.
    return m_controller.high_definition && m_controller.high_definition();
}

void ScreensPlayHost::SetVideoSize(int width, int height, float ratio)
{
    if (m_controller.video_size) m_controller.video_size(width, height, ratio);
}

void ScreensPlayHost::SetPlayState(int state)
{
    if (m_controller.play_state) m_controller.play_state(state);
    // Paused or stopped, no sound comes: the visualisation stands where the sound stopped.
    if (uiVideoLayer* layer = uiVideoLayer::Instance()) layer->HoldVisualization(state == 2 || state == 3);
}

void ScreensPlayHost::OnPlayComplete()
{
    if (m_controller.play_complete) m_controller.play_complete();
}

void ScreensPlayHost::SeekTo(int seconds)
{
    if (m_controller.seek) m_controller.seek(seconds);
}

void ScreensPlayHost::ShowPlayButton()
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->ShowPlayButton();
}

void ScreensPlayHost::ShowPauseButton()
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->ShowPauseButton();
}

void ScreensPlayHost::ShowStopped()
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->ShowStopped();
}

void ScreensPlayHost::ShowNoClip()
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->ShowNoClip();
}

void ScreensPlayHost::SetPosition(LONGLONG seconds)
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->SetPosition(seconds);
}

void ScreensPlayHost::SetDuration(LONGLONG seconds)
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->SetDuration(seconds);
}

void ScreensPlayHost::SetTitle(const std::u16string& title)
{
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->SetTitle(title.c_str());
}

void ScreensPlayHost::SetVideoPosition(LONGLONG seconds)
{
    // The layer takes whole seconds as int, so the LONGLONG is narrowed here.
    if (uiVideoLayer* layer = uiVideoLayer::Instance()) layer->SetPlayTime(static_cast<int>(seconds));
}

void ScreensPlayHost::ShowLoadingMark(bool shown)
{
    videoplaywindow* video = video_window();
    if (!video) return;
    // Hiding the loading mark means switching the window to its video view; there is no separate
    // hide call.
    if (shown)
        video->ShowLoading();
    else
        video->ShowVideo();
}

void ScreensPlayHost::ShowLoadingState()
{
    if (videoplaywindow* video = video_window()) video->ShowLoading();
}

void ScreensPlayHost::ShowPlayFailed()
{
    // The video view and the control bar are both reset, so neither keeps a stale picture or
    // title.
    if (videoplaywindow* video = video_window()) video->ResetView();
    if (wcontrolbar* bar = wcontrolbar::Instance()) bar->ShowNoClip();
}

// One range: what the download holds from the play position on. A total not
// known yet draws nothing rather than a range of an unknown whole.
void ScreensPlayHost::SetDownloadBar(LONGLONG position, LONGLONG length, LONGLONG total)
{
    wcontrolbar* bar = wcontrolbar::Instance();
    if (!bar) return;
    // Cleared before the checks so a stale range never survives. For example, position 100, length
    // 50 and total 1000 draws 100 to 150 of 1000, while total 0 leaves the bar empty.
    bar->ClearBufferProgress();
    if (total <= 0 || length <= 0) return;
    bar->SetBufferRange(static_cast<float>(position), static_cast<float>(position + length), static_cast<float>(total));
}

void ScreensPlayHost::SetVideoLayerMode(int mode)
{
    if (uiVideoLayer* layer = uiVideoLayer::Instance()) layer->SetClockMode(mode);
}

void ScreensPlayHost::SetSampleReader(ISampleReader* reader)
{
    // With no visualisation the reader is dropped and nothing holds a count on it.
    if (m_visualization) m_visualization->SetSampleReader(reader);
}

}
