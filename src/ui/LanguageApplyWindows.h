#pragma once
// Every window and frame whose texts a language pack translates, created as
// the program creates them, so that a language template can be written
// without starting the program (the build makes its packs this way).
#include <QWidget>

#include <memory>
#include <vector>

namespace kavori {

std::vector<std::unique_ptr<QWidget>> CreateTranslatableWindows();

} // namespace kavori
