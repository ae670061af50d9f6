#pragma once

#include "network/Lama.h"

#include <QString>

#include <optional>

// The user's choice of full-precision erasing, kept in the settings file the
// editor and kestro-erase share. Any thread.
namespace PrecisionSetting {

// The saved choice; none when it was never made.
std::optional<bool> savedFullPrecision();
void saveFullPrecision(bool fullPrecision);

// The precision the saved choice gives on this CPU.
LamaPrecision savedPrecision();

// Why erasing runs at the precision it does.
enum class Reason {
    // The saved choice (the editor's menu item) on a CPU with native bfloat16.
    SavedChoice,
    // No choice saved: the rule for the CPU's class, bfloat16 where it is native.
    CpuClass,
    // A CPU without native bfloat16: full precision, whatever was asked.
    NoNativeBFloat16,
    // Asked for in this run (kestro-erase's --precision).
    Asked,
};

// The reason the saved choice gives on this CPU.
Reason savedReason();

// One sentence for people: the precision and why, ending in a full stop.
// `fallback` is why the network runs at full precision although bfloat16
// was asked for (Lama::fullPrecisionReason), which then is the reason.
QString describe(LamaPrecision precision, Reason reason, const std::optional<QString>& fallback = std::nullopt);

} // namespace PrecisionSetting
