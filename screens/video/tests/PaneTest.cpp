/*
 * Tests for the right-hand column of the video screen: how its panes fold, how they stack and
 * size, which panes exist, and how their download and device rows load and draw. Each test builds
 * widgets inside a test::ControlScene and drives them by direct calls, by fired events or by mouse
 * messages through uiMgr. It then checks geometry, show state, colours or the scene's recorded
 * draw ops. The DownloadRow and DeviceRow fixtures add a feed database, so rows can be loaded from
 * inserted items. The registry tests write EnableIPOD before building the window, so the value is
 * already in place when the panes are created.
 */
#include "components/common/regutil/ProgramKey.h"
#include "screens/video/wdownloadlist.h"
#include "screens/video/wdownloadlistitem.h"
#include "screens/video/wrightwindow.h"
#include "screens/video/wsyncdevicelist.h"
#include "screens/video/wsyncdevicelistitem.h"
#include "screens/video/wtitlewindow.h"

#include "FeedDbFixture.h"
#include "toolkit/controls/tests/ControlRig.h"
#include "toolkit/controls/wbtn.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/render/picture.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/InputState.h"

#include "platform/window/Messages.h"

#include "platform/base/Utf.h"
#include "platform/d3d9/ImageFile.h"
#include "platform/fs/Files.h"
#include "platform/registry/Registry.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace UI;

namespace {

// Makes a heap pane 199 wide at the given height; every caller here hands it straight to AddChild
// or AddPane rather than deleting it.
wtitlewindow* pane(const std::string& name, float height)
{
    auto* p = new wtitlewindow(name);
    p->SetSize(199, height);
    return p;
}

// 33 ms ticks until the pane's fold has run; the ticks taken.
int ticks_to_fold(wtitlewindow& p)
{
    // The 100-tick cap ends the loop if the animation never stops; the test then sees 100 instead
    // of its expected count.
    int ticks = 0;
    while (p.GetAnimationMgr().IsRunning() && ticks < 100) {
        p.GetAnimationMgr().Tick(33);
        ++ticks;
    }
    return ticks;
}

void click_title(wtitlewindow& p)
{
    // The sender is set to the title bar itself, so the pane's handler sees the bar as the source
    // of the click.
    EventArgs click;
    click.sender = p.TitleBar();
    p.TitleBar()->FireEvent("window_click", click);
}

std::vector<float> tops(const wrightwindow& right)
{
    std::vector<float> out;
    // Tops come back in Panes() order, which is the order the panes were added.
    for (const wtitlewindow* p : right.Panes()) out.push_back(p->GetY());
    return out;
}

// Only red, green and blue are compared.
bool same(fcolor a, fcolor b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Selects each row in turn: the selected row carries marks[i] (none where it
// is null) as its own child, and no other row carries one.
template <class List, class Row>
void expect_the_mark_follows_the_selection(List& list, const std::vector<Row*>& rows,
                                           const std::vector<const char*>& marks)
{
    // rows and marks pair up by index, so marks must hold at least rows.size() entries.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        list.SelectAndScroll(int(i));
        widget* mark = rows[i]->GetMark();
        if (marks[i]) {
            ASSERT_TRUE(mark);
            EXPECT_EQ(mark->GetName(), marks[i]);
            EXPECT_EQ(mark->GetParent(), rows[i]);
        } else {
            EXPECT_EQ(mark, nullptr);
        }
        // Every other row must have no mark, which shows that the mark moves with the selection
        // and is not copied onto the new row.
        for (std::size_t j = 0; j < rows.size(); ++j) {
            if (j != i) {
                EXPECT_EQ(rows[j]->GetMark(), nullptr);
            }
        }
        list.ClearScrollOverride();
    }
}

}  // namespace

// At 33 ms a tick, 15 ticks reach 495 ms and the 16th reaches 528 ms, the first to pass 500. A
// 60-pixel fold and a 400-pixel fold must therefore both take 16 ticks.
TEST(wtitlewindow, AFoldTakes500MsWhateverTheDistance)
{
    test::ControlScene scene;
    for (const float height : {60.0f, 400.0f}) {
        SCOPED_TRACE(height);
        window parent("parent");
        parent.SetSize(199, 600);
        wtitlewindow* p = pane("pane", height);
        parent.AddChild(p);
        // The pane is resized only after it has a parent; its open height must come back as
        // exactly `height` once it unfolds.
        p->OnSizeChanged();
        p->SetFolded(true);
        EXPECT_EQ(ticks_to_fold(*p), 16);   // 0..500 ms in steps of 33
        EXPECT_FLOAT_EQ(p->GetHeight(), wtitlewindow::TitleHeight);
        EXPECT_FALSE(p->Content()->IsVisible());
        // A second fold of a pane that is already folded is checked only by its end state; the
        // ticks it takes are not.
        p->SetFolded(true);   // twice: still folded
        ticks_to_fold(*p);
        EXPECT_TRUE(p->IsFolded());
        EXPECT_FLOAT_EQ(p->GetHeight(), wtitlewindow::TitleHeight);
        p->SetFolded(false);
        EXPECT_EQ(ticks_to_fold(*p), 16);
        EXPECT_FLOAT_EQ(p->GetHeight(), height);
        EXPECT_TRUE(p->Content()->IsVisible());
    }
}

// Panes a, b and c are 100, 150 and 200 high, so the open stack puts them at 0, 0+100=100 and
// 100+150=250.
TEST(wrightwindow, TitleClicksFoldAsAnAccordionAndRestack)
{
    test::ControlScene scene;
    wrightwindow right;
    right.SetSize(199, 700);
    for (const auto& [name, height] : {std::pair{"a", 100.0f}, {"b", 150.0f}, {"c", 200.0f}})
        right.AddPane(pane(name, height));
    for (wtitlewindow* p : right.Panes()) p->OnSizeChanged();
    EXPECT_EQ(tops(right), (std::vector<float>{0, 100, 250}));
    // The tops change at once, with no animation ticks, so the stack uses the folded heights
    // straight away: folded panes sit 21 apart.
    click_title(*right.Panes()[0]);   // toggles a (folds it), folds the rest
    EXPECT_EQ(tops(right), (std::vector<float>{0, 21, 42}));
    click_title(*right.Panes()[1]);   // b opens, the rest stay folded
    // Only b is open, so c sits at 21 (a's folded bar) plus 150 (b's height), which is 171.
    EXPECT_EQ(tops(right), (std::vector<float>{0, 21, 171}));
    EXPECT_FALSE(right.Panes()[1]->IsFolded());
    right.Panes()[2]->SetFoldable(false);   // a fixed pane counts its height
    right.Panes()[1]->SetFolded(true);
    // Stack() is called here by hand after the direct SetFolded call; the title clicks above
    // restacked without it.
    right.Stack();
    EXPECT_EQ(tops(right), (std::vector<float>{0, 21, 42}));
}

// A click on a row of a pane's list selects the row; only the title bar folds, not its button.
TEST(wrightwindow, ARowClickSelectsTheRowAndLeavesThePane)
{
    test::ControlScene scene;
    window root("root");
    root.SetSize(800, 700);
    // root is a stack object, so everything it parents is torn down when the test ends.
    auto* right = new wrightwindow;
    root.AddChild(right);
    right->SetPos(600, 0);
    right->SetSize(199, 700);
    right->CreatePanes();
    wtitlewindow* downloads = right->Panes().at(0);
    auto* list = downloads->GetList();
    for (int i = 0; i < 2; ++i) {
        auto* row = new wdownloadlistitem();
        ItemDownloadRecord record;
        record.percent = 40;
        row->SetRow(record);
        list->AddRow(row);
    }
    downloads->OnSizeChanged();
    root.UpdateLayout();
    for (int i = 0; i < 20; ++i) root.Draw();
    // uiMgr is a shared singleton: the root set here must be cleared before this test returns.
    uiMgr& manager = uiMgr::Instance();
    manager.SetRoot(&root);
    const auto press = [&](int x, int y) {
        // The point is packed as Windows mouse messages carry it, with x in the low 16 bits and y
        // in the high 16 bits. For example, (700, 10) gives 10*65536+700 = 656060.
        const LPARAM at = LPARAM((unsigned(y) & 0xFFFF) << 16 | (unsigned(x) & 0xFFFF));
        // Each press sends a move, then a button down and a button up, all at the same point.
        manager.OnMessage(WM_MOUSEMOVE, 0, at);
        manager.OnMessage(WM_LBUTTONDOWN, 0, at);
        manager.OnMessage(WM_LBUTTONUP, 0, at);
    };
    // x = 700 falls inside the right window, which spans 600 to 799. The y lies below the title
    // bar and is expected to land on the second row, index 1.
    press(700, int(wtitlewindow::TitleHeight + 58 + 20));
    EXPECT_EQ(list->GetSelection(), 1);
    EXPECT_FALSE(downloads->IsFolded());
    // The bar's folder button is the button's own: the pane stays as it was.
    test::EventCounter clicks;
    widget* folder = downloads->TitleBar()->FindChild("btn_mydownload-title-openlocal");
    ASSERT_TRUE(folder);
    clicks.Listen(*folder, "button_clicked", test::EventCounter::Kind::Plain);
    // The button's screen origin is taken from the widget, and the press lands 6 pixels inside its
    // corner.
    const fpoint at = folder->UpdateScreenOrigin();
    press(int(at.x) + 6, int(at.y) + 6);
    EXPECT_EQ(clicks.fired, 1);
    EXPECT_FALSE(downloads->IsFolded()) << "the folder button does not fold the pane";
    // This point is near the top of the pane, on the title bar itself rather than on a child of
    // it, so it must fold the pane.
    press(700, 10);
    EXPECT_TRUE(downloads->IsFolded());
    // Clears the singleton's root and the global focus and hover, which would otherwise still
    // point into this test's destroyed widgets.
    manager.SetRoot(nullptr);
    SetFocusedWidget(nullptr);
    SetHoverWidget(nullptr);
}

// Each pane is clamped to the window height less 5, never below 0. At 700 the limit is 695 (600
// and 100 fit), at 400 it is 395 (the tall pane shrinks to 395), and at 3 the raw 3-5=-2 becomes
// 0.
TEST(wrightwindow, PanesStayFivePixelsShortOfTheWindowWithTheirLists)
{
    test::ControlScene scene;
    wrightwindow right;
    right.SetSize(199, 700);
    wtitlewindow* tall = pane("tall", 600);
    wtitlewindow* small = pane("small", 100);
    right.AddPane(tall);
    right.AddPane(small);
    auto* list = new wdownloadlist("list");
    tall->SetList(list, 0);
    for (const float height : {700.0f, 400.0f, 3.0f}) {
        SCOPED_TRACE(height);
        right.SetSize(199, height);
        const float limit = std::max(0.0f, height - 5);
        EXPECT_FLOAT_EQ(tall->GetHeight(), std::min(600.0f, limit));
        EXPECT_FLOAT_EQ(small->GetHeight(), std::min(100.0f, limit));
        // The list fills whatever the pane leaves below its title bar, floored at 0 when the pane
        // is shorter than the bar.
        EXPECT_FLOAT_EQ(list->GetHeight(), std::max(0.0f, tall->GetHeight() - wtitlewindow::TitleHeight));
        // The small pane starts exactly where the tall pane's stacked height ends.
        EXPECT_FLOAT_EQ(small->GetY(), tall->StackHeight());
    }
}

TEST(wrightwindow, TheDevicePaneShowsOnlyWithEnableIPOD)
{
    plat::TemporaryRegistry registry;
    const struct {
        std::optional<DWORD> value;
        bool shown;
    } cases[] = {{std::nullopt, false}, {0, false}, {1, true}};
    for (const auto& c : cases) {
        // An absent value is traced as -1.
        SCOPED_TRACE(c.value ? int(*c.value) : -1);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (c.value)
            RegSetValueExW(key, u"EnableIPOD", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*c.value), sizeof(DWORD));
        RegCloseKey(key);
        // The scene and the window are built after the registry write, so creating the panes sees
        // this case's value.
        test::ControlScene scene;
        wrightwindow right;
        right.SetSize(199, 700);
        right.CreatePanes();
        // Both panes exist in every case; only the device pane's show state follows the setting.
        ASSERT_EQ(right.Panes().size(), 2u);
        EXPECT_EQ(right.Panes()[0]->GetName(), "window-mydownload");
        EXPECT_TRUE(right.Panes()[0]->GetShowState());
        EXPECT_EQ(right.Panes()[1]->GetName(), "window-syncdevice");
        EXPECT_EQ(right.Panes()[1]->GetShowState(), c.shown);
        // The device pane's rows are device rows; its bar has a place for the device's state.
        EXPECT_NE(dynamic_cast<wsyncdevicelist*>(right.Panes()[1]->GetList()), nullptr);
        EXPECT_NE(right.Panes()[1]->TitleBar()->FindChild("widget-myipodstatus-text"), nullptr);
    }
}

// The drag hint lies under each pane's list: written through the first row
// unless it shows only while the list is empty.
TEST(wrightwindow, TheDragHintShowsOnlyWhileThePanesListIsEmpty)
{
    plat::TemporaryRegistry registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // EnableIPOD is set to 1, the value that showed the device pane in the test above, so both
    // panes are present with their hints.
    const DWORD on = 1;
    RegSetValueExW(key, u"EnableIPOD", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof(DWORD));
    RegCloseKey(key);
    test::ControlScene scene;
    wrightwindow right;
    right.SetSize(199, 700);
    right.CreatePanes();
    // hints[i] is the hint name for the pane at index i, download pane first.
    const char* hints[] = {"wtext-mydownload-dragtext", "wtext-syncdevice-dragtext"};
    for (std::size_t i = 0; i < right.Panes().size(); ++i) {
        wtitlewindow& pane = *right.Panes()[i];
        SCOPED_TRACE(pane.GetName());
        widget* hint = pane.Content()->FindChild(hints[i]);
        ASSERT_NE(hint, nullptr);
        wtlist& list = *pane.GetList();
        // Every show-state check follows a Draw of the pane.
        pane.Draw();
        EXPECT_TRUE(hint->GetShowState()) << "empty list";
        // The cast gives both branches of the conditional the common type wtlistitem*.
        list.AddRow(i == 0 ? static_cast<wtlistitem*>(new wdownloadlistitem()) : new wsyncdevicelistitem());
        pane.Draw();
        EXPECT_FALSE(hint->GetShowState()) << "one row";
        list.RemoveRow(0);
        // Removal need not finish at once: up to 300 frames are drawn until the row count reaches
        // 0, and the assert after the loop catches a list that never empties.
        for (int frame = 0; frame < 300 && list.GetRowCount() > 0; ++frame) pane.Draw();
        ASSERT_EQ(list.GetRowCount(), 0);
        pane.Draw();
        EXPECT_TRUE(hint->GetShowState()) << "the last row removed";
    }
}

// Adds a control scene to the feed-database fixture, so rows can be built and loaded from real
// items.
class DownloadRow : public feeddb_test::FeedDb {
protected:
    test::ControlScene scene;

    // Inserts an item under the fixture's channel with the given status and thumbnail path, and
    // expects InsertItem to return 0. It returns the id that the record holds after the insert.
    std::int64_t item(const std::string& title, int status, const std::string& thumbnail)
    {
        RSSData::tRSSItem record = item_record(channel, title);
        record.set_status(status);
        record.local_thumb_file_path = thumbnail;
        EXPECT_EQ(db.InsertItem(&record), 0);
        return record.id;
    }
};

TEST_F(DownloadRow, LoadItemTiesTheFinishedMarkAndOneHundredPercent)
{
    const struct {
        const char* name;
        int status;
        int percent;
        int shown_percent;
        int state;
        bool percent_visible;
    } cases[] = {
        {"downloading", 1024, 40, 40, 1, true},
        {"finished by its row", 0, 100, 100, 3, false},
        // The item's mark follows any copy of its clip (a play or prefetch
        // copy finished in the cache): the row's own download goes on.
        {"marked by another copy", 1280, 40, 40, 1, true},
    };
    // The row's own download status is 1 in every case. Only the item's status and the download
    // percent change between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The thumbnail path names a file that is never written, so every case loads the black
        // image.
        const std::int64_t id = item(c.name, c.status, dir.path() + "/missing.jpg");
        wdownloadlistitem row;
        ItemDownloadRecord download;
        download.id = id;
        download.status = 1;
        download.percent = c.percent;
        ASSERT_TRUE(row.LoadItem(download, db));
        EXPECT_EQ(row.Row().percent, c.shown_percent);
        EXPECT_EQ(row.Row().status, c.state);
        EXPECT_EQ(plat::utf16_to_utf8(row.Title()->GetText()), c.name);
        EXPECT_EQ(plat::utf16_to_utf8(row.Percent()->GetText()), std::to_string(c.shown_percent) + "%");
        EXPECT_EQ(row.Percent()->GetShowState(), c.percent_visible);
        // The dark plate under the percentage goes with it: alone it was a
        // black bar over a finished row's picture.
        widget* plate = row.FindChild("wimage-wdownloadlistitem-percentplate");
        ASSERT_TRUE(plate);
        EXPECT_EQ(plate->GetShowState(), c.percent_visible);
        ASSERT_TRUE(row.Thumbnail()->GetPicture());
        EXPECT_EQ(row.Thumbnail()->GetPicture()->GetName(), "black_image");   // the file is missing
    }
    wdownloadlistitem row;
    ItemDownloadRecord none;
    // No item was inserted with this id, so the load must report failure.
    none.id = 987654;
    EXPECT_FALSE(row.LoadItem(none, db));
}

// The item's mark colours the row; its percentage and its mark stay the
// row's own download's: a play copy finished in the cache marked the item
// and hid both from a row still downloading, which then showed nothing.
TEST(wdownloadlistitem, QualityMarkColours)
{
    test::ControlScene scene;
    wdownloadlistitem row;
    auto* mark = new wimage("mark");
    // The mark is added as the row's child before SetMark, as a mark the list gives a row would
    // be.
    row.AddChild(mark);
    row.SetMark(mark);
    // With 1280 the title is drawn white, and with 1024 it is grey 188. The percentage stays the
    // same orange with both values, and both the percentage and the mark stay shown.
    row.SetQualityMark(1280);
    EXPECT_TRUE(row.Percent()->GetShowState());
    EXPECT_TRUE(same(row.Percent()->GetColor(), {250, 165, 90}));
    EXPECT_TRUE(same(row.Title()->GetColor(), {255, 255, 255}));
    EXPECT_TRUE(mark->GetShowState());
    row.SetQualityMark(1024);
    EXPECT_TRUE(row.Percent()->GetShowState());
    EXPECT_TRUE(same(row.Percent()->GetColor(), {250, 165, 90}));
    EXPECT_TRUE(same(row.Title()->GetColor(), {188, 188, 188}));
    EXPECT_TRUE(mark->GetShowState());
    row.SetMark(nullptr);
}

TEST(wdownloadlist, TheSelectedRowCarriesPlayOrPause)
{
    test::ControlScene scene;
    wdownloadlist list("wdownloadlist-mydownload");
    list.SetSize(199, 300);
    const struct {
        int status;
        int percent;
        const char* mark;
    } rows[] = {{0, 40, "wimage-wtlistitem-play"}, {2, 40, "wimage-wtlistitem-pause"}, {0, 100, nullptr}};
    std::vector<wdownloadlistitem*> made;
    std::vector<const char*> marks;
    for (const auto& r : rows) {
        auto* row = new wdownloadlistitem();
        ItemDownloadRecord record;
        record.status = r.status;
        record.percent = r.percent;
        row->SetRow(record);
        list.AddRow(row);
        made.push_back(row);
        marks.push_back(r.mark);
    }
    expect_the_mark_follows_the_selection(list, made, marks);
}

class DeviceRow : public DownloadRow {
protected:
    // Builds a sync record with type 4. Its total_size of 5,000,000,000 is above the 32-bit limit
    // of 4,294,967,296, so the later check shows that the size is kept whole.
    ItemSyncRecord record(std::int64_t id, int download_status, int percent, int sync_status)
    {
        ItemSyncRecord r;
        r.id = id;
        r.type = 4;
        r.download_status = download_status;
        r.download_percent = percent;
        r.sync_status = sync_status;
        r.total_size = 5'000'000'000;
        return r;
    }
    std::string png(const std::string& name)
    {
        // Writes a 16 by 12 PNG of a single colour into the fixture's directory and returns its
        // path, failing the test with the encoder's message if it cannot.
        const std::vector<std::uint32_t> pixels(16 * 12, 0xff3080c0u);
        const std::string path = dir.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(plat::encode_image_file(path, plat::ImageFileKind::Png, pixels.data(), 16, 12, 16, error)) << error;
        return path;
    }
};

// The text under the title tells the sync status in words: a status is no
// percentage (shown as one, a finished copy read "3%").
TEST_F(DeviceRow, LoadItemShowsTheItemAndItsSyncStatusWithoutAQualityMark)
{
    const struct {
        const char* name;
        int item_status;
        int download_status;
        int percent;
        int sync_status;
        const char* text;
    } cases[] = {
        {"queued", 0, 0, 0, 0, "not start sync to ipod."},
        {"downloading", 1024, 1, 40, 2, "processing sync to ipod."},
        // A high-quality item keeps its grey title: device rows carry no quality mark.
        {"high quality", 1280, 1, 40, 3, "finish sync to ipod."},
        {"already on the device", 0, 3, 100, 6, "the file has beed synced."},
    };
    // In each case the row's percent and status mirror the sync record's download fields. The text
    // under the title follows the sync status. The title is grey 156 even for the 1280 item.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = item(c.name, c.item_status, "");
        wsyncdevicelistitem row;
        const ItemSyncRecord sync = record(id, c.download_status, c.percent, c.sync_status);
        ASSERT_TRUE(row.LoadItem(sync, db));
        EXPECT_EQ(row.SyncRecord().sync_status, c.sync_status);
        EXPECT_EQ(row.SyncRecord().total_size, 5'000'000'000);
        EXPECT_EQ(row.Row().id, id);
        EXPECT_EQ(row.Row().percent, c.percent);
        EXPECT_EQ(row.Row().status, c.download_status);
        EXPECT_EQ(plat::utf16_to_utf8(row.Title()->GetText()), c.name);
        EXPECT_TRUE(same(row.Title()->GetColor(), {156, 156, 156}));
        EXPECT_EQ(plat::utf16_to_utf8(row.Percent()->GetText()), c.text);
        EXPECT_TRUE(row.Percent()->GetShowState());
        // Its text stands beside the title: no plate on the picture.
        EXPECT_FALSE(row.FindChild("wimage-wdownloadlistitem-percentplate"));
        ASSERT_TRUE(row.Thumbnail()->GetPicture());
        EXPECT_EQ(row.Thumbnail()->GetPicture()->GetName(), "black_image");   // no local thumbnail
    }
}

// Selected, a device row carries the remove button at its foot: the status
// is drawn whole on a line clear of it, whatever it says. At the foot a
// longer status ran beneath the button.
TEST_F(DeviceRow, TheStatusIsDrawnWholeClearOfTheRemoveButton)
{
    // One row is added to a device list 199 wide, and ScrollRows(0) is called. The remove button
    // then belongs to that row, and its layout gives it a nonzero width.
    wsyncdevicelist list("wdownloadlist-syncipod");
    auto* row = new wsyncdevicelistitem();
    list.SetSize(199, 300);
    list.AddRow(row);
    list.ScrollRows(0);
    const widget* remove = list.GetRemoveButton();
    ASSERT_EQ(remove->GetParent(), row);
    row->UpdateLayout();
    ASSERT_GT(remove->GetWidth(), 0);
    // Each status from 0 to 6 is drawn in turn, and the draw ops are cleared first, so the search
    // below finds only this frame's text.
    for (std::int32_t status = 0; status <= 6; ++status) {
        row->SetSyncStatus(status);
        const std::string text = plat::utf16_to_utf8(wsyncdevicelistitem::StatusText(status));
        SCOPED_TRACE(text);
        scene.render().ops.clear();
        row->Draw();
        // A text op whose source equals the full status text shows the line was drawn whole and
        // not cut short.
        const auto drawn = std::find_if(scene.render().ops.begin(), scene.render().ops.end(),
                                        [&](const test::Op& op) { return op.what == "text" && op.source == text; });
        ASSERT_NE(drawn, scene.render().ops.end()) << "drawn whole";
        // The row's place on the screen, from where its line was drawn.
        const float left = drawn->rect.x - row->Percent()->GetX();
        const float top = drawn->rect.y - row->Percent()->GetY();
        // The line passes if its bottom is at or above the button's top, or its right edge is at
        // or left of the button's left edge.
        const bool above = drawn->rect.y + drawn->rect.height <= top + remove->GetY();
        const bool before = drawn->rect.x + drawn->rect.width <= left + remove->GetX();
        EXPECT_TRUE(above || before) << "the line at " << drawn->rect.y - top << " to "
                                     << drawn->rect.y + drawn->rect.height - top << ", the button from "
                                     << remove->GetY();
    }
}

TEST_F(DeviceRow, ThumbnailsLoadOnceUnderTheirPathAndUnloadableOnesShowBlack)
{
    const std::string garbage = dir.path() + "/garbage.jpg";
    ASSERT_EQ(plat::write_file_atomic(garbage, "this is no picture"), 0);
    // The file name has blanks in it, so the picture must load from a path that contains spaces.
    const std::string good = png("thumb with blanks.png");
    const struct {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"missing file", dir.path() + "/missing.jpg", false},
        {"not a picture", garbage, false},
        {"a picture", good, true},
    };
    // Two rows load the same item. A loaded picture is named by its path, and a missing file or
    // one that is not a picture yields black_image.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t id = item(c.name, 0, c.file);
        wsyncdevicelistitem first;
        wsyncdevicelistitem second;
        ASSERT_TRUE(first.LoadItem(record(id, 0, 0, 0), db));
        ASSERT_TRUE(second.LoadItem(record(id, 0, 0, 0), db));
        ASSERT_TRUE(first.Thumbnail()->GetPicture());
        ASSERT_TRUE(second.Thumbnail()->GetPicture());
        EXPECT_EQ(first.Thumbnail()->GetPicture()->GetName(), c.loads ? c.file : "black_image");
        // The second row of the item finds the picture the first one loaded.
        EXPECT_EQ(second.Thumbnail()->GetPicture(), first.Thumbnail()->GetPicture());
    }
}

TEST_F(DeviceRow, AnItemGoneFromTheDatabaseLeavesTheRowUnchanged)
{
    const std::int64_t id = item("soon gone", 0, "");
    wsyncdevicelistitem row;
    // The first load sets sync status 2 and 30 percent; the second, after the item is deleted,
    // tries status 6 and 100 percent.
    ASSERT_TRUE(row.LoadItem(record(id, 1, 30, 2), db));
    ASSERT_EQ(db.DeleteItem(id), 0);
    EXPECT_FALSE(row.LoadItem(record(id, 3, 100, 6), db));
    EXPECT_EQ(row.SyncRecord().sync_status, 2);
    EXPECT_EQ(row.Row().percent, 30);
    EXPECT_EQ(plat::utf16_to_utf8(row.Title()->GetText()), "soon gone");
    // The text is still the one for sync status 2, the same as the downloading case of the load
    // test.
    EXPECT_EQ(plat::utf16_to_utf8(row.Percent()->GetText()), "processing sync to ipod.");
}

// The line under a selected download row's title ends before the row's
// remove button, cut short with "..." where it is long (the whole reason is
// in the tip): a failure's reason ran under the button.
TEST_F(DeviceRow, TheLineUnderTheTitleEndsBeforeTheRemoveButton)
{
    const std::u16string reason = u"The file was deleted from the download folder.";
    wdownloadlist list("wdownloadlist-mydownload");
    auto* row = new wdownloadlistitem();
    // The reason is set before the row joins the list and is selected, so the remove button is in
    // place when the line is laid out.
    row->SetFailure(reason);
    list.SetSize(199, 300);
    list.AddRow(row);
    list.SelectAndScroll(0);
    const widget* remove = list.GetRemoveButton();
    ASSERT_EQ(remove->GetParent(), row);
    row->UpdateLayout();
    ASSERT_GT(remove->GetWidth(), 0);
    scene.render().ops.clear();
    row->Draw();
    const std::string whole = plat::utf16_to_utf8(reason);
    // The op is matched on the reason's first 8 characters, because the drawn text is cut short
    // and ends in "...".
    const auto drawn = std::find_if(scene.render().ops.begin(), scene.render().ops.end(), [&](const test::Op& op) {
        return op.what == "text" && op.source.starts_with(whole.substr(0, 8));
    });
    ASSERT_NE(drawn, scene.render().ops.end());
    EXPECT_TRUE(drawn->source.ends_with("...")) << drawn->source;
    // The row's left edge on the screen is found from the Note widget, in the same way the status
    // test used Percent.
    const float line_left = drawn->rect.x - row->Note()->GetX();   // the row's left on the screen
    EXPECT_LE(drawn->rect.x + drawn->rect.width, line_left + remove->GetX()) << "the line ends left of the button";
    // Called after the selection, as the selection helper above does.
    list.ClearScrollOverride();
}

TEST_F(DeviceRow, TheSelectedRowCarriesPlayOrPauseByItsDownload)
{
    wsyncdevicelist list("wdownloadlist_syncipod");
    list.SetSize(199, 300);
    const struct {
        int download_status;
        int percent;
        const char* mark;
    } rows[] = {{0, 40, "wimage-wtlistitem-play"}, {2, 40, "wimage-wtlistitem-pause"}, {3, 100, nullptr}};
    std::vector<wsyncdevicelistitem*> made;
    std::vector<const char*> marks;
    for (const auto& r : rows) {
        auto* row = new wsyncdevicelistitem();
        // Each row is a fresh item. Only the download status and percent vary, and the sync status
        // is 1 throughout. Download statuses 0, 2 and 3 give play, pause and no mark.
        ASSERT_TRUE(row->LoadItem(record(item("row", 0, ""), r.download_status, r.percent, 1), db));
        list.AddRow(row);
        made.push_back(row);
        marks.push_back(r.mark);
    }
    expect_the_mark_follows_the_selection(list, made, marks);
}
