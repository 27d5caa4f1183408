// The desktop program: the main window, with any files named on the command
// line added to its list in the order given.

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "app/main_window.h"
#include "app/options.h"
#include "i18n/language.h"

namespace {

bool runsFromInstalledFolder() {
#ifdef LOOPSMITH_INSTALLED_DIR
    const QString here = QFileInfo(QApplication::applicationDirPath()).canonicalFilePath();
    return !here.isEmpty() && here == QFileInfo(QStringLiteral(LOOPSMITH_INSTALLED_DIR)).canonicalFilePath();
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Loopsmith"));
    loopsmith::SetInstalledCopy(runsFromInstalledFolder());
    loopsmith::InstallFontSubstitutes();
    loopsmith::TFrmLoopsmith window;
    window.show();
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        files << QFileInfo(argument).absoluteFilePath();
    window.AddFiles(files, -1);
    return QApplication::exec();
}
