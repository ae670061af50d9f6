#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class KestroModel;

// What the window says about the open photo beyond the model's own state:
// its name and whether it has edits not yet saved as PNG or exported. The model keeps no
// file name, so whoever asks the model to open a photo says first where it
// comes from (expect()); the document notices when the model installs a new
// photo and takes that name for it.
class PhotoDocument : public QObject {
    Q_OBJECT

public:
    explicit PhotoDocument(KestroModel& model, QObject* parent = nullptr);

    // The next photo the model installs comes from `path`; none for pasted
    // or dropped image data.
    void expect(const std::optional<QString>& path);
    // A save is about to write the current photo.
    void beginSave();
    // An export is about to write the current photo.
    void beginExport();

    bool hasPhoto() const { return !m_original.isNull(); }
    // The photo's file name, or "Untitled" for image data; empty without a photo.
    QString name() const;
    const std::optional<QString>& path() const { return m_path; }
    // The current photo differs from the one opened or last saved as PNG.
    bool isModified() const;

Q_SIGNALS:
    void changed();
    // A photo from a file was installed.
    void opened(const QString& path);
    // A PNG of the current photo was written to `path`.
    void saved(const QString& path);
    // The current photo was exported to `path`.
    void exported(const QString& path);

private:
    void noticeModelChange();
    void finishSave(const QString& path);
    void finishExport(const QString& path);

    KestroModel& m_model;
    std::optional<QString> m_expectedPath;
    std::optional<QString> m_path;
    // Held, not just compared by address, so a freed buffer's address can
    // never come back as a false match.
    QByteArray m_original;
    QByteArray m_clean;
    QByteArray m_saving;
    // The photo an export writes, and the photo as opened then: an export
    // that ends after another photo opened saves nothing of the new one.
    QByteArray m_exporting;
    QByteArray m_exportingOriginal;
    bool m_modified = false;
};
