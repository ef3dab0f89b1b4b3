#include "app_icon.h"

namespace kestrava::art {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 72, 128})
        icon.addFile(QStringLiteral(":/art/icon_%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace kestrava::art
