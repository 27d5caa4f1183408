/*
 * Keeps at most one Qt translator installed and swaps it when the language changes. UseQtTexts
 * first removes and frees the previous translator, then loads "qtbase_" plus the language's suffix
 * from Qt's translations folder. English, an unknown number or a failed load leaves no translator
 * installed.
 */
#include "i18n/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace loopsmith {

namespace {

// Qt's catalogue suffix for each language number; English has none.
const char* catalogueSuffix(int number) {
    switch (number) {
        case 2: return "es";
        case 3: return "de";
        case 4: return "it";
        case 5: return "fr";
        case 6: return "zh_CN";
        case 7: return "ja";
        default: return nullptr;
    }
}

std::unique_ptr<QTranslator>& installed() {
    // The static owner keeps the installed translator alive between calls.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

void UseQtTexts(int number) {
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        // The translator is removed before it is freed, so Qt never holds a deleted one.
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    const char* suffix = catalogueSuffix(number);
    if (!suffix) return;
    auto translator = std::make_unique<QTranslator>();
    // Number 6, for example, loads "qtbase_zh_CN". On failure the new translator is freed at
    // return.
    if (!translator->load(QStringLiteral("qtbase_") + QLatin1String(suffix),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    current = std::move(translator);
}

}  // namespace loopsmith
