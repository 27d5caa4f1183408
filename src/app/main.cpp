// The desktop program: the main window, with any files named on the command
// line added to its list in the order given.

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "app/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Loopsmith"));
    loopsmith::TFrmLoopsmith window;
    window.show();
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        files << QFileInfo(argument).absoluteFilePath();
    window.AddFiles(files, -1);
    return QApplication::exec();
}
