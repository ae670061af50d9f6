#include "ErasePlan.h"

#include "EraseTexts.h"
#include "image/ImageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// The files of the masks folder by their name before the extension.
QHash<QString, QStringList> masksByName(const QString& folder)
{
    QHash<QString, QStringList> masks;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files)
        masks[file.completeBaseName()].append(file.filePath());
    return masks;
}

QString outputExtension(const EraseRequest& request, const QString& photo)
{
    if (!request.format.isEmpty())
        return request.format;
    const QString suffix = QFileInfo(photo).suffix();
    return ImageWriter::formatOf(photo) ? suffix : QStringLiteral("png");
}

QString findMask(
    const QHash<QString, QStringList>& masks, const QString& photo, const QString& folder, QString* problem)
{
    const QFileInfo info(photo);
    QStringList candidates = masks.value(info.completeBaseName());
    // A masks folder that also holds the photos must not offer a photo as its own mask.
    candidates.removeIf([&](const QString& candidate) { return QFileInfo(candidate) == info; });
    if (candidates.isEmpty())
        *problem = EraseTexts::tr("no mask named %1.* in %2").arg(info.completeBaseName(), folder);
    else if (candidates.size() > 1)
        *problem
            = EraseTexts::tr("more than one mask for it in %1: %2")
                  .arg(folder,
                      candidates.replaceInStrings(folder + QLatin1Char('/'), QString()).join(QStringLiteral(", ")));
    else
        return candidates.first();
    return {};
}

} // namespace

namespace ErasePlan {

std::vector<EraseTask> make(const EraseRequest& request)
{
    if (!request.isBatch())
        return { EraseTask { request.photos.value(0), request.mask, request.output, {} } };

    const QHash<QString, QStringList> masks = masksByName(request.masksFolder);
    QSet<QString> outputs;
    std::vector<EraseTask> tasks;
    tasks.reserve(size_t(request.photos.size()));
    for (const QString& photo : request.photos) {
        EraseTask task;
        task.photo = photo;
        task.output
            = QDir(request.output)
                  .filePath(QFileInfo(photo).completeBaseName() + QLatin1Char('.') + outputExtension(request, photo));
        task.mask = findMask(masks, photo, request.masksFolder, &task.problem);
        const QString key = QDir::cleanPath(QFileInfo(task.output).absoluteFilePath());
        if (task.problem.isEmpty() && outputs.contains(key))
            task.problem = EraseTexts::tr("another photo of this run is written to %1").arg(task.output);
        if (task.problem.isEmpty())
            outputs.insert(key);
        tasks.push_back(task);
    }
    return tasks;
}

} // namespace ErasePlan
