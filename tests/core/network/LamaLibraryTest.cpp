#include "network/LamaLibrary.h"
#include "LamaLibrarySeam.h"
#include "TestNetworks.h"
#include "network/Lama.h"
#include "network/LamaFunctions.h"
#include "network/LamaKernels.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Gives an empty string when the body throws nothing, so comparing with a non-empty problem also
// proves that the call threw. Exceptions of other types pass through.
QString errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const LamaError& error) {
        return error.message;
    }
    return {};
}

class LamaLibraryTest : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT leaves the test early, so a refused path can't leak into
    // later tests.
    void TearDown() override { LamaLibrary::openForTests(std::nullopt); }

    QTemporaryDir m_dir;
};

// A library that cannot be used is named with the reason, by every call that
// needs it, and nothing is called in it.
TEST_F(LamaLibraryTest, ALibraryThatCannotBeUsedIsRefusedWithTheReason)
{
    const QString broken = m_dir.filePath(QStringLiteral("libbroken.so"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    file.close();
    const QString network = TestNetworks::passThrough(m_dir.path());
    struct Case {
        const char* name;
        QString path;
        QString reason; // a part of the reason
    };
    const QList<Case> cases = {
        { "missing", m_dir.filePath(QStringLiteral("libmissing.so")), QStringLiteral("No such file") },
        { "not a library", broken, QStringLiteral("libbroken.so") },
        { "without the table", QStringLiteral("libm.so.6"), QStringLiteral("has no function kestro_lama_functions") },
        { "of another version", QStringLiteral(KESTRO_OTHER_VERSION_LIBRARY),
            QStringLiteral("is of version %1, and this program needs version %2")
                .arg(LamaFunctions::currentAbiVersion + 1)
                .arg(LamaFunctions::currentAbiVersion) },
        { "of the same version with another table", QStringLiteral(KESTRO_OTHER_LAYOUT_LIBRARY),
            QStringLiteral("is of another build of version %1").arg(LamaFunctions::currentAbiVersion) },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        LamaLibrary::openForTests(row.path);
        const std::optional<QString> problem = LamaLibrary::problem();
        ASSERT_TRUE(problem.has_value());
        EXPECT_TRUE(problem->startsWith(QStringLiteral("The inpainting code could not be loaded: ")))
            << problem->toStdString();
        EXPECT_TRUE(problem->contains(row.reason)) << problem->toStdString();
        EXPECT_TRUE(problem->endsWith(QLatin1Char('.'))) << problem->toStdString();
        EXPECT_FALSE(LamaLibrary::isOpen());
        EXPECT_EQ(errorOf([&] { Lama::load(network); }), *problem);
        EXPECT_EQ(errorOf([&] { Lama::compile(network, m_dir.filePath(QStringLiteral("out.pt"))); }), *problem);
        // Memory is handed back only by a library that is open; none is opened for it.
        LamaKernels::releaseKeptMemory();
    }
    LamaLibrary::openForTests(std::nullopt);
    EXPECT_EQ(LamaLibrary::problem(), std::nullopt);
    EXPECT_TRUE(LamaLibrary::isOpen());
    EXPECT_NE(Lama::load(network), nullptr);
}

// The recording library's count of reserved cores; -1 before any.
int reservedInRecordingLibrary()
{
    void* handle = ::dlopen(KESTRO_RECORDING_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return -2;
    const auto reserved = reinterpret_cast<int (*)()>(::dlsym(handle, "kestro_test_reserved_cores"));
    const int count = reserved ? reserved() : -3;
    ::dlclose(handle);
    return count;
}

// The cores kestro-erase keeps for its readers and writers reach the library:
// a count set before it is opened goes with the opening, a later one at once.
TEST_F(LamaLibraryTest, ReservedCoresAreHandedToTheLibrary)
{
    LamaLibrary::openForTests(QStringLiteral(KESTRO_RECORDING_LIBRARY));
    Lama::reserveCores(3);
    EXPECT_FALSE(LamaLibrary::isOpen());
    ASSERT_EQ(LamaLibrary::problem(), std::nullopt);
    EXPECT_EQ(reservedInRecordingLibrary(), 3);
    Lama::reserveCores(5);
    EXPECT_EQ(reservedInRecordingLibrary(), 5);
    Lama::reserveCores(0);
    EXPECT_EQ(reservedInRecordingLibrary(), 0);
}

} // namespace
