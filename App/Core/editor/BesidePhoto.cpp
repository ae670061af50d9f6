/*
 * Forms a save path from the photo's path; without one, the relative "Untitled" resolves against
 * the current working directory.
 */
#include "editor/BesidePhoto.h"

#include "editor/PhotoExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString besidePhoto(const PhotoSource& source, const QString& ending)
{
    const QFileInfo info(source.path.value_or(QCoreApplication::translate("Kestro", "Untitled")));
    return info.absoluteDir().filePath((info.suffix().isEmpty() ? info.fileName() : info.completeBaseName()) + ending);
}
