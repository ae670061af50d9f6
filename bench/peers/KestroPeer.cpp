// Kestro's side of the comparison with other runtimes (bench/peers/run.py):
// the benchmark network installed and run through Kestro's own network
// functions, at full precision and in bfloat16, kept loaded and warm while the
// driver asks each runtime in turn for a forward. It speaks the driver's
// line protocol on standard input and output:
//
//     ready WAY,WAY,...          once installed, loaded and warmed up
//     run WAY      -> seconds    one prediction, timed
//     save WAY PATH -> saved     the last answer, 512 × 512 RGBA bytes
//     threads      -> MIN MAX    the threads Kestro chose for its forwards
//     quit
//
//     KestroPeer NETWORK.pt INPUT_FOLDER
//
// INPUT_FOLDER holds image.rgba (512 × 512 × 4 bytes) and mask.u8 (512 × 512
// bytes). The thread count is Kestro's own (the cores other programs leave
// free of those the process was started on), as in the editor. Kestro counts
// the free cores over the time since its last forward, and here the other
// runtimes' forwards fill that time on the same cores: before each timed
// forward the driver lets it start counting anew (a prediction refused for
// its size, which counts and does nothing else) and waits a moment, so that
// it sees the machine as an erase in the editor would.

#include "Timing.h"
#include "network/Lama.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <iostream>
#include <map>
#include <omp.h>
#include <sstream>
#include <string>
#include <thread>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int serve(const QString& network, const QString& folder)
{
    const QByteArray rgba = readAll(QDir(folder).filePath(QStringLiteral("image.rgba")));
    const QByteArray mask = readAll(QDir(folder).filePath(QStringLiteral("mask.u8")));
    QTemporaryDir scratch;
    const QString installed = QDir(scratch.path()).filePath(QStringLiteral("LaMa.pt"));
    std::shared_ptr<LamaNetwork> kestro;
    try {
        Lama::compile(network, installed);
        kestro = Lama::load(installed);
    } catch (const LamaError& error) {
        std::printf("failed %s\n", qPrintable(error.message));
        return 1;
    }

    std::map<std::string, LamaPrecision> ways { { "kestro-fp32", LamaPrecision::Full } };
    if (Lama::hasNativeBFloat16())
        ways["kestro-bf16"] = LamaPrecision::BFloat16;
    std::string names;
    for (const auto& [name, precision] : ways) {
        Lama::setPrecision(precision);
        Lama::makeBFloat16Copy(*kestro);
        Lama::warmUp(*kestro);
        names += (names.empty() ? "" : ",") + name;
    }
    std::printf("ready %s\n", names.c_str());
    std::fflush(stdout);

    std::map<std::string, QByteArray> answers;
    int fewestThreads = INT_MAX, mostThreads = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, way, path;
        words >> command >> way >> path;
        if (command == "run" && ways.count(way)) {
            Lama::setPrecision(ways[way]);
            try {
                Lama::predict(*kestro, QByteArray(), QByteArray());
            } catch (const LamaError&) {
                // Refused, as meant: the count of free cores starts here.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            try {
                std::printf("%f\n", secondsOf([&] { answers[way] = Lama::predict(*kestro, rgba, mask); }));
            } catch (const LamaError& error) {
                std::printf("failed %s\n", qPrintable(error.message));
            }
            fewestThreads = std::min(fewestThreads, omp_get_max_threads());
            mostThreads = std::max(mostThreads, omp_get_max_threads());
        } else if (command == "save") {
            QFile file(QString::fromStdString(path));
            const bool saved = file.open(QIODevice::WriteOnly) && file.write(answers[way]) == answers[way].size();
            std::printf(saved ? "saved\n" : "failed to save\n");
        } else if (command == "threads") {
            std::printf("%d %d\n", fewestThreads, mostThreads);
        } else if (command == "quit") {
            break;
        } else {
            std::printf("failed unknown command\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: KestroPeer NETWORK.pt INPUT_FOLDER\n");
        return 2;
    }
    return serve(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
}
