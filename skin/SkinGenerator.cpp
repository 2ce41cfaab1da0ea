/*
 * Turns the UI image tables into the list of skin files and writes each one as a PNG under a
 * program folder. skin_files walks the tables in a fixed order, keeps the first entry for each
 * relative path, and sizes it from its recipe. The size is four cells wide when that table holds
 * strips. generate_skin creates each folder and draws the file cell by cell. A missing recipe, a
 * folder that cannot be made or a failed write throws std::runtime_error.
 */
#include "skin/SkinGenerator.h"

#include "platform/fs/Folders.h"
#include "screens/tables/UITables.h"
#include "skin/SkinCatalog.h"

#include <cairo.h>

#include <memory>
#include <set>
#include <stdexcept>

namespace skin {
namespace {

struct SurfaceClose {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextClose {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Returns the bare name after the last slash: "Skins/images/Close.png" gives "Close.png". A path
// without a slash comes back whole.
std::string file_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns everything before the last slash, or an empty string when the path has none.
std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void add_table(std::vector<SkinFile>& files, std::set<std::string>& seen, std::span<const SkinImageEntry> table,
               bool strips)
{
    for (const auto& entry : table) {
        const std::string path = SkinRelativePath(entry.file);
        // A path already taken from an earlier table is skipped, so the first table that lists it
        // decides whether it is a strip.
        if (!seen.insert(path).second)
            continue;
        const Recipe* recipe = find_recipe(file_name(path));
        // Every listed file must have a recipe. The throw ends the listing, so nothing gets drawn.
        if (!recipe)
            throw std::runtime_error("no recipe for skin file " + path);
        // A strip lays its four states side by side, so a 16 px recipe gives a 64 px wide file.
        const int states = strips ? 4 : 1;
        files.push_back({path, recipe->width * states, recipe->height, strips});
    }
}

void draw_file(const SkinFile& file, const std::string& target)
{
    // The lookup is dereferenced without a check because every name passed through skin_files,
    // which throws when a recipe is missing.
    const Recipe& recipe = *find_recipe(file_name(file.path));
    std::unique_ptr<cairo_surface_t, SurfaceClose> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, file.width, file.height));
    std::unique_ptr<cairo_t, ContextClose> cr(cairo_create(surface.get()));
    // This is the column order of a strip; a single picture draws only the first state.
    const ButtonState states[] = {ButtonState::Normal, ButtonState::Highlight, ButtonState::Pressed,
                                  ButtonState::Disabled};
    for (int i = 0; i < (file.strip ? 4 : 1); ++i) {
        cairo_save(cr.get());
        // The clip keeps a recipe inside its own cell, and the translation lets it draw from the
        // origin. For the third state of a 16 px strip, the cell covers x 32 to 47.
        cairo_rectangle(cr.get(), i * recipe.width, 0, recipe.width, recipe.height);
        cairo_clip(cr.get());
        cairo_translate(cr.get(), i * recipe.width, 0);
        recipe.draw(cr.get(), recipe.width, recipe.height, states[i]);
        cairo_restore(cr.get());
    }
    // Flushing makes sure all drawing has reached the pixel data before it is encoded.
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png(surface.get(), target.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + target);
}

}  // namespace

std::vector<SkinFile> skin_files()
{
    std::vector<SkinFile> files;
    std::set<std::string> seen;
    // Table order matters here, because the first listing of a path wins, strip flag included.
    add_table(files, seen, DialogImageTable(), false);
    add_table(files, seen, MenuImageTable(), false);
    add_table(files, seen, SkinImageTable(), false);
    add_table(files, seen, SkinImageTable2(), true);
    add_table(files, seen, ExtraSkinStrips(), true);
    add_table(files, seen, ExtraSkinImages(), false);
    return files;
}

void generate_skin(const std::string& program_folder)
{
    for (const auto& file : skin_files()) {
        const std::string target = plat::join_path(program_folder, file.path);
        if (!plat::create_folder_tree(folder_of(target)))
            throw std::runtime_error("cannot make the folder of " + target);
        draw_file(file, target);
    }
}

}
