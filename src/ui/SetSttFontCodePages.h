#pragma once
// The code pages offered for subtitle files: the Windows code pages this
// system's iconv converts, in code page order, each with its descriptive name
// without the leading number ("(ANSI - Latin I)" for 1252). Built once.
#include <QString>
#include <vector>

namespace kavori {

struct TCodePageEntry {
    int CodePage;
    QString Text;
};

const std::vector<TCodePageEntry>& CodePageList();
// The entry text of a code page; "" when it is not in the list.
QString CodePageText(int codePage);

} // namespace kavori
