#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <optional>

// Writes `bytes` to `path` through QSaveFile, so a failure never damages an
// existing file. Unbuffered and counted: through Qt's buffer a write cut
// short by a full disk still counts as complete, and commit() would install
// the truncated file. Returns nothing once the file is in place, else the
// system's words for what went wrong (empty when it gave none). Any thread.
inline std::optional<QString> saveBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    const auto failed = [&file] {
        const QString reason = file.error() == QFileDevice::NoError ? QString() : file.errorString();
        file.cancelWriting();
        return reason;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed();
    for (qint64 done = 0; done < bytes.size();) {
        // A write may stop short without an error; the next one then says why.
        const qint64 count = file.write(bytes.constData() + done, bytes.size() - done);
        if (count <= 0)
            return failed();
        done += count;
    }
    if (!file.commit())
        return failed();
    return std::nullopt;
}
