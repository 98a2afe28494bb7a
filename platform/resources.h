// The program's resources: dialog templates, strings, icons and the version record, looked up
// by number. The program hands its ResourceModule to the layer: to its application object (which
// names the application from the version record) and to each dialog made from a template number
// (whose icon controls come from the same module).
#pragma once

#include <optional>
#include <string>

#include "platform/dialog_template.h"
#include "platform/icon.h"

namespace korvane::platform {

// The version record: what the desktop and the About box show about the program.
struct VersionInfo {
    std::string fileVersion;     // "1.0.0.1"
    std::string productVersion;  // "1.0.0.1"
    std::string fileVersionText;     // the string form, "1, 0, 0, 1"
    std::string productVersionText;
    unsigned language = 0x0409;  // US English
    unsigned codePage = 1200;    // Unicode
    std::string fileDescription;
    std::string internalName;    // also the application's name
    std::string originalFilename;
    std::string productName;
    std::string comments;        // the maker's web address
    std::string legalCopyright;  // the maker's notice
    std::string companyName;
    std::string legalTrademarks;
    std::string privateBuild;
    std::string specialBuild;
};

class ResourceModule {
public:
    virtual ~ResourceModule() = default;
    virtual const DialogTemplate* FindDialog(int id) const = 0;
    virtual std::optional<std::string> FindString(int id) const = 0;
    virtual Icon FindIcon(int id) const = 0;  // a null icon when there is none
    virtual const VersionInfo& Version() const = 0;
};

// Lookups in a program's resources.
std::string LoadString(const ResourceModule& resources, int id);  // empty when there is no such string
Icon LoadIcon(const ResourceModule& resources, int id);           // null when there is no such icon

}  // namespace korvane::platform
