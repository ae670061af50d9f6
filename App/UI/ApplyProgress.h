#pragma once

#include "editor/ApplyToPhotos.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <vector>

class KestroModel;

class QWidget;

// What the window shows of File ▸ Apply Erases to Other Photos: a progress
// dialog ("Photo 3 of 40") with Cancel while it runs, and at its end a
// summary of how many photos were written, skipped and failed, each skipped
// or failed photo with its reason under Show Details.
class ApplyProgress : public QObject {
    Q_OBJECT

public:
    ApplyProgress(KestroModel& model, QWidget* parent);

    // The dialog while the apply runs; none otherwise.
    QProgressDialog* dialog() const { return m_dialog; }
    // The summary's text for `results`, its details one line a photo.
    static QString summary(const std::vector<ApplyToPhotos::Result>& results, bool cancelled);
    static QString details(const std::vector<ApplyToPhotos::Result>& results);

private:
    void follow();
    void showSummary(const std::vector<ApplyToPhotos::Result>& results, bool cancelled);

    KestroModel& m_model;
    QPointer<QWidget> m_parent;
    QPointer<QProgressDialog> m_dialog;
};
