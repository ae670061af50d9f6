#include "PhotoDocument.h"

#include "editor/KestroModel.h"

#include <QFileInfo>

namespace {

QByteArray bytesOf(const std::optional<PixelImage>& photo)
{
    return photo ? photo->data : QByteArray();
}

// Photos share their bytes until written, so the same buffer means the same
// photo: an undo back to the saved state is clean again without comparing
// megabytes of pixels.
bool samePhoto(const QByteArray& a, const QByteArray& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

PhotoDocument::PhotoDocument(KestroModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &KestroModel::changed, this, &PhotoDocument::noticeModelChange);
    connect(&m_model, &KestroModel::saved, this, &PhotoDocument::finishSave);
    connect(&m_model, &KestroModel::exported, this, &PhotoDocument::finishExport);
    noticeModelChange();
}

void PhotoDocument::expect(const std::optional<QString>& path)
{
    m_expectedPath = path;
}

void PhotoDocument::beginSave()
{
    // The model took its copy before asking where to save: an erase that
    // completes while the dialog is open is not in the file.
    m_saving = bytesOf(m_model.current());
}

void PhotoDocument::beginExport()
{
    m_exporting = bytesOf(m_model.current());
    m_exportingOriginal = m_original;
}

QString PhotoDocument::name() const
{
    if (!hasPhoto())
        return QString();
    if (m_path)
        return QFileInfo(*m_path).fileName();
    return tr("Untitled");
}

bool PhotoDocument::isModified() const
{
    return m_modified;
}

void PhotoDocument::noticeModelChange()
{
    const QByteArray original = bytesOf(m_model.original());
    const bool newPhoto = !original.isNull() && !samePhoto(original, m_original);
    if (newPhoto) {
        m_original = original;
        m_clean = original;
        m_path = m_expectedPath;
        m_expectedPath.reset();
    }
    const bool modified = hasPhoto() && !samePhoto(bytesOf(m_model.current()), m_clean);
    if (!newPhoto && modified == m_modified)
        return;
    m_modified = modified;
    Q_EMIT changed();
    if (newPhoto && m_path)
        Q_EMIT opened(*m_path);
}

void PhotoDocument::finishSave(const QString& path)
{
    m_clean = m_saving.isNull() ? bytesOf(m_model.current()) : m_saving;
    m_saving.clear();
    m_modified = !samePhoto(bytesOf(m_model.current()), m_clean);
    Q_EMIT changed();
    Q_EMIT saved(path);
}

// What was exported is saved: the work is in a file the user chose.
void PhotoDocument::finishExport(const QString& path)
{
    if (samePhoto(m_exportingOriginal, m_original) && !m_exporting.isNull()) {
        m_clean = m_exporting;
        m_modified = !samePhoto(bytesOf(m_model.current()), m_clean);
        Q_EMIT changed();
    }
    m_exporting.clear();
    m_exportingOriginal.clear();
    Q_EMIT exported(path);
}
