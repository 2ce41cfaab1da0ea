/*
 * Checks the skin pictures that the build wrote into the test's program folder by reading them
 * back with cairo. The tests compare sizes against skin_files and against fixed values, and they
 * look for pixels that are not transparent. They also check that the four cells of every strip
 * differ, that stretchable pictures have room beyond their borders, and that the tree background
 * has no line across its stretched middle. The last test draws the whole skin again into a
 * temporary folder and expects identical bytes.
 */
#include "skin/SkinGenerator.h"

#include "platform/fs/Files.h"
#include "platform/fs/Folders.h"
#include "platform/fs/testing/TempFolder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

// Fontconfig keeps the caches cairo fills for the wordmark to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;   // premultiplied ARGB, row by row
};

// Returns an empty 0 by 0 image when the PNG cannot be read. The size checks then fail and
// visible() returns false.
Image decode(const std::string& path)
{
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
        cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    Image image;
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        return image;
    image.width = cairo_image_surface_get_width(s.get());
    image.height = cairo_image_surface_get_height(s.get());
    // Rows are addressed through the stride, which may be wider than width × 4, so only real
    // pixels are copied.
    const int stride = cairo_image_surface_get_stride(s.get());
    const unsigned char* data = cairo_image_surface_get_data(s.get());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    return image;
}

// Copies one state's cell out of a four-state strip. With a 64 px image each cell is 16 px, and
// state 2 covers columns 32 to 47 of every row.
std::vector<uint32_t> state_pixels(const Image& image, int state)
{
    const int w = image.width / 4;
    std::vector<uint32_t> out;
    for (int y = 0; y < image.height; ++y)
        for (int x = state * w; x < (state + 1) * w; ++x)
            out.push_back(image.pixels[y * image.width + x]);
    return out;
}

bool visible(const Image& image)
{
    // Any pixel whose top byte, the alpha of an ARGB word, is non-zero counts as visible.
    for (uint32_t p : image.pixels)
        if (p >> 24)
            return true;
    return false;
}

// The skin the build drew into the program folder (the tests' own folder).
class SkinGenerator : public ::testing::Test {
protected:
    // Table paths are relative to the program folder, which is where the build drew the skin.
    static std::string path_of(const std::string& relative) { return plat::join_path(plat::program_folder(), relative); }
    static Image load(const std::string& relative) { return decode(path_of(relative)); }
};

}  // namespace

TEST_F(SkinGenerator, EveryTableFileDecodesAtItsSize)
{
    const auto files = skin::skin_files();
    EXPECT_EQ(files.size(), 94u);   // 97 table entries; three files serve two skin ids each
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        const Image image = load(f.path);
        EXPECT_EQ(image.width, f.width);
        EXPECT_EQ(image.height, f.height);
        EXPECT_TRUE(visible(image));
    }
}

// The sizes the screens show these pictures at (one state for strips).
TEST_F(SkinGenerator, PicturesHaveTheSizeTheirWidgetsShow)
{
    // Strip widths are four cells wide: 64 = 4 × 16 and 96 = 4 × 24.
    const struct { const char* path; int width, height; } cases[] = {
        {"Skins/images/Minmize.png", 64, 16},       {"Skins/images/Close.png", 64, 16},
        {"Skins/images/CheckBox_On.png", 64, 16},   {"Skins/images/RadioBox_Off.png", 64, 16},
        {"Skins/images/Page_Unselecte.png", 17, 15}, {"Skins/images/NextPage.png", 17, 15},
        {"Skins/images/Add.png", 11, 11},           {"Skins/images/RemoveAll.png", 11, 11},
        {"Skins/images/PlayPanelBg.png", 360, 92},  {"Skins/images/Loading0005.png", 48, 48},
        {"Skins/images/ItemBar.png", 40, 24},       {"Skins/images/SelectedChannel.png", 40, 24},
        {"Skins/images/SettingInputbar.png", 30, 19}, {"Skins/images/FunctionsBtn.png", 96, 19},
        {"Skins/images/MyFavorite.png", 16, 16},    {"Skins/images/SettingBtn.png", 96, 16},
        {"Skins/images/SyncBtn.png", 64, 16},       {"Skins/images/TipsBg.png", 48, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Image image = load(c.path);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

TEST_F(SkinGenerator, StripsHoldFourDifferentStates)
{
    for (const auto& f : skin::skin_files()) {
        if (!f.strip)
            continue;
        SCOPED_TRACE(f.path);
        const Image image = load(f.path);
        // A width that does not divide by four would misalign the cells, so the assertion ends the
        // test at that point.
        ASSERT_EQ(image.width % 4, 0);
        // Every pair of the four states is compared, which makes six comparisons per strip.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(state_pixels(image, a), state_pixels(image, b)) << "states " << a << " and " << b;
    }
}

// Nine-grid pictures need a middle to stretch: larger than their borders.
TEST_F(SkinGenerator, NineGridPicturesExceedTheirBorders)
{
    // Each case gives the border width on every side, in pixels; states divides a strip's width
    // down to one cell.
    const struct { const char* path; int left, top, right, bottom, states; } cases[] = {
        {"Skins/images/sidbar_bg_left.png", 8, 8, 100, 62, 1},
        {"Skins/images/Subpanel.png", 5, 5, 5, 5, 1},
        {"Skins/images/SettingInputbar.png", 5, 5, 5, 5, 1},
        {"Skins/images/FunctionsBtn.png", 5, 5, 5, 5, 4},
        {"Skins/images/SettingBtn.png", 5, 5, 5, 5, 4},
        {"Skins/images/TipsBg.png", 30, 14, 8, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Image image = load(c.path);
        // The middle must be at least one pixel wide and tall: for TipsBg, 48 > 30 + 8 and 28 > 14
        // + 8.
        EXPECT_GT(image.width / c.states, c.left + c.right);
        EXPECT_GT(image.height, c.top + c.bottom);
    }
}

// The tree's background stretches its middle under the rows: a line drawn
// there runs through a row's icon and title.
TEST_F(SkinGenerator, TheTreeBackgroundHasNoRuleUnderTheRows)
{
    const Image image = load("Skins/images/sidbar_bg_left.png");
    // The stretched middle lies between the 8 px top border and the 62 px bottom border.
    ASSERT_GT(image.height, 8 + 62);
    const int x = image.width / 2;
    // Walks down the middle column of the stretched rows; a 240 px image has rows 9 to 177
    // compared with the row above.
    for (int y = 9; y < image.height - 62; ++y) {
        const uint32_t above = image.pixels[std::size_t((y - 1) * image.width + x)];
        const uint32_t here = image.pixels[std::size_t(y * image.width + x)];
        // Each of the three colour bytes may change by at most 2 between neighbouring rows. A
        // smooth gradient passes, but a drawn line does not.
        for (int shift : {0, 8, 16})
            EXPECT_LE(std::abs(int(here >> shift & 0xFF) - int(above >> shift & 0xFF)), 2) << "row " << y;
    }
}

TEST_F(SkinGenerator, LoadingFramesDiffer)
{
    // Frames 0 and 1 put the bright dot in different places, so their pixels must differ.
    EXPECT_NE(load("Skins/images/Loading0001.png").pixels, load("Skins/images/Loading0002.png").pixels);
}

TEST_F(SkinGenerator, GivesTheSameBytesAsTheBuildDid)
{
    plat::TempFolder again;
    // Draws every file again, with the same code, into a fresh folder.
    skin::generate_skin(again.path());
    for (const auto& f : skin::skin_files()) {
        SCOPED_TRACE(f.path);
        const auto first = plat::read_file(path_of(f.path));
        const auto second = plat::read_file(again / f.path);
        // Compares the encoded file bytes, not only the decoded pixels.
        EXPECT_EQ(first.bytes, second.bytes);
    }
}
