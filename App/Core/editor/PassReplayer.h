#pragma once

#include "editor/ApplyToPhotos.h"
#include "erase/EraseRecipe.h"
#include "platform/FileChooser.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <vector>

class KestroModel;

// The open photo's erase passes taken to other photos: as an erase recipe
// (File ▸ Save Erase Recipe, which kestro-erase --recipe reads) and replayed
// on photos the user chooses, each at its full size (File ▸ Apply Erases to
// Other Photos), on the network thread. It holds the digest of the published
// network and the running apply's cancel flag; the observable apply state,
// the passes and the messages stay in the model, which owns this object.
// GUI thread only.
class PassReplayer {
public:
    // `pinnedDigest`: the SHA-256 of the published network, which an
    // installed one has unless the user installed a file of their own.
    PassReplayer(KestroModel& model, QByteArray pinnedDigest);
    PassReplayer(const PassReplayer&) = delete;
    PassReplayer& operator=(const PassReplayer&) = delete;

    // The SHA-256 of the network erases run with now; empty for a file of the user's own.
    QByteArray networkDigest() const;
    // Whether the passes may be replayed with the network of now: asked when
    // another one made any of them.
    bool mayReplayPasses();

    EraseRecipe recipe() const;
    void saveRecipe();
    void applyToOtherPhotos();
    void applyToPhotos(const FileChooser::PhotosToApply& chosen);
    void cancelApply();

private:
    void finishApply(const std::vector<ApplyToPhotos::Result>& results);

    KestroModel& m_model;
    QByteArray m_pinnedDigest;
    // Shared with the running apply, which asks it between its steps.
    std::shared_ptr<std::atomic<bool>> m_applyCancelled;
};
