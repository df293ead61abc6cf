#include "burn/HweLibrary.h"

namespace kavori {

namespace {

struct TMediaCapacity {
    const char* name;
    uint64_t sectors;  // user data capacity in 2048-byte sectors
};

// Smallest usual capacity of each medium type.
constexpr TMediaCapacity kMediaCapacities[] = {
    {"CD-R", 359'849},
    {"CD-RW", 359'849},
    {"DVD-R", 2'295'104},
    {"DVD+R", 2'295'104},
    {"DVD-RW", 2'295'104},
    {"DVD+RW", 2'295'104},
    {"DVD-RAM", 2'236'704},
    {"Dual Layer DVD-R", 4'171'712},
    {"Dual Layer DVD+R", 4'173'824},
    {"BD-R", 12'219'392},
    {"BD-RE", 12'219'392},
};

} // namespace

std::string THweLibrary::GetSuitableMediaList(uint64_t bytes) {
    std::string list;
    for (const auto& m : kMediaCapacities) {
        if (m.sectors * kHweSectorSize < bytes) continue;
        if (!list.empty()) list += ", ";
        list += m.name;
    }
    return list;
}

} // namespace kavori
