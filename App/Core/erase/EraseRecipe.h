#pragma once

#include "erase/EraseReplay.h"
#include "image/ImageCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

// The erase passes of one photo, kept to be replayed on other photos of the
// same shoot (a speck of sensor dust, a watermark), and their file: JSON of
// version 1, the masks inside as base64 greyscale PNGs of their painted box.
//
//   { "kestro-erase-recipe": 1,
//     "photo": { "width": 6000, "height": 4000, "orientation": 6 },
//     "network": "<SHA-256 of the network that made the passes, hex>",
//     "passes": [ { "width": 3072, "height": 2048,
//                   "left": 10, "top": 20, "png": "<base64>" }, … ] }
//
// The photo's size and every mask are in the grid its file stores, before
// the orientation turns it upright. A file is input from outside: every
// field and size is checked before anything is allocated for it. Any thread.
struct EraseRecipe {
    static constexpr int version = 1;
    // Larger files are no recipe: a mask's PNG of its box is a few kilobytes.
    static constexpr qint64 largestFile = qint64(64) << 20;
    static constexpr int mostPasses = 1000;

    // The photo the passes were painted on, as its file stores it.
    qint64 width = 0;
    qint64 height = 0;
    int orientation = 1;
    // Lower-case hexadecimal; empty when unknown.
    QByteArray network;
    // Oldest first, in the stored grid at the scale they were painted.
    QList<EraseReplay::KeptMask> passes;

    // The file's bytes.
    QByteArray toJson() const;
    // The recipe of `bytes`, or why they are none.
    static std::variant<EraseRecipe, QString> fromJson(const QByteArray& bytes);

    // Written through QSaveFile; why not, when it failed.
    std::optional<QString> write(const QString& path) const;
    static std::variant<EraseRecipe, QString> read(const QString& path);

    // The width and height a file stores for a photo of upright `size`.
    static std::pair<qint64, qint64> storedSize(const ImageCodec::PixelSize& size);

    // How a photo of `size` (upright, with its orientation) takes the passes.
    enum class Fit {
        Same, // the stored size of the recipe's photo
        Scalable, // another size of the same aspect ratio: only when asked
        Other,
    };
    Fit fitOf(const ImageCodec::PixelSize& size) const;
    // Why a photo of `size` is skipped (`scale`: a scalable one is not); none
    // when it takes the passes.
    std::optional<QString> mismatch(const ImageCodec::PixelSize& size, bool scale) const;
};
