#include "EraseProgram.h"

#include "CommandLine.h"
#include "Console.h"
#include "ErasePlan.h"
#include "EraseRun.h"
#include "EraseTexts.h"
#include "Interruption.h"
#include "NetworkSetup.h"
#include "ProgressReport.h"
#include "image/ImageCodec.h"
#include "image/ImageWriter.h"
#include "network/Lama.h"
#include "network/PrecisionSetting.h"
#include "provisioning/LamaSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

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

// Why the request's precision is what it is.
PrecisionSetting::Reason reasonOf(const EraseRequest& request)
{
    if (!request.precision.isEmpty())
        return PrecisionSetting::Reason::Asked;
    return PrecisionSetting::savedReason();
}

using Console::put;

// Tells what became of every photo, the writes under way ended, and ends the
// process as the signal would.
[[noreturn]] void endInterrupted(int signal, EraseRun& erasing, ProgressReport& report)
{
    erasing.interrupt(report);
    report.interrupted(Interruption::describe(signal));
    report.finish();
    Interruption::end(signal);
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

// The SHA-256 of the network the run will use: the --model file's, else the
// pinned one, which the installed network has.
QByteArray networkDigest(const EraseRequest& request, const LamaSource& source)
{
    if (request.modelFile.isEmpty())
        return source.sha256.toLower();
    return NetworkSetup::fileDigest(request.modelFile).value_or(QByteArray());
}

// The recipe of --recipe, checked against the network; none after saying why not.
std::optional<EraseRecipe> readRecipe(const EraseRequest& request, const LamaSource& source)
{
    std::variant<EraseRecipe, QString> read = EraseRecipe::read(request.recipeFile);
    if (const auto* problem = std::get_if<QString>(&read)) {
        put(stderr, QStringLiteral("kestro-erase: %1: ").arg(request.recipeFile) + *problem + QLatin1Char('\n'));
        return std::nullopt;
    }
    EraseRecipe recipe = std::get<EraseRecipe>(std::move(read));
    const QByteArray digest = networkDigest(request, source);
    if (recipe.network.isEmpty() || recipe.network == digest)
        return recipe;
    if (!request.anyNetwork) {
        put(stderr,
            EraseTexts::tr("kestro-erase: %1 was made with another network (SHA-256 %2) than this one (%3), so the "
                           "fill would differ from the editor's; --any-network replays it anyway.\n")
                .arg(request.recipeFile, QString::fromLatin1(recipe.network), QString::fromLatin1(digest)));
        return std::nullopt;
    }
    put(stderr,
        EraseTexts::tr("kestro-erase: warning: %1 was made with another network (SHA-256 %2); the fill differs from "
                       "the editor's (--any-network).\n")
            .arg(request.recipeFile, QString::fromLatin1(recipe.network)));
    return recipe;
}

} // namespace

namespace EraseProgram {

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
    const bool installOnly = request.photos.isEmpty() && request.listFile.isEmpty();
    std::optional<EraseRecipe> recipe;
    if (!request.recipeFile.isEmpty()) {
        recipe = readRecipe(request, source);
        if (!recipe)
            return 1;
    }
    if (request.isBatch()) {
        std::error_code error;
        std::filesystem::create_directories(
            std::filesystem::path(QFile::encodeName(request.output).toStdString()), error);
        if (error) {
            put(stderr,
                EraseTexts::tr("kestro-erase: couldn't make the folder %1: %2\n")
                    .arg(Console::name(request.output), Console::systemError(error.value())));
            return 1;
        }
    }

    // Planned before the network loads: a run with nothing left to erase
    // (resumed, or every photo refused) loads none.
    ErasePlanResult plan;
    if (!installOnly) {
        plan = ErasePlan::make(request);
        if (!plan.failure.isEmpty()) {
            put(stderr, QStringLiteral("kestro-erase: ") + plan.failure + QLatin1Char('\n'));
            return 1;
        }
        if (request.verbosity == EraseRequest::Verbosity::Verbose) {
            for (const QString& note : plan.leftOut)
                put(stderr, QStringLiteral("kestro-erase: ") + note + QLatin1Char('\n'));
        }
        // What an earlier run that was killed left half-written goes before
        // this one writes there.
        QSet<QString> folders;
        for (const EraseTask& task : plan.tasks)
            folders.insert(QFileInfo(task.output).path());
        for (const QString& folder : std::as_const(folders))
            ImageWriter::removeLeftovers(folder);
    }
    const bool needsNetwork = installOnly || request.downloadModel
        || std::any_of(
            plan.tasks.cbegin(), plan.tasks.cend(), [](const EraseTask& task) { return task.needsNetwork(); });

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> json(nullptr, std::fclose);
    if (!request.reportFile.isEmpty()) {
        json.reset(std::fopen(QFile::encodeName(request.reportFile).constData(), "we"));
        if (!json) {
            put(stderr,
                EraseTexts::tr("kestro-erase: couldn't write the report %1: %2\n")
                    .arg(Console::name(request.reportFile), Console::systemError(errno)));
            return 1;
        }
    }

    // In a batch the readers and writers work while the network runs. The
    // network's threads wait for each other many times a forward, so a core
    // taken from one of them by a reader holds up all of them: each reader and
    // writer keeps to a core of its own (libvips' operations on one thread),
    // which the network leaves it.
    if (plan.tasks.size() > 1) {
        ImageCodec::limitThreadsPerOperation(1);
        Lama::reserveCores(request.jobs);
    }

    EraseSettings settings;
    settings.jobs = request.jobs;
    settings.output.quality = request.quality;
    settings.output.overwrite = request.overwrite;
    settings.skipExisting = request.skipExisting;
    settings.pixelsInFlight = CommandLine::pixelLimit;
    settings.recipe = recipe ? &*recipe : nullptr;
    settings.scalePasses = request.scalePasses;
    // The first photos are read while the network loads.
    EraseRun erasing(settings);
    erasing.start(plan.tasks);

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    ProgressReport::Options options;
    options.bar = terminal;
    options.verbosity = request.verbosity;
    options.summary = request.isBatch();
    options.json = json.get();
    std::shared_ptr<LamaNetwork> network;
    if (needsNetwork) {
        // Before the network loads, so its warm-up runs at the erases' precision.
        Lama::setPrecision(precisionOf(request));

        NetworkSetup setup(source, dataFolder, terminal);
        network = setup.provide(request);
        // Interrupted: what the download and the install were writing is gone
        // with the setup; the photos are told as not attempted.
        if (const int signal = Interruption::pending()) {
            if (installOnly)
                Interruption::end(signal);
            ProgressReport report(int(plan.tasks.size()), options);
            endInterrupted(signal, erasing, report);
        }
        for (const QString& warning : setup.warnings())
            put(stderr, QStringLiteral("kestro-erase: ") + warning + QLatin1Char('\n'));
        if (!network) {
            put(stderr, QStringLiteral("kestro-erase: ") + setup.failure() + QLatin1Char('\n'));
            return 1;
        }
        if (installOnly) {
            put(stdout, EraseTexts::tr("The network is installed.\n"));
            return 0;
        }
    }

    // A bfloat16 copy that could not be made is known by now; one that fails
    // to run, after the first photo: either is said once.
    bool fallbackTold = false;
    if (network && request.verbosity == EraseRequest::Verbosity::Verbose) {
        // A fallback known by now is the reason given here, and not told again.
        const std::optional<QString> fallback
            = Lama::precision() == LamaPrecision::BFloat16 ? Lama::fullPrecisionReason(*network) : std::nullopt;
        put(stderr,
            QStringLiteral("kestro-erase: ")
                + PrecisionSetting::describe(Lama::precision(), reasonOf(request), fallback) + QLatin1Char('\n'));
        fallbackTold = fallback.has_value();
    } else {
        fallbackTold = network && tellFallback(*network, false);
    }
    ProgressReport report(int(plan.tasks.size()), options);
    {
        // A signal now is the run's to tell, on a thread of its own; past the
        // run, every photo is told and the signal ends the process at once.
        const Interruption::HandsOver interruptible([&](int signal) { endInterrupted(signal, erasing, report); });
        erasing.run(network.get(), report);
    }
    report.finish();
    if (network)
        tellFallback(*network, fallbackTold);
    return report.failures() == 0 && report.notAttempted() == 0 ? 0 : 1;
}

} // namespace EraseProgram
