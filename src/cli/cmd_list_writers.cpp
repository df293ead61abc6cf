// kavori-cli --list-writers: the writers found, each with its drive letter.
#include <iostream>

#include "burn/LibburnEngine.h"
#include "cli/Commands.h"

namespace kavori::cli {

int RunListWriters(const ArgList&) {
    TLibburnEngine engine(true);
    int count = engine.GetDvdWritersCount();
    if (count == 0) {
        std::cerr << "No writers found.\n";
        return 0;
    }
    for (int i = 0; i < count; ++i)
        std::cout << engine.GetWriterDosDevice(i) << ": " << engine.GetDvdWriterName(i) << " ("
                  << engine.GetWriterAddress(i) << ")\n";
    return 0;
}

} // namespace kavori::cli
