// The program's name as the settings use it, from the path it was started
// by: shared by every host.
#pragma once

#include <string>

// The base name of path (after the last of the separators), cut at its last
// dot unless that dot begins the name (".q" stays ".Q"), upper case (ASCII),
// at most 12 characters.
std::string program_name_of(const std::string& path, const char* separators);
