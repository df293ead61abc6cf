// The segment tree's rows drawn in every theme: a selected row under the
// mouse, a selected row of an inactive window (a dialog just closed) and a
// hovered row must all keep text that stands out from its background.
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>

#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "ui/OptionsThemes.h"
#include "ui/SegmentEditors.h"
#include "ui/SegmentTree.h"
#include "ui/UiTestApp.h"

using namespace kavori;
using namespace kavori::ui;

namespace {

double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between the row's background (its most frequent colour) and
// its text (the pixel that differs most from that background).
double RowContrast(const QImage& row) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) ++counts[row.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, background = colour;
    double best = 1;
    for (const auto& [colour, n] : counts) best = std::max(best, Contrast(colour, background));
    return best;
}

} // namespace

TEST(SegmentTreeColours, RowTextStaysReadableInEveryThemeWhenSelectedHoveredOrInactive) {
    test::EnsureWidgetApp();
    QStandardItemModel model;
    model.appendRow(new QStandardItem("clip_one - (~ 1 min.)"));
    model.appendRow(new QStandardItem("clip_two - (~ 2 min.)"));
    struct TCase {
        const char* What;
        QStyle::State State;
    } cases[] = {
        {"selected, mouse over it", QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_Active},
        {"selected, window inactive", QStyle::State_Selected},
        {"selected, mouse over it, window inactive", QStyle::State_Selected | QStyle::State_MouseOver},
        {"not selected, mouse over it", QStyle::State_MouseOver | QStyle::State_Active},
    };
    for (const QString& theme : ThemeNames()) {
        ApplyTheme(theme);
        TSegmentTreeView tree;
        auto* delegate = new TSegmentEditLink(&tree, {});
        tree.setItemDelegate(delegate);
        tree.setModel(&model);
        tree.resize(300, 200);
        tree.show();
        for (const TCase& c : cases) {
            const QModelIndex index = model.index(0, 0);
            QStyleOptionViewItem option;
            option.initFrom(tree.viewport());
            option.widget = &tree;
            option.rect = QRect(0, 0, 220, tree.sizeHintForRow(0) + 4);
            option.state = c.State | QStyle::State_Enabled;
            option.showDecorationSelected = true;
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(tree.palette().color(QPalette::Base));
            QPainter painter(&image);
            delegate->paint(&painter, option, index);
            painter.end();
            EXPECT_GE(RowContrast(image), 3.0) << theme.toStdString() << ": " << c.What;
        }
    }
    ApplyTheme("Default");
}
