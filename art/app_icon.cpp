/*
 * Builds the application icon from one compiled-in picture for each size in kIconSizes.
 */
#include "app_icon.h"

#include "kestrava_pictures.h"

namespace kestrava::art {

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/art/icon_%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace kestrava::art
