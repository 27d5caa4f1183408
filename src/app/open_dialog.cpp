#include "app/open_dialog.h"

namespace loopsmith {

std::vector<TFileFilter> OpenImageFilters() { return {}; }

QStringList OpenImageNameFilters() { return {}; }

QString SaveGifNameFilter() { return {}; }

QString WithGifExtension(const QString& fileName) { return fileName; }

QStringList PickImageFiles(QWidget*, const QString&) { return {}; }

QString PickSaveFile(QWidget*, const QString&) { return {}; }

}  // namespace loopsmith
