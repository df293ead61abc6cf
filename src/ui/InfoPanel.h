#pragma once
// The information panel (`Dkp_Info`): a column of one-line labels on the tool
// tip colour. "Global:" with the project's segment count and total duration,
// then "Details:" with the facts of the segment shown in the preview.
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace kavori {
struct TSegmentData;
struct TProjectSummary;
} // namespace kavori

namespace kavori::ui {

class TInfoPanel : public QWidget {
    Q_OBJECT
public:
    using TTranslate = std::function<QString(const char*)>;
    explicit TInfoPanel(QWidget* parent = nullptr);

    void SetSummary(const TProjectSummary& summary);
    // The headings in the current language.
    void Retranslate();
    // The segment shown in the preview; null for none.
    void SetSegment(const TSegmentData* segment);

    // The texts as shown, top to bottom (tests, accessibility).
    QStringList Lines() const;

private:
    QLabel* label(bool heading = false);
    QLabel* global_;
    QLabel* count_;
    QLabel* duration_;
    QLabel* detailsHeading_;
    QLabel* details_[5];
    QLabel* streams_;
};

} // namespace kavori::ui
