/*
 * Routes every shown text through one replaceable translation function, and lets widgets and
 * actions remember the English key behind a caption, hint or accessible name in a Qt property.
 * RetranslateKeyed uses those keys to set the texts again after the language changes. It also
 * builds menu mnemonics so that no two items of a menu share a letter, and hides duplicate rows in
 * a language list.
 */
#include "ui/UiText.h"

#include "app/LanguageTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QStandardItemModel>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QWidget>

namespace kavori::ui {

namespace {
TUiTranslator& translator() {
    // One translator for the process; SetUiTranslator replaces it.
    static TUiTranslator t;
    return t;
}
} // namespace

void SetUiTranslator(TUiTranslator t) { translator() = std::move(t); }

std::string UiTranslate(const std::string& english) {
    const TUiTranslator& t = translator();
    // An empty function means no translation, so the English key itself is shown.
    return t ? t(english) : english;
}

QString UiTr(const char* english) { return QString::fromStdString(UiTranslate(english)); }

QString UiFmt(const char* english, const TLogArgs& args) {
    return QString::fromStdString(FormatOrRaw(UiTranslate(english), args));
}

namespace {

const char* keyProperty(TTextRole role) {
    switch (role) {
    case TTextRole::Caption: return "kavoriKeyCaption";
    case TTextRole::Hint: return "kavoriKeyHint";
    case TTextRole::Accessible: return "kavoriKeyAccessible";
    }
    // Reached only with a value outside the enum.
    return "";
}

void setText(QObject* o, TTextRole role, const QString& text) {
    switch (role) {
    case TTextRole::Caption:
        // QMenu and QAbstractButton are tried before the plain QWidget case because they are
        // widgets too; otherwise a menu's window title would be set instead of its title.
        if (auto* a = qobject_cast<QAction*>(o)) a->setText(text);
        else if (auto* m = qobject_cast<QMenu*>(o)) m->setTitle(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(o)) l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(text);
        else if (auto* w = qobject_cast<QWidget*>(o)) w->setWindowTitle(text);
        break;
    case TTextRole::Hint:
        if (auto* a = qobject_cast<QAction*>(o)) {
            a->setToolTip(text);
            a->setStatusTip(text);
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
            w->setToolTip(text);
            w->setStatusTip(text);
        }
        break;
    case TTextRole::Accessible:
        if (auto* w = qobject_cast<QWidget*>(o)) w->setAccessibleName(text);
        break;
    }
}

void retranslateOne(QObject* o) {
    for (TTextRole role : {TTextRole::Caption, TTextRole::Hint, TTextRole::Accessible}) {
        const QVariant key = o->property(keyProperty(role));
        // Only roles that SetTrText keyed are set again, so texts that were set directly stay as
        // they are.
        if (key.isValid()) setText(o, role, UiTr(key.toByteArray().constData()));
    }
}

// The position of the mnemonic mark in a caption, -1 for none.
int mnemonicAt(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        // "&&" is a literal ampersand, so both characters are skipped: in "Save && &Quit" the
        // search passes index 5 and returns 8.
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        // An ampersand followed by a non-alphanumeric character means there is no mnemonic, and
        // the search stops at the first such mark.
        return text[i + 1].isLetterOrNumber() ? i : -1;
    }
    return -1;
}

} // namespace

void SetTrText(QObject* object, const char* english, TTextRole role) {
    if (!object) return;
    // The key is stored before the text is set, so a later RetranslateKeyed sees the same English
    // key.
    object->setProperty(keyProperty(role), QByteArray(english));
    setText(object, role, UiTr(english));
}

void RetranslateKeyed(QObject* root) {
    if (!root) return;
    retranslateOne(root);
    for (QObject* o : root->findChildren<QObject*>()) retranslateOne(o);
}

QString StripMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // A trailing lone "&" has nothing after it and is kept as it is.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;  // "&&" gives "&"; "&x" gives "x"
        }
        out += text[i];
    }
    return out;
}

void AssignMnemonics(const QList<QAction*>& actions) {
    QSet<QChar> used;
    QList<QAction*> pending;
    // Items whose caption holds a free mnemonic keep it.
    for (QAction* a : actions) {
        if (!a || a->isSeparator()) continue;
        QString text = a->menu() ? a->menu()->title() : a->text();
        // Appends three dots unless the text already ends with "..." or the single ellipsis
        // character.
        if (a->property(OpensDialogProperty).toBool() && !text.endsWith(QLatin1String("...")) &&
            !text.endsWith(QChar(0x2026))) {
            text += QLatin1String("...");
            if (a->menu()) a->menu()->setTitle(text);
            else a->setText(text);
        }
        const int at = mnemonicAt(text);
        const QChar letter = at >= 0 ? text[at + 1].toLower() : QChar();
        // Letters are compared in lower case, so "&File" and "&fonts" would clash. The second item
        // goes to the pending list and gets a new letter.
        if (at >= 0 && !used.contains(letter)) used.insert(letter);
        else pending << a;
    }
    for (QAction* a : pending) {
        const QString plain = StripMnemonic(a->menu() ? a->menu()->title() : a->text());
        // Word initials first, then any letter or digit.
        int chosen = -1;
        for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
            for (int i = 0; i < plain.size(); ++i) {
                const QChar c = plain[i];
                if (!c.isLetterOrNumber() || used.contains(c.toLower())) continue;
                // Pass 0 accepts only characters at a word start; pass 1 takes any free letter or
                // digit. With "o" used, "Open File" becomes "Open &File".
                if (pass == 0 && i > 0 && plain[i - 1].isLetterOrNumber()) continue;
                chosen = i;
                break;
            }
        }
        QString escaped;
        for (int i = 0; i < plain.size(); ++i) {
            if (i == chosen) escaped += QLatin1Char('&');
            escaped += plain[i];
            // Literal ampersands in the stripped text are doubled so that they do not become
            // mnemonics.
            if (plain[i] == QLatin1Char('&')) escaped += QLatin1Char('&');
        }
        // With no free character, chosen stays -1 and the caption is set without any mnemonic.
        if (chosen >= 0) used.insert(plain[chosen].toLower());
        if (a->menu()) a->menu()->setTitle(escaped);
        else a->setText(escaped);
    }
}

void HideRepeatedLanguages(QComboBox* box) {
    // Either cast may fail for a custom model or view, and each step is skipped when it does.
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    auto* view = qobject_cast<QListView*>(box->view());
    for (int row = 0; row < box->count() && row < LanguageCount; ++row) {
        if (FirstRowOfLanguage(row) == row) continue;
        if (model) model->item(row)->setEnabled(false);
        if (view) view->setRowHidden(row, true);
    }
}

} // namespace kavori::ui
