#pragma once

// Small TorchScript networks that the tests build and save, so the real
// loading and prediction code runs on them. Only TestNetworks.cpp sees torch.

#include <QByteArray>
#include <QString>

#include <optional>

namespace TestNetworks {

// Saves a module whose `forward` is the given TorchScript source to
// directory/fileName and returns the path. With `ioJson`, the archive carries
// it as its lama_io.json description.
QString save(const QString& directory, const QString& fileName, const QString& forwardSource,
    const std::optional<QByteArray>& ioJson = std::nullopt);

// forward(image [1,3,512,512], mask [1,1,512,512]) -> image: returns the
// picture unchanged, so only our own work around the network shows.
QString passThrough(const QString& directory, const QString& fileName = QStringLiteral("pass.pt"));

// Returns a picture filled with one colour (r, g, b in 0–1) everywhere.
QString constantColour(const QString& directory, double r, double g, double b,
    const QString& fileName = QStringLiteral("constant.pt"));

// Raises an exception with `message` when run.
QString failing(const QString& directory, const QString& message, const QString& fileName = QStringLiteral("failing.pt"));

// A network whose inputs cannot be matched (two pictures, no mask).
QString unmatchedInputs(const QString& directory, const QString& fileName = QStringLiteral("unmatched.pt"));

} // namespace TestNetworks
