#pragma once
// Every text the windows show goes through one translation hook, keyed by its
// English text (printf-style formats stay formats until filled). Without a
// hook the English text is shown.
#include <QList>
#include <QString>

class QAction;
class QComboBox;
class QObject;

#include <functional>
#include <string>

#include "support/LogEvent.h"

namespace kavori::ui {

using TUiTranslator = std::function<std::string(const std::string& english)>;

void SetUiTranslator(TUiTranslator translator);
std::string UiTranslate(const std::string& english);

// The translated text.
QString UiTr(const char* english);
// The translated format filled with its arguments (the format itself when
// they do not match it).
QString UiFmt(const char* english, const TLogArgs& args);

// Texts set from an English key that is remembered on the object, so that
// RetranslateKeyed sets them again in the language chosen since.
enum class TTextRole {
    Caption,     // action/button/label text, menu title, window title
    Hint,        // tool tip and status tip
    Accessible,  // accessible name
};
void SetTrText(QObject* object, const char* english, TTextRole role = TTextRole::Caption);
// Every keyed text of the object and of all objects below it.
void RetranslateKeyed(QObject* root);

// Menu captions for the keyboard: an item that opens a dialog ends in "..."
// (property OpensDialogProperty on its action), and every item of the menu
// gets a mnemonic letter no other item of it uses. A mnemonic already in the
// text (a translator's choice) is kept when its letter is free.
inline constexpr const char* OpensDialogProperty = "kavoriOpensDialog";
void AssignMnemonics(const QList<QAction*>& actions);
// The caption without its mnemonic marks ("&&" stays one "&").
QString StripMnemonic(const QString& text);

// A list filled with the language table's rows (item i = row i): the rows
// that repeat an earlier language's name are hidden and cannot be chosen, so
// each language shows once.
void HideRepeatedLanguages(QComboBox* box);

} // namespace kavori::ui
