/*
 * Shows project totals and the previewed segment's details as a column of plain-text labels that
 * cut overlong lines with an ellipsis. Every label is a TElidedLabel made by label(), which keeps
 * the full text, elides each line to the current width and shows the full text as a tool tip when
 * something was cut. SetSummary and SetSegment write full texts into fixed labels; Retranslate
 * rewrites only the two headings. Lines returns the full texts in layout order, not the elided
 * ones.
 */
#include "ui/InfoPanel.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/Project.h"
#include "app/SegmentTexts.h"
#include "ui/UiText.h"

namespace kavori::ui {

namespace {
// A label that cuts its text with an ellipsis instead of growing the panel.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        // The shown text is derived at once, so it is right even before the first resize.
        refresh();
    }
    const QString& fullText() const { return full_; }
    // A 10-pixel minimum width lets the dock shrink the panel instead of the label forcing it
    // wider.
    QSize minimumSizeHint() const override { return {10, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        refresh();
    }

private:
    void refresh() {
        QStringList lines = full_.split('\n');
        // Each line is elided on its own to the width minus two pixels, never below 10, so one
        // long line does not cut the others.
        for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, std::max(10, width() - 2));
        const QString shown = lines.join('\n');
        QLabel::setText(shown);
        // What the ellipsis hides is in the tool tip.
        setToolTip(shown != full_ ? full_ : QString());
    }
    QString full_;
};

// The cast holds because label() creates every label of this panel as a TElidedLabel.
TElidedLabel* elided(QLabel* l) { return static_cast<TElidedLabel*>(l); }
} // namespace

// The labels are unnamed: their texts are set by the program, so a language
// pack has nothing to replace on them.
QLabel* TInfoPanel::label(bool heading) {
    auto* l = new TElidedLabel(this);
    l->setTextFormat(Qt::PlainText);
    if (heading) {
        QFont f = l->font();
        f.setBold(true);
        f.setUnderline(true);
        l->setFont(f);
    }
    layout()->addWidget(l);
    return l;
}

TInfoPanel::TInfoPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("InfoPanel");
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The panel takes the tool tip colours of the current palette for its background and text.
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(6, 4, 6, 4);
    box->setSpacing(1);
    // The creation order fixes the top-to-bottom order of the layout and of Lines().
    global_ = label(true);
    count_ = label();
    duration_ = label();
    detailsHeading_ = label(true);
    for (int i = 0; i < 5; ++i) details_[i] = label();
    streams_ = label();
    streams_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addStretch(1);
    Retranslate();
    // Starts with the "no segment" placeholder in the first details line.
    SetSegment(nullptr);
}

void TInfoPanel::Retranslate() {
    elided(global_)->setFullText(UiTr("Global:"));
    elided(detailsHeading_)->setFullText(UiTr("Details:"));
}

void TInfoPanel::SetSummary(const TProjectSummary& summary) {
    elided(count_)->setFullText(QString::fromStdString(summary.CountText));
    elided(duration_)->setFullText(QString::fromStdString(summary.DurationText));
}

void TInfoPanel::SetSegment(const TSegmentData* segment) {
    if (!segment) {
        elided(details_[0])->setFullText(UiTr("Select a file to obtains details"));
        for (int i = 1; i < 5; ++i) elided(details_[i])->setFullText({});
        elided(streams_)->setFullText({});
        return;
    }
    const std::vector<std::string> lines =
        DetailTexts(*segment, [](const std::string& s) { return UiTranslate(s); });
    // The first five detail lines fill the five fixed labels; with fewer, the rest are blanked.
    for (int i = 0; i < 5; ++i)
        elided(details_[i])->setFullText(i < int(lines.size()) ? QString::fromStdString(lines[size_t(i)]) : QString());
    QStringList streams;
    for (size_t i = 5; i < lines.size(); ++i) streams << QString::fromStdString(lines[i]);
    elided(streams_)->setFullText(streams.join('\n'));
}

QStringList TInfoPanel::Lines() const {
    QStringList out;
    for (QLabel* l : {global_, count_, duration_, detailsHeading_, details_[0], details_[1], details_[2], details_[3],
                      details_[4], streams_})
        out << static_cast<const TElidedLabel*>(l)->fullText();
    return out;
}

} // namespace kavori::ui
