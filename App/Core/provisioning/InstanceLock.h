#pragma once

#include <QString>

#include <functional>

// Tells running copies of the program that share a data folder from each
// other: each holds a shared lock on one file there for as long as it runs,
// and the kernel drops it when the process ends, however it ends, so a crash
// never leaves a lock that looks taken.
class InstanceLock {
public:
    // Takes the lock in `folder` (made if missing). When no other copy holds
    // it, `ifAlone` runs first, while the lock is still exclusive, so no copy
    // that starts meanwhile can begin work that `ifAlone` would disturb.
    InstanceLock(const QString& folder, const std::function<void()>& ifAlone);
    ~InstanceLock();

    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    int m_descriptor = -1;
};
