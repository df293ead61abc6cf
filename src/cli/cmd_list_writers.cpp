#include <iostream>

#include "cli/Commands.h"

namespace kavori::cli {

int RunListWriters(const ArgList&) {
    std::cerr << "kavori-cli: this command is not available yet\n";
    return 1;
}

} // namespace kavori::cli
