// kavori-langpack: makes the language packs shipped with the program.
//
//   kavori-langpack OUTDIR TABLE.tsv
//
// Creates the program's windows on the window-less platform, writes their
// language template, and makes from it
//   OUTDIR/KVR_0000040C.SPK  French, translated by TABLE.tsv
//   OUTDIR/KVR_00000409.SPK  English, the design texts (to switch back)
// Texts of the template that the table does not translate are listed on
// standard error (the names of the language table, mostly native names, are
// not); they stay in English.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "app/LanguageTable.h"
#include "support/Error.h"
#include "support/FileUtils.h"
#include "support/LangList.h"
#include "support/LanguageRecordTable.h"
#include "support/Version.h"
#include "ui/LanguageApply.h"
#include "ui/LanguageApplyWindows.h"

namespace {

using namespace kavori;

// A flag picture of three vertical bands, or a cross on a field.
std::vector<uint8_t> flagImage(bool tricolour) {
    QImage image(36, 24, QImage::Format_RGB32);
    QPainter p(&image);
    if (tricolour) {
        p.fillRect(0, 0, 12, 24, QColor(0x00, 0x23, 0x95));
        p.fillRect(12, 0, 12, 24, Qt::white);
        p.fillRect(24, 0, 12, 24, QColor(0xED, 0x29, 0x39));
    } else {
        p.fillRect(image.rect(), Qt::white);
        p.fillRect(15, 0, 6, 24, QColor(0xCE, 0x11, 0x24));
        p.fillRect(0, 9, 36, 6, QColor(0xCE, 0x11, 0x24));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TPackHeader packHeader(uint16_t id, const char* listName, const char* englishName, bool tricolour) {
    TPackHeader h;
    h.LanguageId = id;
    h.ListName = listName;
    h.Caption = listName;
    h.EnglishName = englishName;
    h.TextLines = {std::string("Kavori ") + englishName + " language pack"};
    h.Flag = flagImage(tricolour);
    h.ProgramVersion = ProgramVersionInt();
    // No font of its own: the windows keep theirs.
    h.FontName.clear();
    h.CharSet = 1;
    h.MinFontSize = 0;
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavori-langpack OUTDIR TABLE.tsv\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string out = IncludeTrailingSeparator(argv[1]);
    TTranslationTable table;
    std::string problem;
    if (!ReadTranslationTable(argv[2], table, &problem)) {
        std::fprintf(stderr, "kavori-langpack: %s\n", problem.c_str());
        return 1;
    }
    try {
        if (!ForceFolders(ExcludeTrailingSeparator(out))) throw KavoriError("Cannot create file " + out);
        auto windows = CreateTranslatableWindows();
        TLangList list;
        list.SetExcludedComps(DefaultExcludedComps());
        TLanguageApply apply(&list);
        const std::string templateFile = out + "KVR_ORIGINAL.SPK";
        apply.WriteTemplate(templateFile, DefaultTemplateInfo());

        TPackHeader templateHeader;
        std::vector<TPackEntry> entries;
        if (!TLanguageRecord::ReadPack(templateFile, templateHeader, entries))
            throw KavoriError("Cannot read the template " + templateFile);
        DeleteFile(templateFile);

        std::vector<TPackEntry> french = entries;
        std::vector<std::string> missing = TranslateEntries(french, table, false);
        TLanguageRecord::WritePack(out + LanguageFileName("KVR_", 0x040C),
                                   packHeader(0x040C, "Français", "French", true), french);
        std::vector<TPackEntry> english = entries;
        TranslateEntries(english, table, true);
        TLanguageRecord::WritePack(out + LanguageFileName("KVR_", 0x0409),
                                   packHeader(0x0409, "English", "English", false), english);
        std::set<std::string> languageNames;
        for (int row = 1; row < LanguageCount; ++row) languageNames.insert(LanguageName(row));
        std::erase_if(missing, [&](const std::string& text) { return languageNames.count(text) != 0; });
        for (const std::string& text : missing) std::fprintf(stderr, "kavori-langpack: untranslated: %s\n", text.c_str());
        std::printf("kavori-langpack: %zu components, %zu texts untranslated\n", entries.size(), missing.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavori-langpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
