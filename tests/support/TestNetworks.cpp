#include "TestNetworks.h"

#include <torch/script.h>

#include <QDir>

namespace TestNetworks {

QString save(const QString& directory, const QString& fileName, const QString& forwardSource,
    const std::optional<QByteArray>& ioJson)
{
    torch::jit::Module module("TestNetwork");
    module.define(forwardSource.toStdString());
    torch::jit::ExtraFilesMap extraFiles;
    if (ioJson)
        extraFiles["lama_io.json"] = ioJson->toStdString();
    const QString path = QDir(directory).filePath(fileName);
    module.save(path.toStdString(), extraFiles);
    return path;
}

QString passThrough(const QString& directory, const QString& fileName)
{
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, mask):\n"
                       "    return image\n"));
}

QString constantColour(const QString& directory, double r, double g, double b, const QString& fileName)
{
    const QString source = QStringLiteral("def forward(self, image, mask):\n"
                                          "    colour = torch.tensor([%1, %2, %3]).view(1, 3, 1, 1)\n"
                                          "    return torch.ones_like(image) * colour\n")
                               .arg(r, 0, 'f', 9)
                               .arg(g, 0, 'f', 9)
                               .arg(b, 0, 'f', 9);
    return save(directory, fileName, source);
}

QString failing(const QString& directory, const QString& message, const QString& fileName)
{
    QString quoted = message;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, mask):\n"
                       "    assert False, \"%1\"\n"
                       "    return image\n")
            .arg(quoted));
}

QString unmatchedInputs(const QString& directory, const QString& fileName)
{
    return save(directory, fileName,
        QStringLiteral("def forward(self, image, picture):\n"
                       "    return image\n"));
}

} // namespace TestNetworks
