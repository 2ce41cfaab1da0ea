#pragma once
// For end-to-end tests: where things are in a fresh profile's 1024 x 768
// main window, in the window's own coordinates.

#include "core/app/testing/Screen.h"

namespace app_testing {

// The tree: its favourites' node, the site's folder and its popular channel.
inline constexpr Screen::Point tree{0, 25};
inline constexpr Screen::Size tree_size{180, 200};
inline constexpr Screen::Point my_favorites{68, 41};
inline constexpr Screen::Point youtube_folder{74, 137};
inline constexpr Screen::Point popular_node{73, 161};
// The feed list's first rows, and the whole list area; the first row's
// thumbnail (a press there starts a drag), its text (a click there plays)
// and its star. Rows lie 124 apart.
inline constexpr Screen::Point list{200, 25};
inline constexpr Screen::Size list_size{625, 210};
inline constexpr Screen::Point list_area{205, 30};
inline constexpr Screen::Size list_area_size{615, 660};
inline constexpr Screen::Point row_thumbnail{278, 84};
inline constexpr Screen::Point row_text{500, 110};
inline constexpr Screen::Point favourite_star{781, 43};
// The download pane, where a thumbnail is dropped.
inline constexpr Screen::Point download_pane{925, 150};
// The video window, centred while it plays.
inline constexpr Screen::Point video_window{254, 149};
inline constexpr Screen::Size video_window_size{518, 297};
// The control bar's play and pause buttons (one place for both) and the row of its buttons.
inline constexpr Screen::Point play_pause{857, 729};
inline constexpr Screen::Point bar_buttons{816, 714};
inline constexpr Screen::Size bar_buttons_size{84, 28};
// The failed-play warning, centred: its icon.
inline constexpr Screen::Point warning_icon{220, 376};
inline constexpr Screen::Size warning_icon_size{14, 14};
// The settings button, and on the settings window its feeds tab, that tab's
// field of the number of items, and the Apply button.
inline constexpr Screen::Point settings_button{980, 756};
inline constexpr Screen::Point feeds_tab{69, 667};
inline constexpr Screen::Point item_number_field{455, 645};
inline constexpr Screen::Point apply_button{971, 722};

}
