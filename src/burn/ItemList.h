#pragma once
// A list of texts, each with a value stored beside it: the writer list (the
// value is the drive letter) and the speed list (the value is the speed).
#include <cstdint>
#include <string>
#include <vector>

namespace kavori {

struct TListItem {
    std::string Text;
    int64_t Data = 0;
};

using TItemList = std::vector<TListItem>;

} // namespace kavori
