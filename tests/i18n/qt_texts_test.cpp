// Qt's own button texts follow the chosen language and come back to English.
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "i18n/qt_texts.h"

namespace loopsmith {
namespace {

QString yesText() {
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text().remove('&');
}

TEST(QtTexts, ButtonsFollowTheLanguageAndReturnToEnglish) {
    const struct {
        int number;
        const char* yes;
    } kCases[] = {{3, "Ja"}, {5, "Oui"}, {2, "Sí"}, {1, "Yes"}, {9, "Yes"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        UseQtTexts(c.number);
        EXPECT_EQ(yesText(), QString::fromUtf8(c.yes));
    }
    UseQtTexts(1);
}

}  // namespace
}  // namespace loopsmith
