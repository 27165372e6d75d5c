#pragma once
// The program's settings folder: where the port table, the login credentials
// and the real-time settings files live unless their own variables say
// otherwise. $PELLIX_CONFIG_DIR when set, else $XDG_CONFIG_HOME/pellix (an
// absolute XDG_CONFIG_HOME only), else ~/.config/pellix, with the home folder
// from $HOME or, without it, from the user database.
#include <string>

std::string ConfigDir();

// The program's data folder, for what it makes rather than what the user
// sets: $XDG_DATA_HOME/pellix (an absolute XDG_DATA_HOME only), else
// ~/.local/share/pellix.
std::string DataDir();
