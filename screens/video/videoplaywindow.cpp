/*
 * Runs the framed video window's moves, its loading states and its drawing. The public moves
 * (MoveToRightTop, MoveToCenter, ResetPosition, ResetView) feed events into the four-state
 * position machine through Fire, which also raises each event as PositionEvent on the window. The
 * current state picks its logic from m_logics, and Draw steps that logic first. Finished
 * animations come back through OnAnimationDone, which advances the machine and posts RefreshWidget
 * so UpdateParent runs later on the logic thread. m_geometry's aspect and shown_aspect are shared
 * by SetVideoSize, SettleRatio and KeepAspect.
 */
#include "screens/video/videoplaywindow.h"

#include "screens/video/loadinAnimation.h"
#include "screens/video/uiPlayerLogic.h"
#include "screens/video/uiVideoLayer.h"
#include "screens/video/videowindow.h"
#include "screens/widgets/wvideoloading.h"

#include "toolkit/controls/SkinDraw.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/render/picture.h"
#include "toolkit/render/render.h"
#include "toolkit/render/texture.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/CMutexGuard.h"

#include "platform/d3d9/Direct3D.h"

#include <cmath>

namespace UI {

namespace {

constexpr int linear_filter = 2;

// Builds one background frame with the margins {8, 8, 8, 8}. It ignores the mouse and is sized by
// rule to fill its parent.
wimage* frame_image(window& parent, const char* picture, bool shown)
{
    auto* image = new wimage("wimage_videolayerhighlight");
    image->SetPicture(picture, {8, 8, 8, 8});
    image->SetMouseTransparent(true);
    parent.AddChild(image);
    image->SetPosRule(1, 1, 0, 0);
    image->SetSizeRule(2, 2, 0, 0);
    image->Show(shown);
    return image;
}

}

videoplaywindow::videoplaywindow(std::string name) : window(std::move(name))
{
    // The moves follow the cycle Center, to corner, RightTop, to centre, and back to Center.
    // vpeCenterReached also leads straight to vpsCenter from vpsRightTop and from
    // vpsCenter2RightTop, which is what ResetPosition relies on.
    for (videoposstatus s : {vpsCenter, vpsCenter2RightTop, vpsRightTop, vpsRightTop2Center}) m_machine.AddState(s);
    m_machine.AddTransition(vpsCenter, vpeToRightTop, vpsCenter2RightTop);
    m_machine.AddTransition(vpsCenter2RightTop, vpeRightTopReached, vpsRightTop);
    m_machine.AddTransition(vpsRightTop, vpeToCenter, vpsRightTop2Center);
    m_machine.AddTransition(vpsRightTop2Center, vpeCenterReached, vpsCenter);
    m_machine.AddTransition(vpsRightTop, vpeCenterReached, vpsCenter);
    m_machine.AddTransition(vpsCenter2RightTop, vpeCenterReached, vpsCenter);
    m_machine.SetState(vpsCenter);
    // CurrentLogic looks the state up with at(), so each of the four states the machine can reach
    // needs an entry here.
    m_logics = {{vpsCenter, &m_center},
                {vpsCenter2RightTop, &m_to_corner},
                {vpsRightTop, &m_corner},
                {vpsRightTop2Center, &m_to_center}};
    m_loadin = std::make_unique<loadinAnimation>(this);
}

videoplaywindow::~videoplaywindow()
{
    // The manager's registration is cleared only while it still names this window, so another
    // window registered later is left alone.
    if (uiMgr::Instance().GetVideoWindow() == this) uiMgr::Instance().SetVideoWindow(nullptr);
}

void videoplaywindow::CreateChildren()
{
    // Both frames are added before the picture, so the picture follows them among the children.
    // Only the normal frame starts shown.
    m_highlight = frame_image(*this, "videofocusbg", false);
    m_normal = frame_image(*this, "videonormalbg", true);
    m_picture = new videowindow();
    m_picture->SetMouseTransparent(true);
    AddChild(m_picture);
    m_picture->SetPosRule(1, 1, 6, 6);
    m_picture->SetSizeRule(3, 3, VideoFrame, VideoFrame);
    m_loading_indicator = new wvideoloading("wloading-loadingpage-videolayer");
    m_loading_indicator->SetMouseTransparent(true);
    m_loading_indicator->SetSize(48, 48);
    AddChild(m_loading_indicator);
    m_loading_indicator->SetPosRule(4, 4, 0, 0);
    m_loading_indicator->Show(false);
    // The geometry's targets start at whatever size the window has at creation.
    m_geometry.target_height = GetHeight();
    m_geometry.target_width = GetWidth();
    SetZOrder(3);
    Show(false);
}

// A machine with no state yet reads as vpsCenter.
videoposstatus videoplaywindow::CurrentState() const { return m_machine.CurrentState().value_or(vpsCenter); }

IBaseLogicVideoWindow& videoplaywindow::CurrentLogic() { return *m_logics.at(CurrentState()); }

widget* videoplaywindow::Picture() const { return m_picture; }

widget* videoplaywindow::LoadingIndicator() const { return m_loading_indicator; }

bool videoplaywindow::VideoFillsScreen() const { return m_logic && m_logic->IsFullScreenVideo(); }

void videoplaywindow::Fire(videoposevent event)
{
    // The transition's result is not checked, so listeners see every event, including one that
    // changed nothing.
    m_machine.Fire(event, [](auto) {}, [](auto) {});
    ValueEventArgs fired;
    fired.sender = this;
    fired.value = event;
    FireOwn(PositionEvent, fired);
}

// Walks the ordinary path rather than the shortcuts, so listeners see each step. For example, from
// vpsCenter2RightTop the events give vpsRightTop, then vpsRightTop2Center, then vpsCenter.
void videoplaywindow::BackToCenter()
{
    switch (CurrentState()) {
    case vpsCenter2RightTop:
        Fire(vpeRightTopReached);
        Fire(vpeToCenter);
        Fire(vpeCenterReached);
        break;
    case vpsRightTop:
        Fire(vpeToCenter);
        Fire(vpeCenterReached);
        break;
    case vpsRightTop2Center:
        Fire(vpeCenterReached);
        break;
    case vpsCenter:
        break;
    }
}

void videoplaywindow::AskPaging(bool show)
{
    if (m_logic) m_logic->ShowPagingControls(show);
}

// A ratio still easing lands at once when the window settles in a place;
// otherwise the shown ratio catches up with the video's.
void videoplaywindow::SettleRatio()
{
    // For example, centred and not loading while the ratio eases toward 1.78: both aspects jump to
    // 1.78. In every other case shown_aspect simply takes aspect.
    ratiochangeAnimation& ratio = CurrentLogic().Ratio();
    const videoposstatus state = CurrentState();
    if (ratio.IsRunning() && !m_loading && (state == vpsCenter || state == vpsRightTop)) {
        m_geometry.aspect = ratio.GetTarget();
        m_geometry.shown_aspect = ratio.GetTarget();
    } else if (m_geometry.shown_aspect != m_geometry.aspect) {
        m_geometry.shown_aspect = m_geometry.aspect;
    }
}

void videoplaywindow::MoveToRightTop()
{
    // The state change and StartMove happen under the render lock, so the compose thread cannot
    // step the new state's logic before its move has started.
    CMutexGuard hold(UIRenderMutex());
    Invalidate();
    SettleRatio();
    // From vpsRightTop2Center the first event lands on vpsCenter, which lets vpeToRightTop apply.
    // In vpsCenter2RightTop nothing fires, and the move below starts over.
    if (CurrentState() == vpsCenter) {
        Fire(vpeToRightTop);
    } else if (CurrentState() == vpsRightTop2Center) {
        Fire(vpeCenterReached);
        Fire(vpeToRightTop);
    }
    if (CurrentState() == vpsCenter2RightTop) {
        RequestUpdateParent();
        m_to_corner.StartMove();
    }
    AskPaging(true);
}

void videoplaywindow::MoveToCenter()
{
    // The window is shown before the visibility check, so a window that was hidden still starts
    // its glide.
    CMutexGuard hold(UIRenderMutex());
    Invalidate();
    Show(true);
    AskPaging(false);
    SettleRatio();
    if (CurrentState() == vpsCenter2RightTop) {
        Fire(vpeRightTopReached);
        Fire(vpeToCenter);
    } else if (CurrentState() == vpsRightTop) {
        Fire(vpeToCenter);
    }
    if (CurrentState() == vpsRightTop2Center && IsVisible()) {
        RequestUpdateParent();
        m_to_center.StartMove();
    }
}

void videoplaywindow::ResetPosition()
{
    // From vpsCenter the event leads nowhere, but it is still raised as PositionEvent. The parent
    // is not changed here.
    Show(false);
    Fire(vpeCenterReached);
}

void videoplaywindow::BeginLoadIn(float x, float y, float w, float h)
{
    m_loadin->Start({x, y, w, h});
    ShowLoading();
}

void videoplaywindow::StopLoadIn()
{
    // StopLoadIn always ends in ShowVideo, whether or not the load-in was running.
    if (m_loadin->IsRunning()) m_loadin->Finish();
    ShowVideo();
}

void videoplaywindow::ShowLoading()
{
    m_loading = true;
    if (m_loading_indicator) m_loading_indicator->Show(true);
    if (m_picture) m_picture->Show(false);
}

void videoplaywindow::ShowVideo()
{
    m_loading = false;
    m_video_shown = true;
    if (m_loading_indicator) m_loading_indicator->Show(false);
    if (m_picture) m_picture->Show(true);
}

// A failed play is said wherever the window stood: from the corner, a move
// or hidden it comes to the centre at once and shrinks there to the strip
// that holds the warning. Only centred did it say anything, so a play that
// failed beside the feeds left an empty frame in the corner. Its parent and
// depth change here, under the render lock the caller holds: left to
// command 21, a busy logic thread kept the strip at the corner's depth over
// the warning, where it took the click meant for OK.
void videoplaywindow::ResetView()
{
    // StopLoadIn shows the picture and marks the video as shown, so the lines after it must undo
    // both.
    StopLoadIn();
    m_loading = false;
    m_video_shown = false;
    if (m_loading_indicator) m_loading_indicator->Show(false);
    if (m_picture) m_picture->Show(false);
    if (CurrentState() != vpsCenter) {
        BackToCenter();
        UpdateParent();
    }
    Show(true);
    moveparams strip;
    // The strip's 600 by 40 target goes to the centred logic's warning animation. When that ends,
    // OnAnimationDone asks the controller for WarningPage.
    strip.target_width = 600;
    strip.target_height = 40;
    m_center.Warning().Start(strip);
}

void videoplaywindow::SetFitMode(int mode, bool apply)
{
    // Only a changed mode is applied, yet the mode is stored in every case. For example, mode 1 in
    // a 1280 by 720 parent that is not full screen gives FitVideo(1280, 670); any other mode gives
    // FitVideo(1280, 352).
    if (mode != m_fit_mode && apply && CurrentState() == vpsCenter && GetParent()) {
        const float width = GetParent()->GetWidth();
        const float height = GetParent()->GetHeight();
        if (mode == 1)
            m_center.FitVideo(width, VideoFillsScreen() ? height : height - 50);
        else
            m_center.FitVideo(width, 352);
        RequestUpdateParent();
    }
    m_fit_mode = mode;
}

void videoplaywindow::SetVideoSize(float width, float height)
{
    // This keeps a zero height out of the aspect division below.
    if (height <= 0) return;
    m_loading = false;
    if (uiVideoLayer* layer = uiVideoLayer::Instance()) layer->SetVideoSize(width, height);
    m_geometry.aspect = width / height;
    CurrentLogic().SetRatio(m_geometry.aspect);
    // Every logic gets the ratio, so a state entered later starts with it.
    for (auto& [state, logic] : m_logics) logic->SetRatio(m_geometry.aspect);
    // For example, 1920 by 1080 gives an aspect of about 1.778. In the two moving states the shown
    // aspect takes it at once. In the resting states it is left to the ratio animation and
    // SettleRatio.
    if (CurrentState() != vpsCenter && CurrentState() != vpsRightTop) m_geometry.shown_aspect = m_geometry.aspect;
}

void videoplaywindow::KeepAspect()
{
    // Centred, the height holds and the width follows; in the corner, the width holds and the
    // height follows. The moving states are left as they are.
    if (CurrentState() == vpsCenter)
        SetWidth(WidthForHeight(GetHeight(), m_geometry.shown_aspect));
    else if (CurrentState() == vpsRightTop)
        SetHeight(HeightForWidth(GetWidth(), m_geometry.shown_aspect));
}

void videoplaywindow::UpdateParent()
{
    uiMgr& manager = uiMgr::Instance();
    const videoposstatus state = CurrentState();
    // The resting states sit under the root and the moving ones under the overlay root. If the
    // manager has no such root, nothing changes and nothing is invalidated.
    widget* parent = state == vpsCenter || state == vpsRightTop ? manager.GetRoot() : manager.GetOverlayRoot();
    const int depth = state == vpsRightTop ? 700 : 3;
    if (!parent) return;
    if (GetParent() != parent) {
        if (GetParent()) GetParent()->RemoveChild(this);
        // The depth is set before AddChild, so the new parent takes the window at its new depth.
        SetZOrder(depth);
        parent->AddChild(this);
    } else {
        SetZOrder(depth);
    }
    Invalidate();
}

void videoplaywindow::RequestUpdateParent()
{
    // The command is posted, not run, so the parent changes only when the logic thread handles it.
    // With no controller nothing happens.
    if (m_logic) m_logic->PostLogicCommand(RefreshWidget);
}

void videoplaywindow::OnAnimationDone(int kind)
{
    switch (kind) {
    case ratiochangeAnimation::Kind:
        // The eased ratio leaves fractional positions; truncating them puts the picture's edges on
        // whole pixels, as HollowBackgrounds assumes. For example, 10.7 becomes 10.
        SetPos(std::trunc(GetX()), std::trunc(GetY()));
        break;
    case hidevideoAnimation::Kind:
        Invalidate();
        // A finished hide means the corner was reached, and a finished show means the centre was
        // reached; either way the parent is requested for the new state.
        Fire(vpeRightTopReached);
        RequestUpdateParent();
        break;
    case showvideoAnimation::Kind:
        Fire(vpeCenterReached);
        RequestUpdateParent();
        break;
    case warningAnimation::Kind:
        if (m_logic) m_logic->ShowWarningPage(WarningPage);
        break;
    default:
        break;
    }
}

void videoplaywindow::UpdateLayout()
{
    window::UpdateLayout();
    // The base layout runs first, and the current state's logic then places the window within it.
    CurrentLogic().OnLayout();
}

plat::ComPtr<IDirect3DTexture9> videoplaywindow::FrameTexture(fpoint& size)
{
    uiVideoLayer* layer = uiVideoLayer::Instance();
    if (!layer) {
        m_trace.Note("draws no picture: no video layer");
        return {};
    }
    // The layer fills size with the frame's dimensions, which DrawFrame uses as the source
    // rectangle.
    plat::ComPtr<IDirect3DTexture9> texture = layer->GetTexture(&size);
    if (!texture) m_trace.Note("draws no picture: the video layer gives no frame");
    return texture;
}

// The picture hides the middle of the frame's backgrounds when it is drawn
// opaque (a format without alpha, the window unfaded) over all of it: the
// middle is then not drawn only to be covered.
void videoplaywindow::HollowBackgrounds(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    // Opaque requires full window alpha and a level-0 format without alpha. If GetLevelDesc fails,
    // the frames stay whole.
    const bool opaque = texture && GetAlpha() >= 255 && SUCCEEDED(texture->GetLevelDesc(0, &desc)) &&
                        desc.Format == D3DFMT_X8R8G8B8;
    const frect picture{m_picture->GetX(), m_picture->GetY(), m_picture->GetX() + m_picture->GetWidth(),
                        m_picture->GetY() + m_picture->GetHeight()};
    for (wimage* image : {m_highlight, m_normal}) {
        if (!image) continue;
        const std::optional<frect> middle = image->Middle();
        // A pixel to spare: the picture's edges fall on whole pixels.
        image->SetHollow(opaque && middle && picture.x + 1 <= middle->x && picture.y + 1 <= middle->y &&
                         middle->width <= picture.width - 1 && middle->height <= picture.height - 1);
    }
}

void videoplaywindow::DrawFrame(const plat::ComPtr<IDirect3DTexture9>& texture, fpoint size)
{
    // The texture wrapper and the picture are created on the first draw and reused on later ones.
    if (!m_frame_texture) m_frame_texture = std::make_unique<RenderEngine::texture>(nullptr, 0, "videoframe");
    m_frame_texture->Attach(texture.get(), size.x, size.y);
    if (!m_frame) m_frame = std::make_unique<RenderEngine::d3dpic>(m_frame_texture.get(), 0, 0, 0, 0);
    m_frame->SetSourceRect(0, 0, size.x, size.y);
    m_frame->SetSize(size.x, size.y);
    m_frame->m_filter = linear_filter;
    const fpoint at = DrawPositionOf(*m_picture);
    RenderEngine::DrawPicture(m_frame.get(), at.x, at.y, m_picture->GetWidth(), m_picture->GetHeight(),
                              GetAlpha() / 255.0f);
    m_trace.Note("draws the picture");
    // The frame holds no reference between draws: the source may replace it.
    m_frame_texture->Attach(nullptr, 0, 0);
}

void videoplaywindow::Draw()
{
    // The logic steps before anything is read, so this draw uses positions after the step. The
    // load-in steps only while centred.
    CurrentLogic().Update();
    if (CurrentState() == vpsCenter && m_loadin->IsRunning()) m_loadin->Step();
    const bool picture_shown = m_picture && m_picture->IsVisible();
    fpoint size{0, 0};
    // The frame is fetched before window::Draw, so the frames can be hollowed before they are
    // drawn.
    const plat::ComPtr<IDirect3DTexture9> texture = picture_shown ? FrameTexture(size) : nullptr;
    if (m_picture) HollowBackgrounds(texture.get());
    window::Draw();
    if (!picture_shown)
        m_trace.Note("draws no picture: its place is hidden (loading, or no clip)");
    else if (texture)
        DrawFrame(texture, size);
    // The indicator is drawn last, above the frames and the picture.
    if (m_loading_indicator && m_loading_indicator->IsVisible()) m_loading_indicator->Draw();
}

}
