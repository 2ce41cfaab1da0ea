// The feed database's copy of an item and its thumbnail file: thumbnail
// names, the cut from a row's rendered picture, and the favourite mark one
// video keeps across the channels that list it.

#include "core/controller/ItemStore.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "outside/bind/BindID.h"
#include "platform/base/Utf.h"
#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3DX.h"
#include "platform/d3d9/Direct3D.h"
#include "platform/fs/Files.h"
#include "screens/feedlist/wie.h"
#include "screens/feedlist/wrsslistitem.h"
#include "toolkit/resmgr/d3dresMgr.h"

#include <algorithm>
#include <list>

#include <unistd.h>

namespace UI {

namespace {

constexpr std::size_t LongestTail = 64;

// The part of a picture address a file name may keep: after the last "/",
// only letters, digits, '.', '-' and '_' (so no "..", no separators, no
// control characters), at most the last 64 of them, and never only dots.
std::string safe_tail(const std::string& address)
{
    const std::size_t slash = address.find_last_of('/');
    const std::string tail = slash == std::string::npos ? address : address.substr(slash + 1);
    std::string kept;
    for (const char c : tail) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (plain)
            kept += c;
    }
    while (kept.find("..") != std::string::npos)
        kept.erase(kept.find(".."), 1);
    if (kept.size() > LongestTail)
        kept.erase(0, kept.size() - LongestTail);
    if (std::all_of(kept.begin(), kept.end(), [](char c) { return c == '.'; }))
        kept.clear();
    return kept;
}

}

std::string ThumbnailFileName(const std::string& image_folder, const std::string& picture_address)
{
    BindID::IBindIDManager* ids = BindID::IBindIDManager::GetBindIDManager();
    const BindID::tBindID id = ids->GetBindID(picture_address.c_str(), nullptr);
    std::string folder = image_folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + std::to_string(id.first) + std::to_string(id.second) + safe_tail(picture_address);
}

bool SaveThumbnailCut(IDirect3DDevice9* device, IDirect3DSurface9* source, RECT picture, const std::string& path)
{
    const UINT width = UINT(picture.right - picture.left), height = UINT(picture.bottom - picture.top);
    if (!device || !source || picture.right <= picture.left || picture.bottom <= picture.top)
        return false;
    IDirect3DTexture9* made = nullptr;
    if (FAILED(D3DXCreateTexture(device, width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made)))
        return false;
    const auto texture = plat::ComPtr<IDirect3DTexture9>::adopt(made);
    IDirect3DSurface9* level = nullptr;
    if (FAILED(texture->GetSurfaceLevel(0, &level)))
        return false;
    const auto target = plat::ComPtr<IDirect3DSurface9>::adopt(level);
    const RECT cut{picture.left + 2, picture.top + 2, picture.right + 2, picture.bottom + 2};
    if (FAILED(D3DXLoadSurfaceFromSurface(target.get(), nullptr, nullptr, source, nullptr, &cut, D3DX_FILTER_NONE, 0)))
        return false;
    return SUCCEEDED(D3DXSaveTextureToFileW(plat::utf8_to_utf16(path).c_str(), D3DXIFF_JPG, texture.get(), nullptr));
}

// A picture already on disk (fetched ahead, or grabbed before) stays the
// item's: its page shows that very file, and a second file under another
// name would leave the row unable to find its thumbnail.
bool has_picture_file(const RSSData::tRSSItem& item)
{
    return !item.local_thumb_file_path.empty() && FileExists(item.local_thumb_file_path);
}

RSSData::tRSSItem ItemStore::stored(const RSSData::tRSSItem& item) const
{
    if (!m_open)
        return item;
    std::list<RSSData::tRSSItem> found;
    CRSSDBMgr::Instance().GetItems(item.id, &found);
    return found.empty() ? item : found.front();
}

// The stored rows of one video share their download's quality mark as well.
bool ItemStore::share_favourite(const RSSData::tRSSItem& item) const
{
    if (!m_open || item.original_media_url.empty())
        return true;
    CRSSDBMgr& db = CRSSDBMgr::Instance();
    std::list<RSSData::tRSSItem> same_video;
    db.GetItemByMediaUrl(item.original_media_url, &same_video);
    for (RSSData::tRSSItem stored : same_video) {
        if (stored.id == item.id || stored.mark_favorite == item.mark_favorite)
            continue;
        stored.mark_favorite = item.mark_favorite;
        if (db.UpdateItem(stored) != 0)
            return false;
    }
    return true;
}

std::string ItemStore::cut_thumbnail(wrsslistitem& row, const RSSData::tRSSItem& item) const
{
    d3dresMgr* resources = d3dresMgr::Instance();
    wie* content = row.GetContent();
    if (!resources || !content || item.media_thumbnail_url.empty() || has_picture_file(item))
        return {};
    const auto device = plat::ComPtr<IDirect3DDevice9>::adopt(resources->GetDevice());
    const auto picture = plat::ComPtr<IDirect3DTexture9>::adopt(content->GetPictureTexture());
    if (!device || !picture)
        return {};
    IDirect3DSurface9* level = nullptr;
    if (FAILED(picture->GetSurfaceLevel(0, &level)))
        return {};
    const auto source = plat::ComPtr<IDirect3DSurface9>::adopt(level);
    const frect place = content->GetThumbnailRect();
    const RECT rect{LONG(place.x), LONG(place.y), LONG(place.x + place.width), LONG(place.y + place.height)};
    const std::string name = ThumbnailFileName(m_image_folder, item.media_thumbnail_url);
    return SaveThumbnailCut(device.get(), source.get(), rect, name) ? name : std::string();
}

// The stored row decides, not the row's copy the cut was made from: a
// picture the stored row names on disk (fetched ahead since the row was
// filled) stays its own, and the cut, a file no row would name, goes; so
// does a cut the database did not take.
void ItemStore::store_thumbnail(const RSSData::tRSSItem& item, const std::string& file) const
{
    if (!m_open || file.empty())
        return;
    RSSData::tRSSItem stored_row = stored(item);
    if (has_picture_file(stored_row)) {
        if (stored_row.local_thumb_file_path != file)
            ::unlink(file.c_str());
        return;
    }
    stored_row.local_thumb_file_path = file;
    if (CRSSDBMgr::Instance().UpdateItem(stored_row) != 0)
        ::unlink(file.c_str());
}

}
