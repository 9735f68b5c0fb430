/*
 * Defines the tag table's storage and loads the table from an INI file.
 */
#include "app/tags.h"

#include "app/ini.h"

std::vector<std::string> Sections;
std::vector<TTag> Tags;

void LoadTags(const std::string& F) {
    TIniFile ini;
    ini.Load(F);
    TagsFromIni(ini, Sections, Tags);
}
