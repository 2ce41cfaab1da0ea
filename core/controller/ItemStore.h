#pragma once
// Where the controller keeps a feed item: its row in the feed database,
// which every stored row of the same video shares the favourite mark with,
// and its thumbnail, a file in the image folder cut from the row's rendered
// picture. The feed database is read and written here only once it opened.

#include "components/common/feeddb/RSSData.h"
#include "platform/base/Geometry.h"

#include <string>

struct IDirect3DDevice9;
struct IDirect3DSurface9;

namespace UI {

class wrsslistitem;

// The file name of an item's picture address inside the image folder: the
// two halves of its bound id, then a tail of the address that names no other
// folder (no "/", no "..", no control characters; bounded).
std::string ThumbnailFileName(const std::string& image_folder, const std::string& picture_address);

// Saves as JPEG at path the picture's size cut from source 2 pixels right
// and 2 down of the picture's place (inside the shown frame). False, with
// nothing written, when the device or the source refuses.
bool SaveThumbnailCut(IDirect3DDevice9* device, IDirect3DSurface9* source, RECT picture, const std::string& path);

// The item names a picture file on disk (fetched ahead, or cut before).
bool has_picture_file(const RSSData::tRSSItem& item);

class ItemStore {
public:
    explicit ItemStore(std::string image_folder) : m_image_folder(std::move(image_folder)) {}

    // Once, when the controller has opened the feed database.
    void set_open() { m_open = true; }
    bool is_open() const { return m_open; }

    // The item as stored (the prefetch manager may have fetched its picture
    // since the row was filled), or the item itself when it is not found.
    RSSData::tRSSItem stored(const RSSData::tRSSItem& item) const;
    // One video is one favourite: every other stored row of the item's media
    // address takes its favourite mark. False when a write failed.
    [[nodiscard]] bool share_favourite(const RSSData::tRSSItem& item) const;

    // Under UIRenderMutex: the row's picture cut into the item's thumbnail
    // file, unless the item names a picture file on disk already; the new
    // file's name, or empty without a device or a picture.
    std::string cut_thumbnail(wrsslistitem& row, const RSSData::tRSSItem& item) const;
    // Without the lock: the stored item names the cut file, unless it has a
    // picture file on disk already, which stays its own.
    void store_thumbnail(const RSSData::tRSSItem& item, const std::string& file) const;

private:
    std::string m_image_folder;
    bool m_open{false};   // set once, at the controller's Init
};

}
