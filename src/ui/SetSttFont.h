#pragma once
// The subtitle style editor: one toolbar row that edits a subtitle channel in
// place (the segment tree's editor for a subtitle entry): language, font,
// size, bold, italic, colour from the 16-colour palette, code page of the SRT
// file, a font dialog and "Save changes". Picking a code page shows the first
// lines of the subtitle file read in that code page in a balloon for 30 s.
#include <QFrame>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "app/Stt.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QToolButton;

namespace kavori {

class TTextStorageObject;

// An installed font family for a wanted one: the family itself when it is
// installed, else the family the font configuration matches for it, else
// "DejaVu Sans", else the application's font.
QString InstalledFontFor(const QString& wanted);
// Adds every installed font family to a font list, each shown in its own face
// at 12 points on a row 1.5 times as tall as the face's line.
void AddInstalledFonts(QComboBox* list);

class TFrame_SetSttFont : public QFrame {
    Q_OBJECT
public:
    explicit TFrame_SetSttFont(QWidget* parent = nullptr);
    ~TFrame_SetSttFont() override;

    // Shows a channel. A font that is not installed shows mainFontName.
    void Fill(const TStt& channel, const QString& mainFontName);
    // The channel as edited (file and anything not edited kept from Fill).
    TStt Values() const;
    // "Save changes": closes the excerpt balloon, then hands the values to
    // OnCommit.
    void Commit();
    std::function<void(const TStt& channel)> OnCommit;
    // Reports a file that cannot be read; default: a warning message box.
    std::function<void(const QString& text)> ShowError;

    // What picking in the two drop-downs does.
    void ChooseColour(int index);
    void ChooseCodePage(int codePage);
    int ColourIndex() const { return colourIndex_; }
    int CodePage() const { return codePage_; }

    // The excerpt balloon.
    bool ExcerptVisible() const;
    QString ExcerptText() const { return excerpt_; }
    // The first 15 lines converted from the code page, "..." when there are
    // more, joined by line breaks.
    static QString Excerpt(const std::vector<std::string>& lines, int codePage);

    // The palette index of a 0x00BBGGRR colour, -1 when none matches; and back.
    static int PaletteIndexOf(int32_t bgr);
    static int32_t PaletteColour(int index);

    QString Translate(const QString& text) const;

private:
    // The row's controls, each part added to the row in turn.
    void addLanguageList(QHBoxLayout* row);
    void addFontNameList(QHBoxLayout* row);
    void addFontSizeList(QHBoxLayout* row);
    void addStyleButtons(QHBoxLayout* row);
    void addColourButton(QHBoxLayout* row);
    void addCodePageButton(QHBoxLayout* row);
    void addFontAndSaveButtons(QHBoxLayout* row);
    void browseFont();
    void updateColourButton();
    void hideBalloon();

    TStt channel_;
    int colourIndex_ = -1;
    int codePage_ = 1252;
    QString excerpt_;
    TTextStorageObject* texts_;
    QComboBox* language_;
    QComboBox* fontName_;
    QComboBox* fontSize_;
    QToolButton* bold_;
    QToolButton* italic_;
    QToolButton* colour_;
    QToolButton* codePageButton_;
    QListWidget* codePages_;
    QPointer<QLabel> balloon_;
};

} // namespace kavori
