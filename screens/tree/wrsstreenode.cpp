/*
 * Builds and runs one row of the channel tree: an optional icon, a text label and a hidden
 * prefetch status, with the node's children stacked below the row and clipped to the height it has
 * unfolded. Three animations drive a node: the fold grows or shrinks it, the highlight move glides
 * the bar toward m_pendingChild, and the self move shrinks a child being removed. A press goes
 * through OnMouseDown to ToggleFolder or SelectThis, and PassSelection climbs the parents so each
 * ancestor's highlight reaches the path first. m_animationsOff stops a node's fold and highlight
 * in Draw and refuses presses on it and below it; finished highlight moves and folds clear it and
 * report clicks, focus changes and removals.
 */
#include "screens/tree/wrsstreenode.h"

#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wstatus.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/resmgr/resMgr.h"
#include "toolkit/widgets/MouseEventArgs.h"

#include <algorithm>
#include <cmath>

namespace UI {
namespace {

// Horizontal shift per depth level: a folder at depth 1 starts 5 pixels in, a channel at depth 2
// starts 10 in.
constexpr float DepthOffset = 5;
constexpr float IconColumn = 22;
// The label starts this far past the depth shift: 5 + 27 = 32 for a folder.
constexpr float TextOffset = 27;
// Floor for the label width; wider texts keep their measured width.
constexpr float MinTextWidth = 120;
// Side of the square prefetch status.
constexpr float StatusSize = 16;

// Bounds-checked lookup: null for an index past the end, which lets callers ask for a neighbour
// that may not exist.
wrsstreenode* node_at(const std::vector<wtreenode*>& nodes, std::size_t index)
{
    return index < nodes.size() ? static_cast<wrsstreenode*>(nodes[index]) : nullptr;
}

}  // namespace

wrsstreenode::wrsstreenode(std::string name) : wtreenode(std::move(name))
{
    // Children below the row are shown only as far as the node has unfolded.
    SetClipToBounds(true);
}

// Counts the parents above: the root is depth 0, a folder 1, a channel 2.
int wrsstreenode::GetDepth() const
{
    int depth = 0;
    for (const wrsstreenode* up = m_parentNode; up; up = up->m_parentNode) ++depth;
    return depth;
}

// The root stays open and selected so it can always pass the highlight to a top-level node, and
// lets hits through to its children.
void wrsstreenode::MakeRoot(float child_top)
{
    SetChildTop(child_top);
    SetCollapsedFlag(false);
    SetSelectedFlag(true);
    SetMouseTransparent(true);
}

wrsstreenode* wrsstreenode::AddChildNode(const WCHAR* text, int64_t id, const std::string& icon)
{
    // m_parentNode is set before GetDepth below, so the child's depth counts this node: a child of
    // the root gets d = 5.
    auto* child = new wrsstreenode(WideToAnsi(text ? text : u""));
    child->m_parentNode = this;
    const float d = static_cast<float>(child->GetDepth()) * DepthOffset;
    const float row = GetNodeHeight();
    child->SetSize(GetWidth(), row);
    AddNode(child);
    child->Show(true);
    if (!icon.empty()) {
        wimage* image = child->AddImage("node_icon", icon, 0, 0, 0, 0);
        // Centers the icon in the 22-pixel column, dropping half pixels, then shifts it by the
        // depth.
        image->SetPos(std::trunc((IconColumn - image->GetWidth()) / 2) + d, std::trunc((row - image->GetHeight()) / 2));
    }
    child->m_text = text ? text : u"";
    auto* label = new wtext("node-text");
    label->SetFont("font_a12b");
    label->SetColor({255, 255, 255});
    label->SetMouseTransparent(true);
    child->AddChild(label);
    label->SetText(child->m_text.c_str());
    // The label is as wide as its text, but at least 120 pixels.
    label->SetWidth(std::max(MinTextWidth, label->GetTextSize().x));
    label->SetPos(d + TextOffset, std::trunc((row - label->GetHeight()) / 2));
    child->m_text_widget = label;
    child->SetEditWidget(label);
    child->m_id = id;
    child->MakePrefetchStatus(d);
    // This node hears its child's focus changes, which a closing child fires when it hands the
    // highlight on.
    child->GetEvent("trssreenode_focuschange", true)->Subscribe(&wrsstreenode::OnChildFocusChange, this);
    // An opening node grows on to its new full height; a shown one takes the child at once.
    if (m_folderMove.IsRunning() && m_folderMove.GetDirection() == foldermoveAnimation::Opening)
        m_folderMove.Retarget();
    else
        UpdateBounds();
    // Tells the child's own listeners that sizes changed, then lays the child out.
    ValueEventArgs changed;
    changed.sender = child;
    child->FireEvent("treenode_sizechange", changed);
    child->UpdateLayout();
    return child;
}

void wrsstreenode::MakePrefetchStatus(float offset)
{
    m_prefetch = new wstatus("rsstree-prefetch-wstatus");
    // Each state its own picture: one for both hid whether the channel is fetched ahead.
    m_prefetch->AddState(0, "icon_prefetchoff");
    m_prefetch->AddState(1, "icon_prefetchon");
    m_prefetch->SetHighlightPicture("icon_prefetchoff");
    m_prefetch->SetSize(StatusSize, StatusSize);
    // With 16-pixel sides: x = offset - 1 and, for a 24-pixel row, y = 4.
    m_prefetch->SetPos(offset + (14 - StatusSize) / 2, (GetNodeHeight() - StatusSize) / 2);
    AddChild(m_prefetch);
    // Kept above the icon and label, and hidden until SetPrefetchStatus gives it a state.
    m_prefetch->SetZOrder(1000);
    m_prefetch->Show(false);
    m_prefetch->GetEvent("button_clicked", true)->Subscribe(&wrsstreenode::OnPrefetchClicked, this);
}

bool wrsstreenode::OnPrefetchClicked(EventArgs& e)
{
    // Only this node's own status may report, so a press on another node's icon is left to that
    // node.
    if (e.sender != m_prefetch) return false;
    ValueEventArgs prefetch;
    prefetch.sender = this;
    prefetch.value = static_cast<intptr_t>(m_id);
    FireEvent("rsstree_prefetch", prefetch);
    return true;
}

void wrsstreenode::SetPrefetchStatus(int state)
{
    // Writes the state straight into the status, then shows it and redraws.
    m_prefetch->m_state = state;
    m_prefetch->Show(true);
    Invalidate();
}

bool wrsstreenode::RemoveChildNode(int64_t id)
{
    const auto& nodes = GetNodes();
    const auto found = std::find_if(nodes.begin(), nodes.end(),
                                    [id](const wtreenode* n) { return static_cast<const wrsstreenode*>(n)->m_id == id; });
    // No child with that id: nothing starts and false is returned.
    if (found == nodes.end()) return false;
    auto* child = static_cast<wrsstreenode*>(*found);
    const auto index = static_cast<std::size_t>(found - nodes.begin());
    child->SetWaiting(false);
    // The child only starts shrinking here; it is detached later, by StepChildren, once its
    // removal fold has set m_removed.
    child->m_selfMove.Remove();
    // The highlight goes to the child before the removed one, or to the next when the first goes:
    // removing a2 of a1, a2, a3 aims it at a1.
    wrsstreenode* neighbour = index > 0 ? node_at(nodes, index - 1) : node_at(nodes, index + 1);
    m_pendingChild = neighbour;
    if (neighbour) {
        StartHighlightMove();
    } else {
        // The last child goes: nothing is left to mark.
        GetBar()->Show(false);
        m_selectedChild = nullptr;
    }
    // Unfreezes this node so Draw steps the highlight move that was just started.
    m_animationsOff = false;
    return true;
}

void wrsstreenode::DetachRemoved(wrsstreenode* child)
{
    const auto& nodes = GetNodes();
    // The removed child's index is taken before detaching, so the press below reaches the child
    // that now holds that place.
    const auto at = static_cast<std::size_t>(std::find(nodes.begin(), nodes.end(), child) - nodes.begin());
    RemoveChild(child);
    delete child;
    // Clears every pointer to the deleted child so no later step reads it.
    for (wrsstreenode** kept : {&m_selectedChild, &m_pendingChild})
        if (*kept == child) *kept = nullptr;
    const auto& left = GetNodes();
    // The child now at the removed index, else the last child, else none: after a2 leaves a1, a2,
    // a3, index 1 is a3.
    wrsstreenode* next = at < left.size() ? node_at(left, at) : (left.empty() ? nullptr : node_at(left, left.size() - 1));
    if (next) {
        MouseEventArgs press;
        next->OnMouseDown(press);
    }
    ValueEventArgs changed;
    changed.sender = this;
    // Parents learn this node shrank so they can restack their rows.
    FireEvent("treenode_sizechange", changed);
}

wrsstreenode* wrsstreenode::FindChild(const char* text, const int64_t* id) const
{
    for (wtreenode* n : GetNodes()) {
        auto* node = static_cast<wrsstreenode*>(n);
        // Either key may match, text against the node's name and id against all 64 bits; null keys
        // are skipped and the first match in child order wins.
        if ((text && node->GetName() == text) || (id && node->m_id == *id)) return node;
    }
    return nullptr;
}

void wrsstreenode::SetText(const WCHAR* text, const std::string& name)
{
    m_text = text ? text : u"";
    if (m_text_widget) {
        // The width goes to 0 before the new text, then is set from the measured text with the
        // 120-pixel floor.
        m_text_widget->SetWidth(0);
        m_text_widget->SetText(m_text.c_str());
        m_text_widget->SetWidth(std::max(MinTextWidth, m_text_widget->GetTextSize().x));
    }
    // The name changes with the text, so FindChild by name finds the node under its new text.
    SetName(name);
    Invalidate();
}

bool wrsstreenode::CountsAsClosing() const
{
    // Folded, or running a closing fold.
    return IsCollapsed() || (m_folderMove.IsRunning() && m_folderMove.GetDirection() == foldermoveAnimation::Closing);
}

bool wrsstreenode::CountsAsOpening() const
{
    // Unfolded, or running an opening fold.
    return !IsCollapsed() || (m_folderMove.IsRunning() && m_folderMove.GetDirection() == foldermoveAnimation::Opening);
}

// A node hands the highlight down only while it is selected itself and shown open or opening.
bool wrsstreenode::CanPassHighlight() const { return IsSelected() && CountsAsOpening(); }

int wrsstreenode::IndexOfChild(const wrsstreenode* node) const
{
    const auto& nodes = GetNodes();
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    // -1 when the node is not a child here.
    return found == nodes.end() ? -1 : static_cast<int>(found - nodes.begin());
}

void wrsstreenode::SetSelected(bool selected)
{
    SetSelectedFlag(selected);
    // A deselected node hides its bar at once.
    if (!selected) GetBar()->Show(false);
}

void wrsstreenode::SelectNode(const wtreenode* node)
{
    // Clearing a node's own child selection keeps the node itself selected in its parent.
    if (node == nullptr && m_parentNode) m_parentNode->wtreenode::SelectNode(this);
    wtreenode::SelectNode(node);
}

void wrsstreenode::SetCollapsed(bool collapsed)
{
    SetCollapsedFlag(collapsed);
    if (collapsed) UpdateBounds(GetNodeHeight());
    else UpdateBounds();
}

void wrsstreenode::OnMouseDown(MouseEventArgs& e)
{
    BeginEdit(false);
    e.handled = 1;
    // The root takes no presses.
    if (m_parentNode == nullptr) return;
    // A highlight transfer still runs on the way up: the click waits for nothing.
    for (const wrsstreenode* up = this; up; up = up->m_parentNode)
        if (up->m_animationsOff) return;
    // A press on the node already selected under a parent that passes the highlight folds or
    // unfolds it; any other press selects it and reports when its fold ends.
    if (m_parentNode->CanPassHighlight() && IsSelected())
        ToggleFolder();
    else
        SelectThis(foldermoveAnimation::ActionClick);
    Invalidate();
}

void wrsstreenode::OnDoubleClick(MouseEventArgs& e)
{
    // The press before it already folds the node: a double click only starts a rename.
    BeginEdit(true);
    e.handled = 1;
    ValueEventArgs clicked;
    clicked.sender = this;
    clicked.value = static_cast<intptr_t>(m_id);
    FireEvent("treenode_dbclicked", clicked);
}

void wrsstreenode::ToggleFolder()
{
    m_animationsOff = false;
    // Opens when folded or closing, otherwise closes; either way the fold reports the click when
    // it ends.
    if (CountsAsClosing())
        m_folderMove.Open(foldermoveAnimation::ActionClick);
    else
        m_folderMove.Close(foldermoveAnimation::ActionClick);
    m_pendingChild = nullptr;
    m_selectedChild = nullptr;
    SelectNode(nullptr);
    // With no pending child the highlight target is 0, so the bar glides back to the top.
    if (!GetNodes().empty()) StartHighlightMove();
}

void wrsstreenode::SelectThis(int fold_action)
{
    // Frozen until the highlight reaches this node: its fold waits and presses on it or below are
    // refused meanwhile.
    m_animationsOff = true;
    m_folderMove.Open(fold_action);
    if (!GetNodes().empty()) StartHighlightMove();
    // The parent decides how the highlight reaches this node.
    m_parentNode->PassSelection(this);
}

void wrsstreenode::PassSelection(wrsstreenode* child)
{
    // The highlight can come down directly only if both this node and its parent pass it.
    const bool parent_passes = m_parentNode == nullptr || m_parentNode->CanPassHighlight();
    m_pendingChild = child;
    if (!parent_passes || !CanPassHighlight()) {
        // This node is not selected yet: its parent's highlight comes first.
        StartHighlightMove();
        if (m_parentNode) {
            m_animationsOff = true;
            // Climbs until an ancestor can pass; each node on the way is frozen until its own
            // highlight lets go.
            m_parentNode->PassSelection(this);
        }
    } else if (wrsstreenode* open = m_selectedChild;
               open && open != child && open->CountsAsOpening() && !open->GetNodes().empty()) {
        // An open sibling folder closes first; its close moves the highlight.
        m_animationsOff = true;
        child->m_animationsOff = true;
        if (m_parentNode) m_parentNode->m_animationsOff = true;
        // The sibling learns where the highlight is headed, so its finished close hands it on
        // through trssreenode_focuschange and OnChildFocusChange.
        open->m_folderMove.SetFocusIndex(IndexOfChild(child));
        open->m_animationsOff = false;
        open->m_folderMove.Close(foldermoveAnimation::ActionFocus);
    } else {
        m_animationsOff = false;
        StartHighlightMove();
    }
    // A folded child also opens for the highlight, but frozen: FinishHighlightMove unfreezes it
    // once the bar reaches it.
    if (child->CountsAsClosing()) {
        child->m_animationsOff = true;
        child->m_folderMove.Open(foldermoveAnimation::ActionFocus);
    }
}

bool wrsstreenode::OnChildFocusChange(EventArgs&)
{
    // Returns false so other listeners still hear the event.
    StartHighlightMove();
    return false;
}

bool wrsstreenode::OnNodeClicked(EventArgs& e)
{
    ValueEventArgs clicked;
    clicked.sender = e.sender;
    clicked.value = static_cast<ValueEventArgs&>(e).value;
    // The child's own report reached the global listeners (the controller): once a click.
    FireOwn("treenode_clicked", clicked);
    return false;
}

void wrsstreenode::ClickFromCode()
{
    // Unfreezes the whole chain first, so the press below is never refused.
    for (wrsstreenode* up = this; up; up = up->m_parentNode) up->m_animationsOff = false;
    MouseEventArgs none;
    OnMouseDown(none);
}

bool wrsstreenode::IsChosen() const
{
    // A node with a selected or pending child is not chosen itself: a folder whose channel is
    // chosen is not.
    if (m_selectedChild || m_pendingChild) return false;
    for (const wrsstreenode* node = this; node->m_parentNode; node = node->m_parentNode) {
        const wrsstreenode* parent = node->m_parentNode;
        const bool on_its_way = parent->m_pendingChild == node;
        // Each level must either be on its way to selection or already selected under a parent
        // that passes the highlight and waits for nothing else.
        const bool kept = node->IsSelected() && !parent->m_pendingChild && parent->CanPassHighlight();
        if (!on_its_way && !kept) return false;
    }
    return true;
}

bool wrsstreenode::AwaitsClickReport() const
{
    // True while this node's fold, or any fold below it, still carries a click report.
    const int action = m_folderMove.GetAction();
    if (m_folderMove.IsRunning() &&
        (action == foldermoveAnimation::ActionClick || action == foldermoveAnimation::ActionFocusOrClick))
        return true;
    for (const wtreenode* child : GetNodes())
        if (static_cast<const wrsstreenode*>(child)->AwaitsClickReport()) return true;
    return false;
}

void wrsstreenode::SelectFromCode()
{
    // The root, or a node already chosen or on its way, is left as it is.
    if (!m_parentNode || IsChosen())
        return;
    for (wrsstreenode* up = this; up; up = up->m_parentNode) up->m_animationsOff = false;
    // A click's fold still under way keeps its report.
    SelectThis(m_folderMove.IsRunning() ? m_folderMove.GetAction() : foldermoveAnimation::ActionNone);
    Invalidate();
}

void wrsstreenode::StartHighlightMove()
{
    // A running move is restarted from its new state, so it glides from where it is toward the
    // current target.
    if (m_highlightMove.IsRunning()) m_highlightMove.SetState(KeyframeNew);
    m_highlightMove.Start();
}

// The pending child's row; with none, the top.
float wrsstreenode::GetHighlightTarget() const { return m_pendingChild ? m_pendingChild->GetY() : 0; }

void wrsstreenode::FinishHighlightMove()
{
    if (m_pendingChild) {
        m_pendingChild->m_animationsOff = false;
        // Selects the pending child and clears its own child selection, unfreezing it so its fold
        // can run.
        wtreenode::SelectNode(m_pendingChild);
        m_pendingChild->SelectNode(nullptr);
    } else {
        wtreenode::SelectNode(nullptr);
    }
    m_selectedChild = m_pendingChild;
    m_pendingChild = nullptr;
    OnHighlightMoved();
}

void wrsstreenode::OnHighlightMoved()
{
    // Unfreezes this node and the newly selected child, so their folds and presses resume.
    m_animationsOff = false;
    if (m_pendingChild && m_selectedChild)
        StartHighlightMove();
    else if (m_selectedChild)
        m_selectedChild->m_animationsOff = false;
}

void wrsstreenode::OnFoldFinished(foldermoveAnimation& fold)
{
    const int direction = fold.GetDirection();
    if (direction == foldermoveAnimation::Closing) {
        // A finished close forgets every chosen child and hides all bars, so a reopened node shows
        // no choice until a press.
        SetCollapsedFlag(true);
        for (wrsstreenode* marked : {m_selectedChild, m_pendingChild})
            if (marked) marked->GetBar()->Show(false);
        // Opened again, the node shows no chosen child until one is clicked.
        GetBar()->Show(false);
        m_selectedChild = m_pendingChild = nullptr;
        wtreenode::SelectNode(nullptr);
    } else if (direction == foldermoveAnimation::Opening) {
        SetCollapsedFlag(false);
    }
    // Sizes the node to the fold's end value and tells listeners of the new size.
    UpdateBounds(fold.GetValue());
    ValueEventArgs changed;
    changed.sender = this;
    FireEvent("treenode_sizechange", changed);
    const int action = fold.GetAction();
    if (action == foldermoveAnimation::ActionRemove) {
        m_removed = true;
        // A removed node reports nothing; its parent's StepChildren detaches it.
        return;
    }
    const bool focus = (action == foldermoveAnimation::ActionFocus || action == foldermoveAnimation::ActionFocusOrClick) &&
                       direction == foldermoveAnimation::Closing && fold.GetFocusIndex() >= 0;
    ValueEventArgs args;
    args.sender = this;
    if (focus) {
        GetBar()->Show(false);
        // The parent, frozen while this node closed, resumes and starts its highlight move when
        // the focus change arrives.
        if (m_parentNode) m_parentNode->m_animationsOff = false;
        args.value = fold.GetFocusIndex();
        fold.SetFocusIndex(-1);
        FireEvent("trssreenode_focuschange", args);
    } else if (action == foldermoveAnimation::ActionClick || action == foldermoveAnimation::ActionFocusOrClick) {
        args.value = static_cast<intptr_t>(m_id);
        // A fold carrying a click reports the node's id when it ends.
        FireEvent("treenode_clicked", args);
    }
}

float wrsstreenode::StackHeight(bool place)
{
    float total = 0;
    for (wtreenode* n : GetNodes()) {
        auto* node = static_cast<wrsstreenode*>(n);
        // Places each child right after the previous one, from the child top.
        if (place) node->SetPos(0, total + GetChildTop());
        // Each child adds its row plus what it shows below it: three folded channels give 3 * 24 =
        // 72.
        total += GetNodeHeight() + node->ContentHeight();
    }
    return total;
}

float wrsstreenode::ContentHeight()
{
    // A removal shrinks the node by its self move, so that value rules while it runs.
    if (m_selfMove.IsRunning()) return m_selfMove.GetValue() - GetNodeHeight();
    if (m_folderMove.IsRunning()) {
        // Children are placed even mid-fold, so the clip reveals them at their final rows.
        StackHeight(true);
        return m_folderMove.GetValue() - GetNodeHeight();
    }
    // Folded children still stand below the row, where the fold hides them.
    const float stacked = StackHeight(true);
    return IsCollapsed() ? 0 : stacked;
}

float wrsstreenode::GetExtent() { return ContentHeight(); }

float wrsstreenode::GetFullHeight()
{
    float total = GetNodeHeight();
    // Counts every child's row and content even while this node is folded, so it gives the open
    // height: 24 + 3 * 24 = 96 for f1.
    for (wtreenode* n : GetNodes()) total += GetNodeHeight() + static_cast<wrsstreenode*>(n)->ContentHeight();
    return total;
}

float wrsstreenode::GetShownHeight() { return ContentHeight() + GetNodeHeight(); }

void wrsstreenode::UpdateBounds(float height)
{
    const float width = m_parentNode ? m_parentNode->GetWidth() : GetWidth();
    // A node left without children shrinks to its row.
    if (height < 0) height = GetNodes().empty() && !m_selfMove.IsRunning() ? GetNodeHeight() : GetShownHeight();
    SetSize(width, height);
}

void wrsstreenode::StepChildren()
{
    std::vector<wrsstreenode*> gone;
    for (wtreenode* n : GetNodes()) {
        auto* node = static_cast<wrsstreenode*>(n);
        if (node->m_selfMove.IsRunning())
            node->m_selfMove.Step(FrameInterval);
        else if (!node->m_removed)
            node->UpdateBounds(node->IsCollapsed() ? GetNodeHeight() : -1);
        if (node->m_removed) gone.push_back(node);
    }
    // Removed children are detached after the loop, since detaching changes the list being walked.
    for (wrsstreenode* node : gone) DetachRemoved(node);
}

void wrsstreenode::MarkHover(const widget* tried)
{
    for (wtreenode* n : GetNodes())
        if (wstatus* status = static_cast<wrsstreenode*>(n)->m_prefetch) status->SetHighlighted(n == tried);
}

widget* wrsstreenode::ChildAt(float x, float y)
{
    // Hits are taken in this node's coordinates.
    const float px = x - GetX();
    const float py = y - GetY();
    const std::vector<widget*> children = ChildrenInZOrder();
    // The topmost child first, so overlapping rows resolve to what is drawn on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        widget* child = *it;
        if (!child->IsVisible()) continue;
        widget* hit = child->ChildAt(px, py);
        // A folded node's own row can be hit, nothing it folded away.
        if (auto* node = dynamic_cast<wrsstreenode*>(child);
            hit && node && node->IsCollapsed() && (hit->GetParent() != node || dynamic_cast<wrsstreenode*>(hit)))
            hit = nullptr;
        if (hit == nullptr && !child->IsMouseTransparent() && child->HitTest(px, py)) hit = child;
        if (hit) {
            MarkHover(child);
            return hit;
        }
    }
    MarkHover(nullptr);
    return nullptr;
}

void wrsstreenode::Draw()
{
    // Children advance first, so removals and sizes are current before this node's own fold and
    // highlight step.
    StepChildren();
    // A frozen node keeps its fold and highlight where they are.
    if (!m_animationsOff) {
        if (m_folderMove.IsRunning()) m_folderMove.Step(FrameInterval);
        if (m_highlightMove.IsRunning()) m_highlightMove.Step(FrameInterval);
    }
    window::Draw();
}

}
