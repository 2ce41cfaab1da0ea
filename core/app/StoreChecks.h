#pragma once
// What the start-up checks of the program's own stores before the window and
// the controller open them: the data folders, the registry hives, the folder
// settings and the feed database. Whatever is found is told in a message box
// (no owner; the text also goes to the debug output) and worked around; a
// store the program cannot run without ends the start.

class CAppSettings;

// False, once the user was told which folder and why, when the data folder
// or the image folder could not be made: the program has no place for its
// feed database and pictures, and never one relative to the current folder.
// A default folder that has a stand-in is told about with the stand-in used.
bool data_folders_made(const CAppSettings& settings);

// Lines of the hives that cannot be read go to each hive's side file, and the user is told.
void set_aside_damaged_hive_lines();

// After CAppSettings::Load: the folder settings that named a folder not usable
// here, made or left for the default.
void tell_folder_settings(const CAppSettings& settings);

// The feed database checked; a damaged one is kept aside and what can be read
// of it carried into a new one. False, once the user was told, when it is
// damaged and cannot be repaired (it is left as it was).
bool feed_database_usable(const CAppSettings& settings);
