#pragma once

#include "editor/KestroModel.h"

#include <QObject>
#include <QString>

#include <optional>

// Watches a model's changed() and tells the notifications that changed an
// observable property from those that changed nothing (each refreshes the
// whole window).
class ObservedChanges {
public:
    // Every observable property at one moment.
    struct Observed {
        bool hasImage, busy, opening, exporting, cancelling, canUndo, canRedo, compare, maskHasPaint, edited;
        double brushSize, feather, progress;
        qint64 passes;
        std::optional<QString> message, fallback;
        PhotoExport::Progress exportProgress;
        bool operator==(const Observed&) const = default;
    };

    static Observed of(const KestroModel& model)
    {
        return { model.hasImage(), model.isBusy(), model.isOpening(), model.isExporting(), model.exportCancelling(),
            model.canUndo(), model.canRedo(), model.compare(), model.maskHasPaint(), model.edited(), model.brushSize(),
            model.feather(), model.progress(), model.passes(), model.message(), model.precisionFallback(),
            model.exportProgress() };
    }

    explicit ObservedChanges(const KestroModel& model)
        : m_last(of(model))
    {
        m_connection = QObject::connect(&model, &KestroModel::changed, [this, &model] {
            const Observed now = of(model);
            (now == m_last ? m_idle : m_changes) += 1;
            m_last = now;
        });
    }
    ~ObservedChanges() { QObject::disconnect(m_connection); }
    ObservedChanges(const ObservedChanges&) = delete;
    ObservedChanges& operator=(const ObservedChanges&) = delete;

    // Notifications after which some property differed from before.
    int changes() const { return m_changes; }
    // Notifications that changed nothing.
    int idle() const { return m_idle; }

private:
    Observed m_last;
    int m_changes = 0;
    int m_idle = 0;
    QMetaObject::Connection m_connection;
};
