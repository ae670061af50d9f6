#pragma once

#include <QString>

class KestroModel;

// Edit ▸ Load Mask and Edit ▸ Save Mask: the painted mask from and to image
// files at the photo's full upright size, which kestro-erase reads as they
// are. A loaded mask is added to the painted one as one stroke of the
// model's history. The model owns this object. GUI thread only.
class MaskFiles {
public:
    explicit MaskFiles(KestroModel& model);
    MaskFiles(const MaskFiles&) = delete;
    MaskFiles& operator=(const MaskFiles&) = delete;

    void load();
    void load(const QString& path);
    void save();

private:
    KestroModel& m_model;
};
