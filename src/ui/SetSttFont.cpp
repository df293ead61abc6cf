/*
 * Builds one toolbar row that edits a subtitle channel (TStt): Fill loads a channel into the
 * controls, the controls and the two drop-down pickers change the frame's state, and Values reads
 * it all back into a copy of the loaded channel, which Commit hands to OnCommit. Colours come from
 * a 16-entry palette and are stored in the channel as 0x00BBGGRR. colourIndex_ is -1 when the
 * channel's colour is not in that palette, and then the channel's own colour is kept. Choosing a
 * code page reads the first lines of the channel's subtitle file and shows them, converted, in a
 * parentless tool-tip balloon. The balloon closes itself after kBalloonMilliseconds, and
 * hideBalloon closes it on refill, commit, a new code page or destruction.
 */
#include "ui/SetSttFont.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWidgetAction>

#include "app/LanguageTable.h"
#include "ui/LanguageApply.h"
#include "ui/SetSttFontCodePages.h"

namespace kavori {

namespace {

// Excerpt keeps this many lines; ChooseCodePage reads one more so that Excerpt can tell the file
// goes on and append "...".
constexpr int kExcerptLines = 15;
constexpr int kBalloonMilliseconds = 30000;
// Font size used when the size box holds text that is not a whole number.
constexpr int kDefaultSize = 16;

// The English keys of the texts the frame builds at run time. "%s" and "%d" are swapped for values
// by QString::replace after translation, not by arg().
const QStringList kSttFontRunTimeTexts = {
    QStringLiteral("Code Page %s"),
    QStringLiteral("Excerpt from the subtitle file with the selected codepage:"),
    QStringLiteral("Color #%d"),
    QStringLiteral("Cannot open file %s"),
    QStringLiteral("Kavori"),
};

QColor paletteColor(int index) { return QColor::fromRgb(SubtitleColours()[size_t(index)]); }

QToolButton* toolButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// Reads the size box, ignoring surrounding blanks: " 18 " gives 18, "abc" or "" gives kDefaultSize
// (16).
int sizeOf(const QString& text) {
    bool ok = false;
    int size = text.trimmed().toInt(&ok);
    return ok ? size : kDefaultSize;
}

} // namespace

// The frame starts with no channel loaded; Fill must be called before Values has anything but the
// defaults.
TFrame_SetSttFont::TFrame_SetSttFont(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame_SetSttFont"));
    setProperty(NameScopeProperty, true);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    texts_ = new TTextStorageObject(this, QStringLiteral("Texts"), kSttFontRunTimeTexts);
    // Default error reporter; callers may replace ShowError, for example to avoid a modal box.
    ShowError = [this](const QString& text) { QMessageBox::warning(this, Translate(QStringLiteral("Kavori")), text); };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    // The controls from left to right.
    addLanguageList(row);
    addFontNameList(row);
    addFontSizeList(row);
    addStyleButtons(row);
    addColourButton(row);
    addCodePageButton(row);
    addFontAndSaveButtons(row);
    row->addStretch(1);
    // Must follow addColourButton because it paints into colour_; with colourIndex_ still -1 it
    // draws the empty-frame bar.
    updateColourButton();
}

void TFrame_SetSttFont::addLanguageList(QHBoxLayout* row) {
    language_ = new QComboBox(this);
    language_->setObjectName(QStringLiteral("Stt_lang"));
    language_->setAccessibleName(QStringLiteral("Languages"));
    language_->setToolTip(QStringLiteral("Language of the subtitle stream"));
    // The item data is the language table row, so item i is row i. Fill and Values look rows up
    // through this data, not through the item text.
    for (int r = 0; r < LanguageCount; ++r) language_->addItem(QString::fromStdString(LanguageName(r)), r);
    // Duplicate-name rows stay in the list, but are disabled and hidden, so indexes still line up
    // with table rows.
    ui::HideRepeatedLanguages(language_);
    // Narrow enough for the whole row to fit in the tree; the open list
    // shows the names in full.
    language_->setMinimumContentsLength(7);
    language_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(language_);
}

void TFrame_SetSttFont::addFontNameList(QHBoxLayout* row) {
    fontName_ = new QComboBox(this);
    fontName_->setObjectName(QStringLiteral("stt_font_name"));
    fontName_->setAccessibleName(QStringLiteral("Fonts"));
    fontName_->setToolTip(QStringLiteral("Font face name"));
    fontName_->setMinimumContentsLength(8);
    fontName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Each family is added in its own face; Fill and browseFont match against these texts without
    // regard to case.
    AddInstalledFonts(fontName_);
    row->addWidget(fontName_);
}

void TFrame_SetSttFont::addFontSizeList(QHBoxLayout* row) {
    fontSize_ = new QComboBox(this);
    fontSize_->setObjectName(QStringLiteral("stt_font_size"));
    fontSize_->setAccessibleName(QStringLiteral("Sizes"));
    fontSize_->setToolTip(QStringLiteral("Size of the font, 16-18 recommended"));
    // Editable so any size can be typed; NoInsert keeps typed values out of the preset list.
    // sizeOf parses whatever text is current.
    fontSize_->setEditable(true);
    fontSize_->setInsertPolicy(QComboBox::NoInsert);
    fontSize_->addItems({QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                         QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"),
                         QStringLiteral("16"), QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"),
                         QStringLiteral("24"), QStringLiteral("26"), QStringLiteral("28"), QStringLiteral("36"),
                         QStringLiteral("72")});
    fontSize_->setMinimumContentsLength(3);
    row->addWidget(fontSize_);
}

void TFrame_SetSttFont::addStyleButtons(QHBoxLayout* row) {
    bold_ = toolButton(this, "bt_bold", QStringLiteral("Bold"), QStringLiteral("Bold"));
    bold_->setCheckable(true);
    QFont bf = bold_->font();
    bf.setBold(true);
    bold_->setFont(bf);
    italic_ = toolButton(this, "Bt_Italic", QStringLiteral("Italic"), QStringLiteral("Italic"));
    italic_->setCheckable(true);
    QFont itf = italic_->font();
    itf.setItalic(true);
    italic_->setFont(itf);
    row->addWidget(bold_);
    row->addWidget(italic_);
}

// Colour: a 4 x 4 palette in a drop-down.
void TFrame_SetSttFont::addColourButton(QHBoxLayout* row) {
    colour_ = toolButton(this, "SubMnu_color", QStringLiteral("Color"), QStringLiteral("Text color"));
    colour_->setPopupMode(QToolButton::InstantPopup);
    colour_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* colourMenu = new QMenu(colour_);
    auto* grid = new QWidget(colourMenu);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setSpacing(2);
    gridLayout->setContentsMargins(3, 3, 3, 3);
    // Swatch i sits at row i/4, column i%4: i = 6 lands on row 1, column 2.
    for (int i = 0; i < 16; ++i) {
        auto* swatch = new QToolButton(grid);
        QString name = Translate(QStringLiteral("Color #%d"));
        name.replace(QLatin1String("%d"), QString::number(i));
        swatch->setToolTip(name);
        swatch->setAccessibleName(name);
        QPixmap pm(18, 18);
        pm.fill(paletteColor(i));
        {
            QPainter p(&pm);
            p.setPen(Qt::darkGray);
            // Outlines the 18 x 18 swatch's outer pixels so that light colours stay visible. The
            // painter's scope ends before setIcon, so painting is finished when the pixmap is
            // used.
            p.drawRect(0, 0, 17, 17);
        }
        swatch->setIcon(QIcon(pm));
        swatch->setAutoRaise(true);
        // The menu is closed first so that the popup is gone before ChooseColour repaints the
        // button icon.
        connect(swatch, &QToolButton::clicked, this, [this, i, colourMenu] {
            colourMenu->close();
            ChooseColour(i);
        });
        gridLayout->addWidget(swatch, i / 4, i % 4);
    }
    auto* gridAction = new QWidgetAction(colourMenu);
    gridAction->setDefaultWidget(grid);
    colourMenu->addAction(gridAction);
    colour_->setMenu(colourMenu);
    row->addWidget(colour_);
}

// Code page: the list of code pages, at most 12 rows visible.
void TFrame_SetSttFont::addCodePageButton(QHBoxLayout* row) {
    codePageButton_ = toolButton(this, "SubMnu_CodePage", QStringLiteral("Code Page"),
                                 QStringLiteral("Code page (SRT file encoding)"));
    codePageButton_->setPopupMode(QToolButton::InstantPopup);
    auto* codePageMenu = new QMenu(codePageButton_);
    codePages_ = new QListWidget(codePageMenu);
    for (const TCodePageEntry& e : CodePageList()) {
        auto* item = new QListWidgetItem(e.Text, codePages_);
        // Stores the code page number on the item; the click handler and Fill look it up by this
        // value, not by row.
        item->setData(Qt::UserRole, e.CodePage);
    }
    // Falls back to the font height plus 4 when the list gives no row hint, for example when no
    // code page passed the filter and the list is empty.
    int rowHeight = codePages_->sizeHintForRow(0) > 0 ? codePages_->sizeHintForRow(0) : fontMetrics().height() + 4;
    // Tall enough for at most 12 rows plus the frame: with 38 entries and 20-pixel rows that is
    // 240 pixels plus twice the frame width, and the rest scrolls.
    codePages_->setFixedHeight(rowHeight * std::min<int>(12, codePages_->count()) + 2 * codePages_->frameWidth());
    // Adds 30 pixels beside the widest entry.
    codePages_->setMinimumWidth(codePages_->sizeHintForColumn(0) + 30);
    connect(codePages_, &QListWidget::itemClicked, this, [this, codePageMenu](QListWidgetItem* item) {
        codePageMenu->close();
        ChooseCodePage(item->data(Qt::UserRole).toInt());
    });
    auto* listAction = new QWidgetAction(codePageMenu);
    listAction->setDefaultWidget(codePages_);
    codePageMenu->addAction(listAction);
    codePageButton_->setMenu(codePageMenu);
    row->addWidget(codePageButton_);
}

void TFrame_SetSttFont::addFontAndSaveButtons(QHBoxLayout* row) {
    auto* browse = toolButton(this, "bt_browsefont", QStringLiteral("..."),
                              QStringLiteral("Click here to open the font selection dialog"));
    connect(browse, &QToolButton::clicked, this, &TFrame_SetSttFont::browseFont);
    row->addWidget(browse);

    auto* save = toolButton(this, "bt_close", QStringLiteral("Save changes"), QStringLiteral("Save the changes"));
    connect(save, &QToolButton::clicked, this, &TFrame_SetSttFont::Commit);
    row->addWidget(save);
}

// The balloon has no parent, so it would outlive the frame unless it is closed here.
TFrame_SetSttFont::~TFrame_SetSttFont() { hideBalloon(); }

QString TFrame_SetSttFont::Translate(const QString& text) const { return texts_->Translate(text); }

// Only the low 24 bits are compared, so any top byte is ignored. When the palette holds the same
// colour twice, the lower index wins.
int TFrame_SetSttFont::PaletteIndexOf(int32_t bgr) {
    for (int i = 0; i < 16; ++i)
        if (PaletteColour(i) == (bgr & 0xFFFFFF)) return i;
    return -1;
}

void AddInstalledFonts(QComboBox* list) {
    for (const QString& family : QFontDatabase::families()) {
        list->addItem(family);
        const QFont face(family, 12);
        const int i = list->count() - 1;
        list->setItemData(i, face, Qt::FontRole);
        list->setItemData(i, QSize(0, QFontMetrics(face).height() * 3 / 2), Qt::SizeHintRole);
    }
}

QString InstalledFontFor(const QString& wanted) {
    const QStringList families = QFontDatabase::families();
    auto installed = [&](const QString& name) {
        for (const QString& f : families)
            if (f.compare(name, Qt::CaseInsensitive) == 0) return f;
        return QString();
    };
    if (QString f = installed(wanted); !f.isEmpty()) return f;
    // The family the font configuration substitutes for it.
    QFont asked(wanted);
    if (QString f = installed(QFontInfo(asked).family()); !f.isEmpty()) return f;
    if (QString f = installed(QStringLiteral("DejaVu Sans")); !f.isEmpty()) return f;
    if (QString f = installed(QFontInfo(QFont()).family()); !f.isEmpty()) return f;
    return families.value(0);
}

int32_t TFrame_SetSttFont::PaletteColour(int index) {
    // Masking with 15 keeps any index inside the 16 entries, so 17 reads entry 1. The red and blue
    // bytes are then swapped: 0x00112233 becomes 0x00332211.
    uint32_t argb = SubtitleColours()[size_t(index & 15)];
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return int32_t(b << 16 | g << 8 | r);
}

void TFrame_SetSttFont::Fill(const TStt& channel, const QString& mainFontName) {
    // The balloon shows the previous channel's file, so it is closed before the controls change.
    hideBalloon();
    channel_ = channel;
    int row = FirstRowOfLanguage(LanguageRowByCode(channel.Language));
    // A language code the table does not place on a listed row falls back to item 0.
    language_->setCurrentIndex(language_->findData(row) < 0 ? 0 : language_->findData(row));

    // A font that is not installed (the usual default "Tahoma" on Linux) is
    // replaced by one that is, and that name is shown.
    int font = fontName_->findText(QString::fromStdString(channel.FontName), Qt::MatchFixedString);
    // A font missing from the list (case ignored) is looked up through InstalledFontFor, using
    // mainFontName when it is given. If that still misses, item 0 is shown.
    if (font < 0)
        font = fontName_->findText(InstalledFontFor(mainFontName.isEmpty() ? QString::fromStdString(channel.FontName)
                                                                            : mainFontName),
                                   Qt::MatchFixedString);
    fontName_->setCurrentIndex(font < 0 ? 0 : font);
    fontSize_->setEditText(QString::number(channel.FontSize));
    // Style bit 1 is bold and bit 2 is italic, the same bits Values writes back.
    bold_->setChecked(channel.Style & 1);
    italic_->setChecked(channel.Style & 2);
    // -1 when the channel's colour is not in the palette. Values then leaves the channel's colour
    // untouched.
    colourIndex_ = PaletteIndexOf(channel.Colour);
    updateColourButton();
    codePage_ = channel.CodePage;
    QString text = CodePageText(codePage_);
    // Highlights the matching row. A code page that is not in the list leaves the current row as
    // it is.
    for (int i = 0; i < codePages_->count(); ++i)
        if (codePages_->item(i)->data(Qt::UserRole).toInt() == codePage_) codePages_->setCurrentRow(i);
    QString caption = Translate(QStringLiteral("Code Page %s"));
    // An unlisted code page has empty text, so the plain caption is shown instead of "Code Page "
    // with nothing after it.
    codePageButton_->setText(text.isEmpty() ? QStringLiteral("Code Page") : caption.replace(QLatin1String("%s"), text));
}

TStt TFrame_SetSttFont::Values() const {
    // Starting from the loaded channel keeps the file and every field the row does not edit.
    TStt s = channel_;
    s.Language = LanguageCode(language_->currentData().toInt());
    s.FontName = fontName_->currentText().toStdString();
    s.FontSize = sizeOf(fontSize_->currentText());
    s.CodePage = codePage_;
    s.Style = uint8_t((bold_->isChecked() ? 1 : 0) | (italic_->isChecked() ? 2 : 0));
    if (colourIndex_ >= 0) s.Colour = PaletteColour(colourIndex_);
    return s;
}

void TFrame_SetSttFont::Commit() {
    hideBalloon();
    // The balloon is closed before the callback, so whatever OnCommit does to the frame finds no
    // balloon open.
    if (OnCommit) OnCommit(Values());
}

void TFrame_SetSttFont::ChooseColour(int index) {
    // Out-of-range indexes clear the choice, which makes Values keep the channel's own colour.
    colourIndex_ = (index >= 0 && index < 16) ? index : -1;
    updateColourButton();
}

void TFrame_SetSttFont::updateColourButton() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(palette().color(QPalette::ButtonText));
    // The letter fills the top 12 pixels of the 16 x 16 icon; the bottom 4 hold the colour bar.
    p.drawText(QRect(0, 0, 16, 12), Qt::AlignCenter, QStringLiteral("A"));
    // The 4-pixel bar: the colour, or an empty frame without one.
    if (colourIndex_ >= 0) p.fillRect(QRect(0, 12, 16, 4), paletteColor(colourIndex_));
    else {
        p.setPen(Qt::darkGray);
        // A 15 x 3 rectangle drawn with a one-pixel pen covers pixels 0-15 by 12-15, the same area
        // as the colour bar.
        p.drawRect(QRect(0, 12, 15, 3));
    }
    p.end();
    colour_->setIcon(QIcon(pm));
}

QString TFrame_SetSttFont::Excerpt(const std::vector<std::string>& lines, int codePage) {
    // Takes at most the first 15 lines. With 16 lines read, 15 are converted and "..." is added
    // below them.
    const std::vector<std::string> head(lines.begin(), lines.begin() + std::ptrdiff_t(std::min(lines.size(), size_t(kExcerptLines))));
    QStringList out;
    for (const std::string& line : CodePageLinesToUtf8(codePage, head)) out << QString::fromStdString(line);
    if (lines.size() > size_t(kExcerptLines)) out << QStringLiteral("...");
    return out.join(QLatin1Char('\n'));
}

void TFrame_SetSttFont::ChooseCodePage(int codePage) {
    hideBalloon();
    // The new code page is kept even if the file cannot be opened, so Values returns it either
    // way.
    codePage_ = codePage;
    for (int i = 0; i < codePages_->count(); ++i)
        if (codePages_->item(i)->data(Qt::UserRole).toInt() == codePage) codePages_->setCurrentRow(i);
    QString caption = Translate(QStringLiteral("Code Page %s"));
    codePageButton_->setText(caption.replace(QLatin1String("%s"), CodePageText(codePage)));

    // The subtitle file as lines of bytes.
    const QString path = QString::fromStdString(channel_.File);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QString message = Translate(QStringLiteral("Cannot open file %s"));
        if (ShowError) ShowError(message.replace(QLatin1String("%s"), path));
        return;
    }
    std::vector<std::string> lines;
    // Stops after 16 lines: one beyond kExcerptLines is enough for Excerpt to add "...". A line
    // longer than the 64 KiB read limit is split, and the rest is read as a further line.
    while (!file.atEnd() && lines.size() <= size_t(kExcerptLines)) {
        QByteArray line = file.readLine(64 * 1024);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        lines.emplace_back(line.constData(), size_t(line.size()));
    }
    excerpt_ = Excerpt(lines, codePage);

    // A top-level tool-tip window, not a child, so it can extend beyond the frame.
    // WA_DeleteOnClose deletes it whenever it closes.
    auto* balloon = new QLabel(nullptr, Qt::ToolTip);
    balloon->setAttribute(Qt::WA_DeleteOnClose);
    balloon->setObjectName(QStringLiteral("SttExcerptBalloon"));
    balloon->setTextFormat(Qt::RichText);
    balloon->setText(QStringLiteral("<b>%1</b><br>%2")
                         .arg(Translate(QStringLiteral("Excerpt from the subtitle file with the selected codepage:"))
                                  .toHtmlEscaped(),
                              excerpt_.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"))));
    balloon->setMargin(6);
    balloon->setPalette(QToolTip::palette());
    balloon->setAutoFillBackground(true);
    balloon->adjustSize();
    // Placed just below the frame's bottom-left corner, in screen coordinates.
    balloon->move(mapToGlobal(QPoint(0, height())));
    balloon->show();
    balloon_ = balloon;
    // Timed to the balloon itself, so the timer dies with it if it is closed earlier. balloon_ is
    // a QPointer and becomes null once the balloon is deleted.
    QTimer::singleShot(kBalloonMilliseconds, balloon, &QLabel::close);
}

bool TFrame_SetSttFont::ExcerptVisible() const { return balloon_ && balloon_->isVisible(); }

void TFrame_SetSttFont::hideBalloon() {
    if (balloon_) balloon_->close();
    // Closing deletes the balloon through WA_DeleteOnClose. The pointer is cleared at once so that
    // ExcerptVisible reports false immediately.
    balloon_ = nullptr;
}

void TFrame_SetSttFont::browseFont() {
    QFont initial(fontName_->currentText(), sizeOf(fontSize_->currentText()));
    initial.setBold(bold_->isChecked());
    initial.setItalic(italic_->isChecked());
    bool ok = false;
    // The dialog starts from the row's current font, size and style. Cancelling leaves every
    // control unchanged.
    QFont chosen = QFontDialog::getFont(&ok, initial, this);
    if (!ok) return;
    // Sizes are kept within 8 to 48 points: 72 becomes 48, and a pixel-sized font, whose point
    // size is -1, becomes 8.
    int size = std::clamp(chosen.pointSize(), 8, 48);
    int i = fontName_->findText(chosen.family(), Qt::MatchFixedString);
    if (i < 0) {
        // A family the list does not hold is added at the top, so that it can be selected and
        // saved.
        fontName_->insertItem(0, chosen.family());
        i = 0;
    }
    fontName_->setCurrentIndex(i);
    fontSize_->setEditText(QString::number(size));
    bold_->setChecked(chosen.bold());
    italic_->setChecked(chosen.italic());
}

} // namespace kavori
