#pragma once

#include "image/ImageCodec.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <functional>

// The main of the benchmarks that run the editor's own parts: a Qt
// application with the test folders and the codec ready, the benchmarks
// asked for on the command line, then `beforeQuit` while the application
// still stands.
inline int runEditorBenchmarks(int argc, char** argv, const std::function<void()>& beforeQuit = {})
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    ImageCodec::initialise();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeQuit)
        beforeQuit();
    return 0;
}
