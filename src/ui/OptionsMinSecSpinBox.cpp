#include "ui/OptionsMinSecSpinBox.h"

namespace kavori {

namespace {
// The leading decimal number of a part (blanks around it ignored); 0 when the
// part is not a number.
int partValue(const QString& part) {
    bool ok = false;
    long long v = part.trimmed().toLongLong(&ok);
    if (!ok || v < 0) return 0;
    return v > 1000000 ? 1000000 : int(v);
}
} // namespace

TMinSecSpinBox::TMinSecSpinBox(QWidget* parent) : QSpinBox(parent) {
    setRange(0, 86399); // below one day
    setSingleStep(15);
    setAccelerated(true);
}

QString TMinSecSpinBox::MinSecText(int seconds) {
    if (seconds < 0) seconds = 0;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int TMinSecSpinBox::ParseMinSec(const QString& text) {
    int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) return partValue(text) * 60;
    return partValue(text.left(colon)) * 60 + partValue(text.mid(colon + 1));
}

QString TMinSecSpinBox::textFromValue(int value) const { return MinSecText(value); }

int TMinSecSpinBox::valueFromText(const QString& text) const {
    return qBound(minimum(), ParseMinSec(text), maximum());
}

QValidator::State TMinSecSpinBox::validate(QString& text, int&) const {
    // Any text reads as a value; unreadable parts count 0.
    return text.trimmed().isEmpty() ? QValidator::Intermediate : QValidator::Acceptable;
}

void TMinSecSpinBox::fixup(QString& text) const { text = MinSecText(valueFromText(text)); }

} // namespace kavori
