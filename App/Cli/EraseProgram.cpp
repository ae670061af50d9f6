#include "EraseProgram.h"

#include "CommandLine.h"
#include "ErasePlan.h"
#include "EraseRun.h"
#include "EraseTexts.h"
#include "NetworkSetup.h"
#include "ProgressReport.h"
#include "network/Lama.h"
#include "network/PrecisionSetting.h"
#include "platform/FreeCores.h"
#include "provisioning/ModelManager.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

// The arithmetic the request asks for, else the editor's saved choice.
LamaPrecision precisionOf(const EraseRequest& request)
{
    if (request.precision == QLatin1String("fp32"))
        return LamaPrecision::Full;
    if (request.precision == QLatin1String("bf16"))
        return LamaPrecision::BFloat16;
    return PrecisionSetting::savedPrecision();
}

void put(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Says on stderr why the erases ran at full precision although bfloat16 was
// asked for, unless `told` already; returns whether it is told now.
bool tellFallback(const LamaNetwork& network, bool told)
{
    if (told || Lama::precision() != LamaPrecision::BFloat16)
        return told;
    const std::optional<QString> reason = Lama::fullPrecisionReason(network);
    if (!reason)
        return false;
    put(stderr, EraseTexts::tr("kestro-erase: warning: erasing at full precision: %1\n").arg(*reason));
    return true;
}

} // namespace

namespace EraseProgram {

int run(const QStringList& arguments)
{
    return run(arguments, LamaSource::standard(), ModelManager::defaultDataFolder());
}

int run(const QStringList& arguments, const LamaSource& source, const QString& dataFolder)
{
    const ParsedCommandLine parsed = CommandLine::parse(arguments);
    if (const auto* exit = std::get_if<CommandLineExit>(&parsed)) {
        put(exit->status == 0 ? stdout : stderr, exit->text);
        return exit->status;
    }
    const EraseRequest& request = std::get<EraseRequest>(parsed);
    // Asked for and not available: a usage error, before any photo is touched.
    if (request.precision == QLatin1String("bf16") && !Lama::hasNativeBFloat16()) {
        put(stderr,
            EraseTexts::tr("kestro-erase: --precision bf16 needs a CPU with native bfloat16 arithmetic (AVX-512 BF16 "
                           "or AMX), and this one has none; leave it out or give --precision fp32.\n"));
        return 2;
    }
    if (request.isBatch() && !QDir().mkpath(request.output)) {
        put(stderr, EraseTexts::tr("kestro-erase: couldn't make the folder %1\n").arg(request.output));
        return 1;
    }

    // In a batch the readers and writers work while the network runs; the
    // network's threads wait for each other many times a forward, so they get
    // one core fewer than the process has rather than compete for all of them.
    if (request.photos.size() > 1 && !qEnvironmentVariableIsSet("OMP_NUM_THREADS"))
        qputenv("OMP_NUM_THREADS", QByteArray::number(std::max(1, FreeCores::available() - 1)));

    // Before the network loads, so its warm-up runs at the erases' precision.
    Lama::setPrecision(precisionOf(request));

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    NetworkSetup setup(source, dataFolder, terminal);
    const std::shared_ptr<LamaNetwork> network = setup.provide(request);
    for (const QString& warning : setup.warnings())
        put(stderr, QStringLiteral("kestro-erase: ") + warning + QLatin1Char('\n'));
    if (!network) {
        put(stderr, QStringLiteral("kestro-erase: ") + setup.failure() + QLatin1Char('\n'));
        return 1;
    }
    if (request.photos.isEmpty()) {
        put(stdout, EraseTexts::tr("The network is installed.\n"));
        return 0;
    }

    // A bfloat16 copy that could not be made is known by now; one that fails
    // to run, after the first photo: either is said once.
    const bool fallbackTold = tellFallback(*network, false);
    const std::vector<EraseTask> tasks = ErasePlan::make(request);
    ProgressReport report(int(tasks.size()), terminal);
    EraseSettings settings;
    settings.jobs = request.jobs;
    settings.output.quality = request.quality;
    settings.output.overwrite = request.overwrite;
    settings.pixelsInFlight = CommandLine::pixelLimit;
    EraseRun(*network, settings, report).run(tasks);
    report.finish();
    tellFallback(*network, fallbackTold);
    return report.failures() == 0 ? 0 : 1;
}

} // namespace EraseProgram
