/*
 * A node of a tree view: a row with a highlight that holds child nodes, stacks them one under
 * another and passes their clicks up. Each child added through AddNode is kept in m_nodes under
 * the widget mutex and subscribed to, so its click, double click and size reports reach this node,
 * which selects the clicked child and fires its own events. Only one node at a time is renamed;
 * BeginEdit ends any other node's rename, firing its text change, before starting one. LayoutNodes
 * places the direct children, and GetExtent places deeper ones and returns the height they take.
 */
#include "toolkit/controls/wtreenode.h"

#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/MouseEventArgs.h"

#include <algorithm>
#include <cmath>

namespace UI {
namespace {

// How far GetExtent sets grandchildren in from the left; the direct children that LayoutNodes
// places stand at x 0.
constexpr float Indent = 5;

// Renames happen on the UI thread only.
wtreenode*& edited_node()
{
    // The node whose rename is under way, shared by every tree and cleared by that node's
    // destructor.
    static wtreenode* node = nullptr;
    return node;
}

}  // namespace

wtreenode::wtreenode(std::string name) : window(std::move(name)), m_highlight(new wimage("wimage_rssitemhighlight"))
{
    SetClipHitsToParent(false);
    m_highlight->SetPicture("rsstreenodehighlight", {8, 8, 8, 8});
    m_highlight->SetPos(5, 0);
    AddChild(m_highlight);
    m_highlight->SetSizeRule(3, 1, 10, m_node_height);
    m_highlight->Show(false);
}

wtreenode::~wtreenode()
{
    if (edited_node() == this)
        edited_node() = nullptr;
    // A parent being destroyed is no node any more here, and needs no telling.
    if (auto* parent = dynamic_cast<wtreenode*>(GetParent())) {
        // m_nodes changes only under the widget mutex, as it does in AddNode, RemoveChild and
        // ClearNodes.
        CMutexGuard hold(WidgetMutex());
        std::erase(parent->m_nodes, this);
    }
}

void wtreenode::RemoveChild(widget* child)
{
    {
        CMutexGuard hold(WidgetMutex());
        std::erase(m_nodes, child);
    }
    window::RemoveChild(child);
}

wtreenode* wtreenode::GetEditedNode() { return edited_node(); }

void wtreenode::AddNode(wtreenode* child)
{
    {
        CMutexGuard hold(WidgetMutex());
        m_nodes.push_back(child);
    }
    AddChild(child);
    // A node added to a collapsed parent starts hidden.
    child->Show(!m_collapsed);
    child->GetEvent("treenode_clicked", true)->Subscribe(&wtreenode::OnNodeClicked, this);
    child->GetEvent("treenode_dbclicked", true)->Subscribe(&wtreenode::OnNodeDoubleClicked, this);
    child->GetEvent("treenode_sizechange", true)->Subscribe(&wtreenode::OnSizeChange, this);
}

void wtreenode::ClearNodes()
{
    std::vector<wtreenode*> nodes;
    {
        CMutexGuard hold(WidgetMutex());
        // The nodes are taken out under the lock, so the deletions run without holding it.
        nodes.swap(m_nodes);
    }
    for (wtreenode* node : nodes) {
        RemoveChild(node);
        delete node;
    }
}

void wtreenode::SetCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    for (wtreenode* node : m_nodes) node->Show(!collapsed);
}

void wtreenode::LayoutNodes()
{
    float y = m_child_top;
    for (wtreenode* node : m_nodes) {
        node->SetPos(0, y);
        node->SetSize(GetWidth(), m_node_height);
        // Each child takes its own row plus the height its open children take, cut to whole
        // pixels. With m_node_height 20 and extents 0 and 40.5, the children stand at m_child_top,
        // then +20, then +80.
        y += std::trunc(m_node_height + node->GetExtent());
    }
}

float wtreenode::GetExtent()
{
    // A collapsed node's children take no height, and their positions are left as they were.
    if (m_collapsed)
        return 0;
    float y = 0;
    for (wtreenode* node : m_nodes) {
        node->SetPos(Indent, m_child_top + y);
        y += std::trunc(m_node_height + node->GetExtent());
    }
    return y;
}

void wtreenode::SetSelected(bool selected)
{
    m_highlight->Show(selected);
    m_selected = selected;
}

void wtreenode::SelectNode(const wtreenode* node)
{
    for (wtreenode* child : m_nodes) child->SetSelected(child == node);
}

void wtreenode::Fire(const char* name)
{
    ValueEventArgs args;
    args.sender = this;
    args.value = m_value;
    FireEvent(name, args);
}

bool wtreenode::OnNodeClicked(EventArgs& e)
{
    // Only the clicked child stays highlighted.
    for (wtreenode* child : m_nodes) child->SetSelected(child == e.sender);
    ValueEventArgs args;
    args.sender = e.sender;
    args.value = m_value;
    // The child's own report reached the global listeners; the relay is for this node's.
    FireOwn("treenode_clicked", args);
    return false;
}

bool wtreenode::OnNodeDoubleClicked(EventArgs& e)
{
    ValueEventArgs args;
    args.sender = e.sender;
    // Unlike the click relay, which carries this node's value, this relay passes on the child's
    // value.
    args.value = static_cast<ValueEventArgs&>(e).value;
    FireOwn("treenode_dbclicked", args);
    Invalidate();
    return false;
}

bool wtreenode::OnSizeChange(EventArgs&)
{
    Fire("treenode_sizechange");
    return false;
}

void wtreenode::BeginEdit(bool start)
{
    wtreenode*& edited = edited_node();
    if (edited && edited != this && edited->m_edit) {
        wtreenode* ended = edited;
        // The pointer is cleared before the event fires, so a handler that calls BeginEdit finds
        // no rename in progress.
        edited = nullptr;
        ended->m_edit->SetEditable(false);
        ended->Fire("treenode_textchange");
    }
    // A node that is not editable only ends the other node's rename.
    if (start && m_editable) {
        edited = this;
        if (m_edit)
            m_edit->SetEditable(true);
    }
}

void wtreenode::OnMouseDown(MouseEventArgs& e)
{
    // A click ends a rename on any other node.
    BeginEdit(false);
    e.handled = 1;
    Fire("treenode_clicked");
    Invalidate();
}

void wtreenode::OnDoubleClick(MouseEventArgs& e)
{
    BeginEdit(true);
    e.handled = 1;
    SetCollapsed(!m_collapsed);
    Fire("treenode_dbclicked");
}

}
