// The run-time texts of the main window and of the session it shows: the
// lines of its text storage ("TsMain"), which language packs translate. Each
// is the English text that serves as its key. The table is data: a JSON array
// of strings in data/texts/main-window.json, compiled into the program as a
// resource and read once.
#include "ui/MainWindowTexts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kavori::ui {

namespace {

const char* const kTextsResource = ":/kavori/texts/main-window.json";

// The table, or an empty list with the reason logged: the resource is
// compiled in, so a failure here is a fault of the build.
QStringList readTexts() {
    QFile file(QString::fromLatin1(kTextsResource));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Cannot open %s: %s", kTextsResource, qPrintable(file.errorString()));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qWarning("%s is not a JSON array of texts: %s at byte %d", kTextsResource, qPrintable(error.errorString()),
                 int(error.offset));
        return {};
    }
    QStringList texts;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            qWarning("%s: entry %d is not a text", kTextsResource, int(texts.size()));
            return {};
        }
        texts << value.toString();
    }
    return texts;
}

} // namespace

QStringList MainWindowRunTimeTexts() {
    static const QStringList texts = readTexts();
    return texts;
}

} // namespace kavori::ui
