#pragma once
// A spin box of whole seconds shown as minutes and seconds ("05:00" for 300,
// "90:00" for 5400). A typed "M:S" reads as M x 60 + S (a part that is not a
// number counts 0); a text without ":" is a number of minutes. Steps by 15.
#include <QSpinBox>

namespace kavori {

class TMinSecSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TMinSecSpinBox(QWidget* parent = nullptr);

    static QString MinSecText(int seconds);
    static int ParseMinSec(const QString& text);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
};

} // namespace kavori
