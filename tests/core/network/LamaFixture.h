#pragma once

// What the network's tests share: a folder for the networks they build, a
// 512 × 512 picture, and the failure a call ends in.

#include "TestNetworks.h"
#include "network/Lama.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

inline constexpr int Size = 512;
inline constexpr qsizetype Plane = qsizetype(Size) * Size;

// A forward that accepts the inputs of every description the tests give and returns a picture.
inline const QString EchoForward = QStringLiteral("def forward(self, image, mask):\n"
                                                  "    return image\n");

inline const QByteArray& picture()
{
    static const QByteArray rgba = [] {
        QByteArray bytes(Plane * 4, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 2048) % 251);
        return bytes;
    }();
    return rgba;
}

inline uchar byteAt(const QByteArray& bytes, qsizetype index)
{
    return uchar(bytes[index]);
}

class LamaTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;

    std::shared_ptr<LamaNetwork> network(const QString& forward, const std::optional<QByteArray>& json = std::nullopt)
    {
        return Lama::load(TestNetworks::save(m_dir.path(), QStringLiteral("net.pt"), forward, json));
    }

    static QString errorOf(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const LamaError& error) {
            return error.message;
        }
        return {};
    }
};

// Largest and mean difference of two RGBA answers, in 8-bit levels.
inline std::pair<int, double> levelDifference(const QByteArray& left, const QByteArray& right)
{
    int largest = 0;
    double sum = 0;
    for (qsizetype i = 0; i < left.size(); ++i) {
        const int difference = std::abs(int(uchar(left[i])) - int(uchar(right[i])));
        largest = std::max(largest, difference);
        sum += difference;
    }
    return { largest, sum / double(left.size()) };
}
