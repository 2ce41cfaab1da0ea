/*
 * Drives the channel tree through presses, selections from code, removals, prefetch icons and hit
 * tests, then checks where selections, folds, the highlight bar and click reports end up. Each
 * case builds a fresh TreeScene, presses nodes by calling OnMouseDown directly, and draws until no
 * fold, highlight move or self move is still running, so most results are read from a settled
 * tree. The expected numbers assume a 24-pixel row and a child top of 5: an open f1 is 24 * 4 = 96
 * high and pushes f2 down to y 101. Click reports are counted on the tree's treenode_clicked event
 * and, in one test, on the global event set.
 */
#include "screens/tree/wrsstree.h"

#include "toolkit/controls/tests/ControlRig.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wstatus.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/widgets/EventSet.h"
#include "toolkit/widgets/MouseEventArgs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using UI::wrsstreenode;

// A tree of folders f1 (a1, a2, a3), f2 (b1, b2) and f3 (c1), all closed,
// drawn on a fixed 33 ms clock: every draw steps every animation once.
struct TreeScene {
    test::ControlScene scene;
    UI::window holder{"window-rsstree"};
    UI::wrsstree* tree{new UI::wrsstree("wtree-rss")};
    wrsstreenode *f1, *f2, *f3, *a1, *a2, *a3, *b1, *b2, *c1;
    test::EventCounter clicked;

    TreeScene()
    {
        holder.SetSize(175, 500);
        holder.AddChild(tree);
        tree->SetSize(165, 500);
        // Folders have ids 1 to 3 and channels 11 to 13, 21, 22 and 31, so a report's value alone
        // tells which node was clicked.
        f1 = tree->AddChildNode(u"My Favorites", 1, "icon_MyFavorite");
        f2 = tree->AddChildNode(u"My Subscriptions", 2, "icon_mychannel");
        f3 = tree->AddChildNode(u"Search Result", 3, "icon_search");
        a1 = f1->AddChildNode(u"Top Rated", 11, "");
        a2 = f1->AddChildNode(u"Most Viewed", 12, "");
        a3 = f1->AddChildNode(u"Recently Featured", 13, "");
        b1 = f2->AddChildNode(u"Cooking", 21, "");
        b2 = f2->AddChildNode(u"Travel", 22, "");
        c1 = f3->AddChildNode(u"cats", 31, "");
        // Places every row before the first press, so positions are right even before any draw.
        tree->LayoutNodes();
        // Counts the tree's treenode_clicked reports; the cases read fired and last_value from it.
        clicked.Listen(*tree, "treenode_clicked");
    }
    // Presses a node as a mouse press would, with default args. No draw happens here, so a press
    // only starts animations and sets flags.
    static void click(wrsstreenode* node)
    {
        UI::MouseEventArgs press;
        node->OnMouseDown(press);
    }
    // True while anything at or under node still moves or waits: its fold, highlight and self
    // moves, its waiting flag, then each child recursively. The const_cast is there because the
    // animation getters are non-const.
    bool busy(const wrsstreenode* node) const
    {
        auto* n = const_cast<wrsstreenode*>(node);
        if (n->GetFolderMove().IsRunning() || n->GetHighlightMove().IsRunning() || n->GetSelfMove().IsRunning() ||
            n->IsWaiting())
            return true;
        for (UI::wtreenode* child : n->GetNodes())
            if (busy(static_cast<wrsstreenode*>(child))) return true;
        return false;
    }
    // Draws until nothing moves; the number of draws it took.
    int settle(int limit = 300)
    {
        for (int draws = 0; draws < limit; ++draws) {
            if (!busy(tree)) return draws;
            tree->Draw();
        }
        ADD_FAILURE() << "the tree never settled";
        return limit;
    }
    // Reads each child's own selected flag rather than GetSelectedChild, so a flag left behind
    // after a fold still shows.
    static bool any_selected(const wrsstreenode* folder)
    {
        for (UI::wtreenode* child : folder->GetNodes())
            if (child->IsSelected()) return true;
        return false;
    }
};

}  // namespace

// The cases run in order, each on a fresh TreeScene under a SCOPED_TRACE of its name, so a failure
// names the scenario.
TEST(ChannelTree, ClickScenarios)
{
    struct Case {
        const char* name;
        void (*run)(TreeScene& t);
    };
    const Case cases[] = {
        {"a first click opens the folder, takes the highlight and reports it when open",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             EXPECT_EQ(t.tree->GetSelectedChild(), t.f1);
             EXPECT_TRUE(t.f1->IsSelected());
             EXPECT_FALSE(t.f1->IsCollapsed());
             EXPECT_EQ(t.clicked.fired, 1);
             EXPECT_EQ(t.clicked.last_value, 1);
             // 24 * 4 is f1's own row plus its three channel rows.
             EXPECT_FLOAT_EQ(t.f1->GetHeight(), 24 * 4);
             EXPECT_FLOAT_EQ(t.f2->GetY(), 5 + 24 * 4);
             EXPECT_TRUE(t.tree->GetBar()->IsVisible());
             // The bar sits 2 pixels below the top of the selected row.
             EXPECT_FLOAT_EQ(t.tree->GetBar()->GetY(), t.f1->GetY() + 2);
         }},
        {"a second click on the selected folder toggles it and leaves no child selected",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.a2);
             t.settle();
             // Later checks depend on a2 being selected first, so this stops the case if it is
             // not.
             ASSERT_EQ(t.f1->GetSelectedChild(), t.a2);
             // f1 is selected and its parent can pass the highlight, so this press toggles f1
             // instead of selecting it again; the toggle clears its chosen child.
             TreeScene::click(t.f1);
             t.settle();
             EXPECT_TRUE(t.f1->IsCollapsed());
             EXPECT_EQ(t.f1->GetSelectedChild(), nullptr);
             EXPECT_FALSE(TreeScene::any_selected(t.f1));
             EXPECT_FLOAT_EQ(t.f2->GetY(), 5 + 24);
             // Reopening by a press also leaves no child chosen, and the toggle's fold still
             // reports f1 (value 1) when it ends.
             TreeScene::click(t.f1);
             t.settle();
             EXPECT_FALSE(t.f1->IsCollapsed());
             EXPECT_EQ(t.f1->GetSelectedChild(), nullptr);
             EXPECT_FALSE(TreeScene::any_selected(t.f1));
             EXPECT_EQ(t.clicked.last_value, 1);
         }},
        {"a click while a transfer runs on the chain does nothing",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             // f1's own press leaves it waiting until its fold and highlight let go; a1's press
             // walks up to f1, finds that mark and returns, so nothing is pending and only f1's
             // click is reported.
             ASSERT_TRUE(t.f1->IsWaiting());
             TreeScene::click(t.a1);
             EXPECT_EQ(t.f1->GetPendingChild(), nullptr);
             EXPECT_FALSE(t.a1->IsWaiting());
             t.settle();
             EXPECT_EQ(t.f1->GetSelectedChild(), nullptr);
             EXPECT_EQ(t.clicked.fired, 1);
         }},
        {"a channel picks up the folder's highlight and is reported when its own fold ends",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.a3);
             t.settle();
             EXPECT_EQ(t.f1->GetSelectedChild(), t.a3);
             EXPECT_TRUE(t.a3->IsSelected());
             EXPECT_FLOAT_EQ(t.f1->GetBar()->GetY(), t.a3->GetY() + 2);
             // 13 is a3's id; the report waits for a3's own fold to end.
             EXPECT_EQ(t.clicked.last_value, 13);
         }},
        {"a channel under another folder closes the open sibling first, then the highlight moves",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             // f2 is opened directly, without a press, so the tree's selected child is still f1.
             t.f2->SetCollapsed(false);   // open, but not the selected folder
             t.tree->LayoutNodes();
             // f2 cannot pass the highlight yet, so the request climbs to the tree, which first
             // closes the open f1; the loop below records the first draw at which each of the
             // three steps holds, to prove their order.
             TreeScene::click(t.b2);
             int closed_at = -1, moved_at = -1, chosen_at = -1;
             for (int draw = 0; draw < 300 && t.busy(t.tree); ++draw) {
                 t.tree->Draw();
                 if (closed_at < 0 && t.f1->IsCollapsed()) closed_at = draw;
                 if (moved_at < 0 && t.tree->GetSelectedChild() == t.f2) moved_at = draw;
                 if (chosen_at < 0 && t.f2->GetSelectedChild() == t.b2) chosen_at = draw;
             }
             ASSERT_GE(closed_at, 0);
             EXPECT_LT(closed_at, moved_at);
             EXPECT_LT(moved_at, chosen_at);
             EXPECT_FALSE(t.f2->IsCollapsed());
             EXPECT_EQ(t.clicked.last_value, 22);
         }},
        {"clicking another folder closes the open one first",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.f3);
             // Right after the press f1 is closing while the tree's highlight has not started: it
             // starts only when f1's close ends.
             EXPECT_EQ(t.f1->GetFolderMove().GetDirection(), UI::foldermoveAnimation::Closing);
             EXPECT_FALSE(t.tree->GetHighlightMove().IsRunning());
             t.settle();
             EXPECT_TRUE(t.f1->IsCollapsed());
             EXPECT_FALSE(t.f3->IsCollapsed());
             EXPECT_EQ(t.tree->GetSelectedChild(), t.f3);
             EXPECT_FALSE(t.f1->IsSelected());
             EXPECT_EQ(t.clicked.last_value, 3);
         }},
        {"a selection from code ends where a click's does, and reports no click",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.a2);
             t.settle();
             const int clicks = t.clicked.fired;
             // A selection from code starts its folds with no click action, so it reports nothing
             // while ending in the same place as a press.
             t.f3->SelectFromCode();
             t.settle();
             EXPECT_EQ(t.tree->GetSelectedChild(), t.f3);
             EXPECT_TRUE(t.f3->IsSelected());
             EXPECT_FALSE(t.f1->IsSelected());
             EXPECT_TRUE(t.f1->IsCollapsed()) << "the open folder closed, as for a click";
             EXPECT_FALSE(t.f3->IsCollapsed());
             EXPECT_FLOAT_EQ(t.tree->GetBar()->GetY(), t.f3->GetY() + 2);
             EXPECT_EQ(t.clicked.fired, clicks);
         }},
        {"a selection from code of a node a click still glides to leaves the click to end as it would",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.a3);
             // One draw is not enough for the highlight to reach a3, yet a3 already counts as
             // chosen because f1's pending child is a3.
             t.tree->Draw();
             ASSERT_FALSE(t.a3->IsSelected()) << "the highlight is on its way";
             EXPECT_TRUE(t.a3->IsChosen());
             const int clicks = t.clicked.fired;
             // a3 counts as chosen, so this returns at once and the click's own fold still
             // reports, exactly once.
             t.a3->SelectFromCode();
             t.settle();
             EXPECT_EQ(t.f1->GetSelectedChild(), t.a3);
             EXPECT_FALSE(t.f1->IsCollapsed());
             EXPECT_EQ(t.clicked.fired, clicks + 1) << "the click is reported once";
         }},
        {"a folder with a chosen channel is not chosen itself",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.a2);
             t.settle();
             EXPECT_TRUE(t.a2->IsChosen());
             // f1 holds a selected child, and a node with a selected or pending child never counts
             // as chosen.
             EXPECT_FALSE(t.f1->IsChosen());
             EXPECT_FALSE(t.a1->IsChosen());
             EXPECT_FALSE(t.f2->IsChosen());
         }},
        {"a selection from code of the selected node leaves it as it is",
         [](TreeScene& t) {
             TreeScene::click(t.f3);
             t.settle();
             // f3 is already chosen, so nothing starts: a second press would fold f3, a selection
             // from code does not.
             t.f3->SelectFromCode();
             EXPECT_FALSE(t.busy(t.tree));
             EXPECT_FALSE(t.f3->IsCollapsed()) << "not folded, as a second click would";
             EXPECT_EQ(t.tree->GetSelectedChild(), t.f3);
         }},
        {"the list a click opens selects its channel and folder, and the next click is taken",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             t.settle();
             TreeScene::click(t.a2);
             // The controller shows the clicked channel's list as soon as the click is reported.
             for (int draws = 0; t.clicked.fired < 2 && draws < 300; ++draws) t.tree->Draw();
             ASSERT_EQ(t.clicked.fired, 2);
             t.f1->SelectFromCode();
             t.a2->SelectFromCode();
             t.settle();
             // After both selections nothing may be left frozen, or the next press would be
             // refused.
             EXPECT_FALSE(t.busy(t.tree));
             EXPECT_FALSE(t.f1->IsCollapsed());
             const int clicks = t.clicked.fired;
             TreeScene::click(t.a3);
             t.settle();
             EXPECT_EQ(t.f1->GetSelectedChild(), t.a3);
             EXPECT_EQ(t.clicked.fired, clicks + 1) << "the next click is taken";
         }},
        {"a click awaits its report until its fold ends; a selection from code awaits none",
         [](TreeScene& t) {
             TreeScene::click(t.f1);
             // The press starts f1's fold with a click action, so the tree awaits a report until
             // that fold ends.
             EXPECT_TRUE(t.tree->AwaitsClickReport());
             t.settle();
             EXPECT_FALSE(t.tree->AwaitsClickReport());
             TreeScene::click(t.a2);
             EXPECT_TRUE(t.tree->AwaitsClickReport()) << "a channel's click too";
             t.settle();
             t.f3->SelectFromCode();
             // A selection from code starts its fold with no click action, so nothing awaits a
             // report.
             EXPECT_FALSE(t.tree->AwaitsClickReport());
             t.settle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeScene t;
        c.run(t);
    }
}

// The controller listens on the global set: each click reaches it once,
// however deep the node, while every folder above still hears it.
TEST(ChannelTree, TheGlobalListenersHearEachClickOnce)
{
    // The global set keeps subscriptions for the whole process, so the counter is static and the
    // subscription below runs once, even when the test repeats.
    static test::EventCounter global;   // the global set keeps its subscriptions for good
    static const bool listening = [] {
        UI::GlobalEventSet::Instance().GetEvent("treenode_clicked", true)->Subscribe(&test::EventCounter::On, &global);
        return true;
    }();
    ASSERT_TRUE(listening);
    TreeScene t;
    const struct {
        const char* name;
        // A member pointer picks the node out of the scene built above, so one table drives both
        // presses.
        wrsstreenode* TreeScene::*node;
        intptr_t id;
    } clicks[] = {{"a folder", &TreeScene::f1, 1}, {"a channel in it", &TreeScene::a2, 12}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        // The global counter keeps counts from earlier runs, so each check compares against the
        // count just before the press.
        const int heard = global.fired, tree_heard = t.clicked.fired;
        TreeScene::click(t.*c.node);
        t.settle();
        EXPECT_EQ(global.fired, heard + 1);
        EXPECT_EQ(global.last_value, c.id);
        EXPECT_EQ(t.clicked.fired, tree_heard + 1) << "the tree hears it too";
    }
}

// Steps the fold directly with 33 ms and with 100 ms; the fold counts at most 33 ms a step, so 15
// steps cover 495 ms and the 16th reaches 500 ms, whatever the step.
TEST(ChannelTree, AFoldEndsOnItsSixteenthDrawHoweverLongTheDraws)
{
    for (int step : {33, 100}) {
        SCOPED_TRACE(step);
        TreeScene t;
        UI::foldermoveAnimation& fold = t.f1->GetFolderMove();
        fold.Open(UI::foldermoveAnimation::ActionClick);
        int steps = 0;
        while (fold.IsRunning() && steps < 100) {
            fold.Step(step);
            ++steps;
            if (fold.IsRunning()) {
                // Until its last step the node stays below its full 96-pixel height.
                EXPECT_LT(t.f1->GetHeight(), 96);
            }
        }
        EXPECT_EQ(steps, 16);
        EXPECT_FLOAT_EQ(t.f1->GetHeight(), 24 * 4);
        // The fold was opened with ActionClick, so its end reports f1's id 1.
        EXPECT_EQ(t.clicked.last_value, 1);
    }
}

TEST(ChannelTree, RemovingAChildHandsTheHighlightToItsNeighbour)
{
    struct Case {
        const char* name;
        wrsstreenode* TreeScene::*folder;
        wrsstreenode* TreeScene::*chosen;    // selected before the removal
        wrsstreenode* TreeScene::*removed;
        wrsstreenode* TreeScene::*expected;  // selected after; null for none
    };
    const Case cases[] = {
        {"the first: the next one", &TreeScene::f1, &TreeScene::a1, &TreeScene::a1, &TreeScene::a2},
        {"the last: the one before", &TreeScene::f1, &TreeScene::a3, &TreeScene::a3, &TreeScene::a2},
        // The highlight goes to the one before, then the press on the child now at its place selects that one.
        {"a middle one: the one after", &TreeScene::f1, &TreeScene::a2, &TreeScene::a2, &TreeScene::a3},
        {"the only one: none", &TreeScene::f3, &TreeScene::c1, &TreeScene::c1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeScene t;
        wrsstreenode* folder = t.*c.folder;
        TreeScene::click(folder);
        t.settle();
        TreeScene::click(t.*c.chosen);
        t.settle();
        // before still counts the node about to go.
        const std::size_t before = folder->GetNodes().size();
        const int64_t id = (t.*c.removed)->GetId();
        // RemoveChildNode only starts the removal; the settle lets the self move end so the child
        // is detached and deleted.
        ASSERT_TRUE(folder->RemoveChildNode(id));
        t.settle();
        EXPECT_EQ(folder->GetNodes().size(), before - 1);
        EXPECT_EQ(folder->FindChild(nullptr, &id), nullptr);
        wrsstreenode* expected = c.expected ? t.*c.expected : nullptr;
        EXPECT_EQ(folder->GetSelectedChild(), expected);
        if (expected == nullptr) {
            EXPECT_FALSE(folder->GetBar()->IsVisible());
        }
        // The folder keeps its row plus before - 1 channel rows, which is 24 * before: for f1, 24
        // * 3 = 72.
        EXPECT_FLOAT_EQ(folder->GetHeight(), 24.0f * float(before));
    }
    TreeScene t;
    // An id that no child holds starts nothing and returns false.
    EXPECT_FALSE(t.f1->RemoveChildNode(99));
}

TEST(ChannelTree, ThePrefetchIconReportsOnItsOwnNodeOnly)
{
    TreeScene t;
    test::EventCounter on_a1, on_a2, on_f1;
    // Listeners on a1, its sibling a2 and their folder f1 check that the prefetch report is fired
    // on the pressed icon's node alone.
    on_a1.Listen(*t.a1, "rsstree_prefetch");
    on_a2.Listen(*t.a2, "rsstree_prefetch");
    on_f1.Listen(*t.f1, "rsstree_prefetch");
    // The status stays hidden until a state is set.
    t.a1->SetPrefetchStatus(1);
    EXPECT_TRUE(t.a1->GetPrefetchStatus()->IsVisible());
    UI::MouseEventArgs press;
    t.a1->GetPrefetchStatus()->OnMouseDown(press);
    EXPECT_EQ(on_a1.fired, 1);
    // 11 is a1's id.
    EXPECT_EQ(on_a1.last_value, 11);
    EXPECT_EQ(on_a2.fired, 0);
    EXPECT_EQ(on_f1.fired, 0);
}

// Off and on are told apart; the hover picture shows over the off state only.
TEST(ChannelTree, ThePrefetchIconShowsItsStatesPicture)
{
    const struct {
        int state;
        bool hovered;
        const char* shown;
    } cases[] = {{0, false, "icon_prefetchoff"}, {1, false, "icon_prefetchon"}, {1, true, "icon_prefetchon"},
                 {0, true, "icon_prefetchoff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << (c.hovered ? " hovered" : ""));
        TreeScene t;
        t.b1->SetPrefetchStatus(c.state);
        t.b1->GetPrefetchStatus()->SetHighlighted(c.hovered);
        // Clears what the scene recorded so far, so only the status's own draw is counted.
        t.scene.render().ops.clear();
        t.b1->GetPrefetchStatus()->Draw();
        EXPECT_EQ(test::draws_of(t.scene.render(), c.shown), 1);
        // No state uses icon_prefetchfinish, so it must never be drawn.
        for (const char* other : {"icon_prefetchoff", "icon_prefetchon", "icon_prefetchfinish"}) {
            if (std::string(other) == c.shown) continue;
            EXPECT_EQ(test::draws_of(t.scene.render(), other), 0) << other;
        }
    }
}

TEST(ChannelTree, DepthShiftsIconAndTextByFivePixelsAndTextsAreAtLeast120Wide)
{
    TreeScene t;
    const struct { const char* name; wrsstreenode* node; int depth; } cases[] = {
        {"folder", t.f1, 1}, {"channel", t.a1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->GetDepth(), c.depth);
        // Each depth level shifts the row's content 5 pixels right.
        const float d = 5.0f * float(c.depth);
        // For f1 at depth 1: 5 + 27 = 32, as checked below.
        EXPECT_FLOAT_EQ(c.node->GetTextWidget()->GetX(), d + 27);
        EXPECT_GE(c.node->GetTextWidget()->GetWidth(), 120);
        // (14 - 16) / 2 = -1, so the 16-pixel status starts one pixel left of the depth shift.
        EXPECT_FLOAT_EQ(c.node->GetPrefetchStatus()->GetX(), d - 1);
        // (24 - 16) / 2 = 4 centers the status in a 24-pixel row.
        EXPECT_FLOAT_EQ(c.node->GetPrefetchStatus()->GetY(), 4);
    }
    EXPECT_FLOAT_EQ(t.f1->GetTextWidget()->GetX(), 32);
    UI::widget* icon = t.f1->FindChild("node_icon");
    ASSERT_NE(icon, nullptr);
    // The icon is centered in a 22-pixel column with the half-pixel dropped, plus 5 for depth 1.
    EXPECT_FLOAT_EQ(icon->GetX(), std::trunc((22 - icon->GetWidth()) / 2) + 5);
    EXPECT_EQ(t.a1->FindChild("node_icon"), nullptr);   // no picture, no icon
    // Texts narrower than 120 pixels are widened to 120.
    EXPECT_FLOAT_EQ(t.c1->GetTextWidget()->GetWidth(), 120);   // "cats" is short
}

TEST(ChannelTree, NodesAreFoundByNameAndBySixtyFourBitId)
{
    TreeScene t;
    wrsstreenode* negative = t.f3->AddChildNode(u"negative", -5, "");
    wrsstreenode* wide = t.f3->AddChildNode(u"wide", (int64_t(1) << 32) | 5, "");
    // 5 and 0xFFFFFFFB equal the low 32 bits of the wide id and of -5; neither finds a node, so
    // ids are compared in all 64 bits.
    const int64_t minus_five = -5, plain_five = 5, low_bits = 0xFFFFFFFB;
    EXPECT_EQ(t.f3->FindChild(nullptr, &minus_five), negative);
    EXPECT_EQ(t.f3->FindChild(nullptr, &plain_five), nullptr);
    EXPECT_EQ(t.f3->FindChild(nullptr, &low_bits), nullptr);
    const int64_t wide_id = (int64_t(1) << 32) | 5;
    EXPECT_EQ(t.f3->FindChild(nullptr, &wide_id), wide);
    EXPECT_EQ(t.tree->FindChild("My Subscriptions", nullptr), t.f2);
    // SetText also renames the node, so a lookup by name follows the new text.
    t.f2->SetText(u"Channels", "Channels");
    EXPECT_EQ(t.tree->FindChild("Channels", nullptr), t.f2);
    EXPECT_EQ(t.f2->GetTextWidget()->GetText(), u"Channels");
}

TEST(ChannelTree, HitsReachAFoldedNodesRowButNothingItFoldedAway)
{
    TreeScene t;
    // f1's first child row would lie at y 5 + 24 + 5 while f1 is closed: f2's row is there.
    const float x = 100, y = 5 + 24 + 5;
    UI::widget* hit = t.tree->ChildAt(x, y);
    // On failure, prints what was hit and its y.
    EXPECT_EQ(hit, t.f2) << (hit ? hit->GetName() : "none") << " at " << (hit ? hit->GetY() : 0);
    EXPECT_EQ(t.tree->ChildAt(x, 10), t.f1);
    TreeScene::click(t.f1);
    t.settle();
    // Once f1 is open, the same point lands on its first channel.
    EXPECT_EQ(t.tree->ChildAt(x, y), t.a1);
    // f2's row now starts at 5 + 96, so 5 pixels into it hits f2.
    EXPECT_EQ(t.tree->ChildAt(x, 5 + 24 * 4 + 5), t.f2);
    // All rows end at 5 + 96 + 24 + 24 = 149, so y 480 hits nothing.
    EXPECT_EQ(t.tree->ChildAt(x, 480), nullptr);
}
