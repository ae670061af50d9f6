#pragma once

#include "provisioning/ModelManager.h"

#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class IconLabel;
class QProgressBar;
class QPushButton;
class Spinner;

// The strip across the top of the window that shows where the inpainting
// network stands and offers the actions that fit: download it, install it
// from a file, cancel a download, delete the installed copy, or try again.
// It mirrors the manager's state and keeps none of its own. A chosen file that
// isn't the published network is installed only after the user agrees.
class ModelBanner : public QWidget {
    Q_OBJECT

public:
    // Asks the user for a network file; nothing when they cancel.
    using NetworkFileChooser = std::function<std::optional<QString>()>;

    explicit ModelBanner(ModelManager& manager, QWidget* parent = nullptr);

    // "Downloading model… " and the whole percent, never rounded up.
    static QString progressText(double fraction);

    // Replaces the file dialog behind "Install from file…".
    void setNetworkFileChooser(NetworkFileChooser chooser) { m_chooseNetworkFile = std::move(chooser); }

private:
    struct RowLook;

    void layOutRow();
    RowLook rowLook() const;
    QPushButton* addButton(const QString& objectName, const QString& text, void (ModelBanner::*action)());
    void rebuild();
    void download();
    void retry();
    void cancelDownload();
    void forgetTries();
    void deleteModel();
    void installFromFile();
    std::optional<QString> askForNetworkFile();
    void confirmCustomFile(const QString& path);

    ModelManager& m_manager;
    NetworkFileChooser m_chooseNetworkFile;
    QWidget* m_row;
    IconLabel* m_icon;
    QProgressBar* m_progress;
    Spinner* m_spinner;
    ElidedLabel* m_text;
    // The state the row last showed; none before the first.
    std::optional<ModelManager::State::Kind> m_shownKind;
    // "Try again" was pressed since the last fresh start, and the number of
    // the try under way or that failed last.
    bool m_tryAsked = false;
    bool m_retrying = false;
    int m_attempt = 1;
    QPushButton* m_download;
    QPushButton* m_retry;
    QPushButton* m_installFromFile;
    QPushButton* m_cancel;
    QPushButton* m_delete;
};
