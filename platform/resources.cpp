// Resource look-ups, the same on every backend: strings and icons from the program's resource module.
#include <string>

#include "platform/resources.h"

namespace korvane::platform {

std::string LoadString(const ResourceModule& resources, int id) {
    return resources.FindString(id).value_or(std::string());
}

Icon LoadIcon(const ResourceModule& resources, int id) { return resources.FindIcon(id); }

}  // namespace korvane::platform
