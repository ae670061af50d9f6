#pragma once

#include "CanvasView.h"
#include "OpenWait.h"
#include "TestNetworks.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// A canvas on a real model whose network manager looks in a temporary folder,
// so no test touches the user's data.
class CanvasFixture : public ::testing::Test {
protected:
    static constexpr QSize canvasSize { 840, 540 };

    CanvasFixture() { canvas.resize(canvasSize); }

    static QByteArray png(const QImage& image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    static QImage filled(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    // Opens `photo` and checks that it arrived.
    void open(const QImage& photo)
    {
        model.loadData(png(photo));
        ASSERT_TRUE(waitForOpen(model));
        ASSERT_TRUE(model.current().has_value()) << "the photo did not open";
        ASSERT_NE(model.mask(), nullptr);
    }

    // Installs and loads a network that fills the erased area with `colour`.
    void loadNetwork(QColor colour)
    {
        const QString path = TestNetworks::constantColour(
            dataFolder.path(), colour.redF(), colour.greenF(), colour.blueF(), QStringLiteral("LaMa.pt"));
        ASSERT_FALSE(path.isEmpty());
        model.lama().loadModel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.lama().state().kind == ModelManager::State::Ready; }, 60000));
    }

    QTemporaryDir dataFolder;
    KestroModel model { LamaSource {}, dataFolder.path() };
    CanvasView canvas { model };
};
