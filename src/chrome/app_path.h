#pragma once
// The program's folder: everything the program reads beside itself (options,
// languages, skin) is addressed from it.

#include <QString>

namespace loopsmith {

// The folder of the executable, always ending in "/".
QString AppPath();

// Points AppPath elsewhere (tests run the windows from their own folder); an
// empty path goes back to the executable's folder.
void SetAppPath(const QString& path);

}  // namespace loopsmith
