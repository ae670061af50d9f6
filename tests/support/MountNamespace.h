#pragma once

// Runs the current test again in a child process with a mount namespace of
// its own, where it may lay files over the real ones or mount small and
// read-only filesystems that vanish with it: as root, or as a user through a
// user namespace.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace MountNamespace {

enum class Mounts {
    Child, // this is the child: run the test's body
    Parent, // the child ran and its verdict was checked
    Unavailable, // this machine gives the user no mount namespace
};

// Which user the child is inside a user namespace: root to mount
// filesystems, or the user itself where the test's own identity matters.
enum class Identity { Root, CurrentUser };

inline Mounts runInOwnMountNamespace(Identity identity)
{
    const char* childVariable = "KESTRO_TEST_OWN_MOUNTS";
    if (qEnvironmentVariableIsSet(childVariable))
        return Mounts::Child;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        ADD_FAILURE() << "unshare (util-linux) is needed for the mount namespace";
        return Mounts::Parent;
    }
    const QString mapping
        = identity == Identity::Root ? QStringLiteral("--map-root-user") : QStringLiteral("--map-current-user");
    QStringList arguments = ::geteuid() == 0
        ? QStringList { QStringLiteral("--mount") }
        : QStringList { QStringLiteral("--user"), mapping, QStringLiteral("--mount") };
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    arguments << QCoreApplication::applicationFilePath()
              << QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, arguments);
    if (!child.waitForFinished(120'000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the child did not finish: " << child.readAll().toStdString();
        return Mounts::Parent;
    }
    const std::string output = child.readAll().toStdString();
    // No namespaces for this user on this machine (a kernel setting).
    if (output.find("unshare: ") == 0) {
        std::printf("no mount namespace for this user: nothing checked\n");
        return Mounts::Unavailable;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return Mounts::Parent;
}

} // namespace MountNamespace
